// Parsing of M3U/M3U8 and TXT channel lists. Every scanner here is a single forward pass over
// its input, so a hostile list (a 20 MB "#EXTINF" line, unbalanced quotes) costs linear time.

#include "core/sources/iptv_playlist.h"

#include "core/sources/dedup.h"
#include "core/sources/iptv_block.h"
#include "core/sources/merge_key.h"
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

// Whether cut_code_points(s, max) leaves something out; reads at most 2 * max + 1 units.
bool is_cut(QStringView s, qsizetype max) {
    if (s.size() <= max)
        return false;
    if (s.size() > 2 * max)
        return true;
    return text::code_point_count(s) > max;
}

// A group that channels fall under, with what its whole text decides, worked out once for every
// channel under it.
struct GroupLine {
    QStringView whole; // trimmed, uncut
    QString cut;
    bool was_cut = false;
    qsizetype block_rule = BlockCheck::NONE;
    // The merge key's builder fed with what of "group · " the title part of a display name takes
    // in; made the first time a channel under the group needs it.
    std::optional<MergeKeyBuilder> key_start;
};

GroupLine group_line(QStringView whole) {
    GroupLine g;
    g.whole = trimmed(whole);
    g.cut = text::cut_code_points(g.whole, MAX_GROUP_CHARS);
    g.was_cut = is_cut(g.whole, MAX_GROUP_CHARS);
    return g;
}

// The whole title of an entry (the name, else the address's name, else the address), trimmed;
// `storage` holds it when it is not a view of `name` or `address`.
QStringView whole_title(const QString& address, QStringView name, QString& storage) {
    const QStringView title = trimmed(name);
    if (!title.isEmpty())
        return title;
    storage = url_name(address);
    const QStringView from_address = trimmed(storage);
    return from_address.isEmpty() ? QStringView(address) : from_address;
}

// channel_title of a display name takes what follows its first NAME_SEP. In "group · title" that
// is at the latest the separator itself, but the group may hold one (or end in the start of
// one): the builder is fed the group's part after it.
MergeKeyBuilder key_start_of(QStringView group) {
    MergeKeyBuilder builder;
    qsizetype sep = group.indexOf(NAME_SEP);
    for (qsizetype k = std::max<qsizetype>(0, group.size() - 2); sep < 0 && k < group.size(); ++k)
        if (group.sliced(k).toString().append(NAME_SEP).startsWith(NAME_SEP))
            sep = k;
    if (sep < 0)
        return builder;
    const qsizetype after = sep + NAME_SEP.size();
    if (after <= group.size()) {
        builder.add(group.sliced(after));
        builder.add(NAME_SEP);
    } else {
        builder.add(NAME_SEP.sliced(after - group.size()));
    }
    return builder;
}

// The merge key of the display name make_entry would build from the whole title and group.
QString whole_merge_key(QStringView title, GroupLine& group) {
    MergeKeyBuilder builder;
    if (!group.whole.isEmpty() && !title.startsWith(group.whole)) {
        if (!group.key_start)
            group.key_start = key_start_of(group.whole);
        builder = *group.key_start;
        builder.add(title);
    } else {
        const qsizetype sep = title.indexOf(NAME_SEP);
        builder.add(sep < 0 ? title : title.sliced(sep + NAME_SEP.size()));
    }
    return builder.finish();
}

// The merge key of the whole texts when the entry will show them cut, else nothing.
std::optional<QString> key_if_cut(const QString& address, QStringView name, GroupLine& group) {
    QString storage;
    const QStringView title = whole_title(address, name, storage);
    if (!group.was_cut && !is_cut(title, MAX_NAME_CHARS))
        return std::nullopt;
    return whole_merge_key(title, group);
}

// Makes the channels of one list with the block verdicts of their whole texts.
class ChannelMaker {
public:
    explicit ChannelMaker(const QList<BlockRule>& rules)
        : _check(rules) {}

    GroupLine group(QStringView whole) const {
        GroupLine g = group_line(whole);
        g.block_rule = _check.group_rule(g.whole);
        return g;
    }

    Channel make(QStringView url, QStringView whole_name, GroupLine& group) const {
        const QStringView name = trimmed(whole_name);
        Channel c{url.toString(), text::cut_code_points(name, MAX_NAME_CHARS), group.cut};
        c.blocked_by = _check.label(_check.channel_rule(name, group.whole, group.block_rule));
        c.merge_key = key_if_cut(c.url, name, group); // the address is trimmed already
        return c;
    }

private:
    BlockCheck _check;
};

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
    info.whole_name = trimmed(title.isEmpty() ? tvg_name : title);
    info.whole_group = trimmed(group_title);
    info.name = text::cut_code_points(info.whole_name, MAX_NAME_CHARS);
    info.group = text::cut_code_points(info.whole_group, MAX_GROUP_CHARS);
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

QList<Channel> parse_playlist(QStringView text, const QList<BlockRule>& rules) {
    const QString head = upper_prefix(text, FORMAT_PROBE_CHARS);
    if (head.contains(u"#EXTM3U") || head.contains(u"#EXTINF"))
        return parse_m3u(text, rules);
    return parse_txt(text, rules);
}

QList<Channel> parse_m3u(QStringView text, const QList<BlockRule>& rules) {
    QList<Channel> channels;
    const ChannelMaker maker(rules);
    detail::ExtinfInfo pending;
    GroupLine current_group = maker.group({});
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
                current_group = maker.group(s.sliced(s.indexOf(u':') + 1));
            }
            continue;
        }
        const QStringView url = before_hash(s);
        if (!detail::is_url(url))
            continue;
        if (pending.whole_group.isEmpty()) {
            channels.append(maker.make(url, pending.whole_name, current_group));
        } else {
            GroupLine own = maker.group(pending.whole_group);
            channels.append(maker.make(url, pending.whole_name, own));
        }
        pending = {};
        if (channels.size() >= MAX_CHANNELS)
            break;
    }
    return channels;
}

QList<Channel> parse_txt(QStringView text, const QList<BlockRule>& rules) {
    QList<Channel> channels;
    const ChannelMaker maker(rules);
    GroupLine current_group = maker.group({});
    LineReader lines(text);
    QStringView line;
    while (lines.next(line)) {
        const QStringView s = usable(line);
        if (s.isEmpty() || s.front() == u'#')
            continue;
        if (s.endsWith(GENRE_TAG)) {
            const QStringView before = s.first(s.size() - GENRE_TAG.size());
            current_group = maker.group(rstrip_chars(before, u",\u3001"));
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
            channels.append(maker.make(url, s.first(comma), current_group));
        } else if (detail::is_url(s)) {
            channels.append(maker.make(s, {}, current_group));
        } else {
            continue;
        }
        if (channels.size() >= MAX_CHANNELS)
            break;
    }
    return channels;
}

namespace {

MediaEntry entry_of(const QString& url, QStringView name, QStringView group) {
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

} // namespace

MediaEntry make_entry(const QString& url, QStringView name, QStringView group) {
    MediaEntry entry = entry_of(url, name, group);
    GroupLine whole_group = group_line(group);
    entry.merge_key = key_if_cut(entry.path, name, whole_group);
    return entry;
}

MediaEntry make_entry(const Channel& channel) {
    MediaEntry entry = entry_of(channel.url, channel.name, channel.group);
    entry.merge_key = channel.merge_key;
    return entry;
}

} // namespace qorvel
