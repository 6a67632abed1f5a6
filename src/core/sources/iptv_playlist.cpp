// Parsing of M3U/M3U8 and TXT channel lists. Every scanner here is a single forward pass over
// its input, so a hostile list (a 20 MB "#EXTINF" line, unbalanced quotes) costs linear time.

#include "core/sources/iptv_playlist.h"

#include "core/sources/net_scan.h"
#include "core/text_rules.h"

#include <array>

namespace qorvel {

namespace {

constexpr int FORMAT_PROBE_CHARS = 4096;

bool is_space_unit(QChar c) {
    return text::is_space(c.unicode());
}

QStringView trimmed(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_space_unit(s[b]))
        ++b;
    while (e > b && is_space_unit(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// Removes every character of `set` from both ends.
QStringView strip_chars(QStringView s, QStringView set) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && set.contains(s[b]))
        ++b;
    while (e > b && set.contains(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QStringView rstrip_chars(QStringView s, QStringView set) {
    qsizetype e = s.size();
    while (e > 0 && set.contains(s[e - 1]))
        --e;
    return s.first(e);
}

// Walks the lines of a text in order, at every Unicode line boundary (CR LF counts once).
class LineReader {
public:
    explicit LineReader(QStringView text)
        : _text(text) {}

    bool next(QStringView& line) {
        if (_pos >= _text.size())
            return false;
        const qsizetype start = _pos;
        while (_pos < _text.size() && !text::is_line_break(_text[_pos].unicode()))
            ++_pos;
        line = _text.sliced(start, _pos - start);
        if (_pos < _text.size()) {
            const bool cr = _text[_pos] == u'\r';
            ++_pos;
            if (cr && _pos < _text.size() && _text[_pos] == u'\n')
                ++_pos;
        }
        return true;
    }

private:
    QStringView _text;
    qsizetype _pos = 0;
};

// The usable form of a line: trimmed, then byte-order marks removed from its start.
QStringView usable(QStringView line) {
    QStringView s = trimmed(line);
    while (!s.isEmpty() && s.front() == QChar(0xFEFF))
        s = s.sliced(1);
    return s;
}

// Upper-cases the first `count` code points of s (the case mapping works per character, so
// this equals the start of the whole text upper-cased).
QString upper_prefix(QStringView s, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype cps = 0; cps < count && units < s.size(); ++cps) {
        if (s[units].isHighSurrogate() && units + 1 < s.size() && s[units + 1].isLowSurrogate())
            units += 2;
        else
            units += 1;
    }
    return s.first(units).toString().toUpper();
}

bool starts_upper(QStringView s, QStringView tag) {
    return upper_prefix(s, tag.size()).startsWith(tag);
}

// Text before the first "#", trimmed.
QStringView before_hash(QStringView s) {
    const qsizetype hash = s.indexOf(u'#');
    return trimmed(hash < 0 ? s : s.first(hash));
}

bool is_attr_name_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'-';
}

bool is_key(QStringView name, QStringView key) {
    return name.compare(key, Qt::CaseInsensitive) == 0;
}

// Finds the attributes the parser uses with the leftmost, non-overlapping matches of
//   ([A-Za-z0-9_-]+)\s*=\s*(?:"([^"]*)"|(\S+))
// in one pass: a name run that is not followed by "=" and a value cannot match from any of its
// positions, so the scan resumes after it; a quoted value only closes when a later quote exists.
// The values found are views into `head`: nothing is copied however many attributes it holds.
void scan_attributes(QStringView head, QStringView& tvg_name, QStringView& group_title) {
    const qsizetype n = head.size();
    const qsizetype last_quote = head.lastIndexOf(u'"');
    qsizetype i = 0;
    while (i < n) {
        if (!is_attr_name_char(head[i])) {
            ++i;
            continue;
        }
        qsizetype k = i;
        while (k < n && is_attr_name_char(head[k]))
            ++k;
        qsizetype j = k;
        while (j < n && is_space_unit(head[j]))
            ++j;
        if (j >= n || head[j] != u'=') {
            i = k;
            continue;
        }
        ++j;
        while (j < n && is_space_unit(head[j]))
            ++j;
        if (j >= n) {
            i = k;
            continue;
        }
        QStringView value;
        qsizetype end = 0;
        if (head[j] == u'"' && last_quote > j) {
            const qsizetype close = head.indexOf(u'"', j + 1);
            value = head.sliced(j + 1, close - j - 1);
            end = close + 1;
        } else {
            end = j;
            while (end < n && !is_space_unit(head[end]))
                ++end;
            value = head.sliced(j, end - j);
        }
        // Attribute names are ASCII, so comparing without case equals lower-casing first.
        const QStringView key = head.sliced(i, k - i);
        if (is_key(key, u"tvg-name"))
            tvg_name = strip_chars(trimmed(value), u"'\"");
        else if (is_key(key, u"group-title"))
            group_title = strip_chars(trimmed(value), u"'\"");
        i = end;
    }
}

// A name or group as the parsers keep it: trimmed, then cut to `max` code points.
QString bounded(QStringView s, qsizetype max) {
    return text::cut_code_points(trimmed(s), max);
}

} // namespace

namespace detail {

std::pair<QStringView, QStringView> split_outside_quotes(QStringView text) {
    bool in_quotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            in_quotes = !in_quotes;
        else if (c == u',' && !in_quotes)
            return {text.first(i), text.sliced(i + 1)};
    }
    return {text, QStringView()};
}

ExtinfInfo parse_extinf(QStringView line) {
    const qsizetype colon = line.indexOf(u':');
    const QStringView body = colon < 0 ? QStringView() : line.sliced(colon + 1);
    const auto [head, tail] = split_outside_quotes(body);
    const QStringView title = trimmed(strip_chars(trimmed(tail), u","));
    QStringView tvg_name;
    QStringView group_title;
    scan_attributes(head, tvg_name, group_title);
    ExtinfInfo info;
    info.name = bounded(title.isEmpty() ? tvg_name : title, MAX_NAME_CHARS);
    info.group = bounded(group_title, MAX_GROUP_CHARS);
    return info;
}

bool is_url(QStringView text) {
    static const std::array<QStringView, 10> prefixes{
        u"http://", u"https://", u"rtmp://", u"rtsp://", u"rtp://",
        u"udp://",  u"mms://",   u"mmsh://", u"igmp://", u"rtmps://"};
    const QStringView s = trimmed(text);
    if (s.isEmpty())
        return false;
    // The longest prefix has 8 characters; lower-casing works per character.
    const QString head = s.first(std::min<qsizetype>(s.size(), 16)).toString().toLower();
    for (const QStringView prefix : prefixes)
        if (head.startsWith(prefix))
            return true;
    return false;
}

} // namespace detail

QList<Channel> parse_playlist(QStringView text) {
    const QString head = upper_prefix(text, FORMAT_PROBE_CHARS);
    if (head.contains(u"#EXTM3U") || head.contains(u"#EXTINF"))
        return parse_m3u(text);
    return parse_txt(text);
}

QList<Channel> parse_m3u(QStringView text) {
    QList<Channel> channels;
    detail::ExtinfInfo pending;
    QString current_group;
    LineReader lines(text);
    QStringView line;
    while (lines.next(line)) {
        const QStringView s = usable(line);
        if (s.isEmpty())
            continue;
        if (s.front() == u'#') {
            if (starts_upper(s, u"#EXTINF:")) {
                pending = detail::parse_extinf(s);
            } else if (starts_upper(s, u"#EXTGRP:")) {
                current_group = bounded(s.sliced(s.indexOf(u':') + 1), MAX_GROUP_CHARS);
            }
            continue;
        }
        const QStringView url = before_hash(s);
        if (!detail::is_url(url))
            continue;
        channels.append(Channel{url.toString(), pending.name,
                                pending.group.isEmpty() ? current_group : pending.group});
        pending = {};
        if (channels.size() >= MAX_CHANNELS)
            break;
    }
    return channels;
}

QList<Channel> parse_txt(QStringView text) {
    QList<Channel> channels;
    QString current_group;
    LineReader lines(text);
    QStringView line;
    while (lines.next(line)) {
        const QStringView s = usable(line);
        if (s.isEmpty() || s.front() == u'#')
            continue;
        if (s.endsWith(GENRE_TAG)) {
            const QStringView before = s.first(s.size() - GENRE_TAG.size());
            current_group = bounded(rstrip_chars(before, u",\u3001"), MAX_GROUP_CHARS);
            continue;
        }
        const qsizetype comma = s.indexOf(u',');
        if (comma >= 0) {
            const QStringView rest = trimmed(s.sliced(comma + 1));
            if (rest.isEmpty())
                continue;
            const QStringView url = before_hash(rest);
            if (!detail::is_url(url))
                continue;
            channels.append(
                Channel{url.toString(), bounded(s.first(comma), MAX_NAME_CHARS), current_group});
        } else if (detail::is_url(s)) {
            channels.append(Channel{s.toString(), QString(), current_group});
        } else {
            continue;
        }
        if (channels.size() >= MAX_CHANNELS)
            break;
    }
    return channels;
}

MediaEntry make_entry(const QString& url, QStringView name, QStringView group) {
    const QStringView address_view = trimmed(url);
    const QString address = address_view.size() == url.size() ? url : address_view.toString();
    QString title = bounded(name, MAX_NAME_CHARS);
    if (title.isEmpty())
        title = bounded(url_name(address), MAX_NAME_CHARS);
    if (title.isEmpty())
        title = text::cut_code_points(address, MAX_NAME_CHARS);
    const QString g = bounded(group, MAX_GROUP_CHARS);
    QString display = title;
    if (!g.isEmpty() && !title.startsWith(g)) {
        display = g;
        display.append(u" · ").append(title);
    }
    return MediaEntry{
        .path = address, .name = display, .is_video = !is_audio_ext(url_ext(address))};
}

} // namespace qorvel
