/*
 * Reads subtitle files into cues sorted by start time and finds the cue for a given moment.
 * parse_subtitle reads and decodes the bytes, then hands the text to parse_ass or parse_srt by
 * file extension. Both skip entries without readable times or text instead of reporting them,
 * build their times with time_ms, and finish with sort_cues, whose order the binary search in
 * cue_at relies on. Numbers from the file go through saturating arithmetic, so a very long digit
 * run ends at a 64-bit limit and not in signed overflow.
 */
#include "core/playback/srt_parser.h"

#include "core/text_rules.h"
#include "platform/local_file.h"

#include <algorithm>
#include <limits>

namespace qorvel {

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? I64_MAX : I64_MIN;
    return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Neither factor can be 0 when a product overflows, so differing signs mean the lower limit
    // and equal signs the upper.
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? I64_MIN : I64_MAX;
    return r;
}

// Takes a whole code point, which is why the callers convert to UTF-32 first: some decimal digits
// take two UTF-16 units.
bool is_digit(char32_t c) {
    return QChar::isDigit(c);
}

// Decimal value of a run of digits (any Unicode decimal digits), saturating.
std::int64_t digits_value(const std::u32string_view digits) {
    std::int64_t v = 0;
    for (const char32_t c : digits)
        v = sat_add(sat_mul(v, 10), QChar::digitValue(c));
    return v;
}

// A parsed "h:m:s[,.]f" with the position just past it (forward) or at its start (backward).
struct TimeFields {
    // Hours, minutes, seconds and fraction, in the order time_ms takes them. The fraction is the
    // plain value of its digits, added as milliseconds: 00:01:02,500 gives 62500.
    std::array<std::int64_t, 4> v{};
};

// Reads "d+:d+:d+[,.]d+" forward from `i`; every digit run is taken whole.
std::optional<TimeFields> time_forward(std::u32string_view s, size_t i) {
    TimeFields t;
    for (int g = 0; g < 4; ++g) {
        const size_t from = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        if (i == from)
            return std::nullopt;
        t.v[g] = digits_value(s.substr(from, i - from));
        if (g == 3)
            break;
        // The end of the text reads as 0, which matches no separator, so a time cut short is
        // refused.
        const char32_t sep = i < s.size() ? s[i] : 0;
        if (g < 2 ? sep != U':' : (sep != U',' && sep != U'.'))
            return std::nullopt;
        ++i;
    }
    return t;
}

// Reads "d+:d+:d+[,.]d+" backward from the end `end` (exclusive); digit runs taken whole.
std::optional<TimeFields> time_backward(std::u32string_view s, size_t end) {
    TimeFields t;
    size_t i = end;
    // Fills the fields from the fraction back to the hours, since only the end next to the arrow
    // is known. Whatever stands before the hour digits is not looked at.
    for (int g = 3; g >= 0; --g) {
        const size_t to = i;
        while (i > 0 && is_digit(s[i - 1]))
            --i;
        if (i == to)
            return std::nullopt;
        t.v[g] = digits_value(s.substr(i, to - i));
        if (g == 0)
            break;
        const char32_t sep = i > 0 ? s[i - 1] : 0;
        if (g == 3 ? (sep != U',' && sep != U'.') : sep != U':')
            return std::nullopt;
        --i;
    }
    return t;
}

// Finds "h:m:s,f --> h:m:s,f" anywhere in a line (white space allowed around the arrow); the
// first arrow with a whole time on both sides wins. A linear scan rather than a backtracking
// regular expression, since subtitle files are outside input.
std::optional<std::pair<std::int64_t, std::int64_t>> find_time_line(QStringView line) {
    const std::u32string s = line.toString().toStdU32String();
    const std::u32string_view v(s);
    // A failed arrow moves the search on by one character. In "a --> 0:0:1,0 --> 0:0:2,0" the
    // first arrow has no time on its left, so the second gives 1000 and 2000.
    for (size_t k = v.find(U"-->"); k != std::u32string_view::npos; k = v.find(U"-->", k + 1)) {
        size_t left = k;
        while (left > 0 && text::is_space(v[left - 1]))
            --left;
        size_t right = k + 3;
        while (right < v.size() && text::is_space(v[right]))
            ++right;
        const auto a = time_backward(v, left);
        if (!a)
            continue;
        // time_forward stops after the fourth digit run, so anything behind the end time on the
        // line, such as position settings, is ignored.
        const auto b = time_forward(v, right);
        if (!b)
            continue;
        return std::pair{detail::time_ms(a->v[0], a->v[1], a->v[2], a->v[3]),
                         detail::time_ms(b->v[0], b->v[1], b->v[2], b->v[3])};
    }
    return std::nullopt;
}

// parse_srt drops the lines this accepts wherever they stand in a block, so a cue's counter need
// not come first. The empty line is refused here because the loop alone would accept it.
bool digits_only(QStringView line) {
    if (line.isEmpty())
        return false;
    for (const char32_t c : line.toUcs4())
        if (!is_digit(c))
            return false;
    return true;
}

// Splits at a line end, any white space, and another line end (several blank lines make one
// separator), the way the blocks of an SRT file are separated. The blocks are views into `text`,
// so a large file is not held twice.
QList<QStringView> srt_blocks(const QString& text) {
    QList<QStringView> blocks;
    qsizetype block_start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] != u'\n') {
            ++i;
            continue;
        }
        // White space after this LF; the separator runs to the last LF inside it.
        qsizetype j = i + 1;
        qsizetype last_lf = -1;
        while (j < n && text::is_space(text[j].unicode())) {
            if (text[j] == u'\n')
                last_lf = j;
            ++j;
        }
        // No second LF in this white space means an ordinary line break inside a block. The scan
        // can resume at j, as there is no LF left to find before it.
        if (last_lf < 0) {
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        // For "a\n \n\nb", i is 1 and last_lf is 4: the block is "a" and the next one starts at 5,
        // with "b".
        blocks << QStringView(text).mid(block_start, i - block_start);
        block_start = last_lf + 1;
        i = last_lf + 1;
    }
    // The rest is added even when empty, for example after a trailing separator; parse_srt skips
    // blocks that have no lines.
    blocks << QStringView(text).mid(block_start);
    return blocks;
}

// Python-style integer text: white space around, an optional sign, digits with single
// underscores between them.
std::optional<std::int64_t> parse_int(QStringView piece) {
    const std::u32string s = text::strip(piece).toStdU32String();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) {
        negative = s[i] == U'-';
        ++i;
    }
    if (i >= s.size() || !is_digit(s[i]))
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == U'_') {
            // Reading s[i - 1] is in range because the first character after the sign was already
            // required to be a digit. "1_000" gives 1000, while "1__0" and "1_" are refused.
            if (i + 1 >= s.size() || !is_digit(s[i + 1]) || !is_digit(s[i - 1]))
                return std::nullopt;
            continue;
        }
        if (!is_digit(s[i]))
            return std::nullopt;
        v = sat_add(sat_mul(v, 10), QChar::digitValue(s[i]));
    }
    // v is never negative here, so -v cannot overflow; a value that saturated upwards becomes the
    // lower limit when the sign is minus.
    return negative ? (v == I64_MAX ? I64_MIN : -v) : v;
}

// Removes every "{\...}" override block; a brace group without the backslash stays.
QString strip_overrides(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{' && i + 1 < text.size() && text[i + 1] == u'\\') {
            const qsizetype close = text.indexOf(u'}', i + 2);
            // Without a closing brace there is no override block, so the rest is kept as it
            // stands, the opening brace included.
            if (close < 0) {
                out += QStringView(text).mid(i);
                break;
            }
            i = close + 1;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

// Does no case folding itself: the caller must pass an already lowered line and a lower-case
// prefix.
bool starts_with_ci(const QString& lower, QLatin1String prefix) {
    return lower.startsWith(prefix);
}

// Must run before a list reaches cue_at. Being stable, it keeps cues with equal starts in file
// order.
void sort_cues(QList<SubtitleCue>& cues) {
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
}

} // namespace

namespace detail {

// The fields are not range-checked: 90 minutes and 0 hours give 5400000, the same as 1 hour and 30
// minutes.
std::int64_t time_ms(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t ms) {
    return sat_add(sat_mul(sat_add(sat_mul(sat_add(sat_mul(h, 60), m), 60), s), 1000), ms);
}

QString decode_subtitle_text(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QString text = QString::fromUtf8(view);
    // CR LF has to go before the lone CR. In the other order each CR LF would become two LFs, and
    // the blank lines so made would split every SRT block into single lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QList<SubtitleCue> parse_srt(const QString& text) {
    QList<SubtitleCue> cues;
    for (const QStringView block : srt_blocks(text)) {
        QStringList lines;
        for (const QString& raw : text::split_lines(block)) {
            QString line = text::strip(raw);
            if (!line.isEmpty())
                lines << std::move(line);
        }
        if (lines.isEmpty())
            continue;
        std::optional<std::pair<std::int64_t, std::int64_t>> times;
        QStringList kept;
        for (const QString& line : lines) {
            // The first time line sets the block's times; later ones in the same block are left
            // out of the text but change nothing.
            if (const auto t = find_time_line(line)) {
                if (!times)
                    times = t;
                continue;
            }
            if (!digits_only(line))
                kept << line;
        }
        // This also drops blocks that are no cues, such as a "WEBVTT" header.
        if (!times)
            continue;
        const QString body = text::strip(kept.join(u'\n'));
        if (body.isEmpty())
            continue;
        cues.append(SubtitleCue{times->first, times->second, body});
    }
    sort_cues(cues);
    return cues;
}

// Braces shield the commas of override tags: "a,{\pos(1,2)}b,c" gives "a", "{\pos(1,2)}b" and "c".
// The last field is added even when empty, so the result has at least one entry.
QStringList split_ass(QStringView text) {
    QStringList fields;
    QString current;
    int depth = 0;
    for (const QChar c : text) {
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // A stray closing brace must not take the depth below 0, or later commas outside
            // braces would no longer split.
            depth = std::max(0, depth - 1);
        } else if (c == u',' && depth == 0) {
            fields << current;
            current.clear();
            continue;
        }
        current += c;
    }
    fields << current;
    return fields;
}

std::optional<std::array<std::int64_t, 4>> ass_time(QStringView text) {
    const qsizetype c1 = text.indexOf(u':');
    if (c1 < 0)
        return std::nullopt;
    const qsizetype c2 = text.indexOf(u':', c1 + 1);
    if (c2 < 0)
        return std::nullopt;
    // The seconds run from the second colon to the first dot after it, so "0:01:02.50" gives 0, 1,
    // 2 and 50. A third colon would land in the seconds, where parse_int refuses it.
    const QStringView rest = text.mid(c2 + 1);
    const qsizetype dot = rest.indexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const auto h = parse_int(text.first(c1));
    const auto m = parse_int(text.mid(c1 + 1, c2 - c1 - 1));
    const auto s = parse_int(rest.first(dot));
    const auto cs = parse_int(rest.mid(dot + 1));
    if (!h || !m || !s || !cs)
        return std::nullopt;
    return std::array<std::int64_t, 4>{*h, *m, *s, *cs};
}

// Walks the lines with two pieces of state: whether the [Events] section is open, and the column
// names of its latest Format line. Dialogue lines count only when both are set, and their columns
// are found by name, so the order of the columns is free.
QList<SubtitleCue> parse_ass(const QString& text) {
    QList<SubtitleCue> cues;
    bool in_events = false;
    QStringList names;
    for (const QString& raw : text::split_lines(text)) {
        const QString line = text::strip(raw);
        if (line.isEmpty())
            continue;
        // The lowered copy serves only for comparing; the fields are cut from line, so the text
        // keeps its case.
        const QString lower = line.toLower();
        if (starts_with_ci(lower, QLatin1String("[events]"))) {
            in_events = true;
            // Names from an earlier [Events] section must not apply here; Dialogue lines wait for
            // a new Format line.
            names.clear();
            continue;
        }
        if (line.startsWith(u'[')) {
            in_events = false;
            continue;
        }
        if (!in_events)
            continue;
        if (starts_with_ci(lower, QLatin1String("format:"))) {
            names.clear();
            for (const QString& name : line.mid(7).split(u','))
                names << text::strip(name).toLower();
            continue;
        }
        if (!starts_with_ci(lower, QLatin1String("dialogue:")) || names.isEmpty())
            continue;
        QStringList fields = split_ass(text::lstrip(QStringView(line).mid(9)));
        // Commas in the spoken text split it too, so the surplus goes back into the last column.
        // With four names, "0,0:00:01.00,0:00:02.00,Hi, you" makes five fields, and the last two
        // rejoin as "Hi, you". names is not empty here, so last is at least 0.
        if (fields.size() > names.size()) {
            const qsizetype last = names.size() - 1;
            const QString joined = fields.mid(last).join(u',');
            fields = fields.mid(0, last);
            fields << joined;
        }
        QString start_text, end_text, body;
        // A line with too few fields leaves its missing columns empty; an empty time then fails in
        // ass_time and the line is skipped.
        for (qsizetype i = 0; i < fields.size() && i < names.size(); ++i) {
            if (names[i] == QLatin1String("start"))
                start_text = fields[i];
            else if (names[i] == QLatin1String("end"))
                end_text = fields[i];
            else if (names[i] == QLatin1String("text"))
                body = fields[i];
        }
        const auto a = ass_time(start_text);
        const auto b = ass_time(end_text);
        if (!a || !b)
            continue;
        // Overrides go before the emptiness test, so an event made only of tags gives no cue.
        body = text::strip(strip_overrides(body));
        if (body.isEmpty())
            continue;
        // The fourth field is in hundredths of a second and time_ms wants milliseconds: 50 becomes
        // 500.
        cues.append(SubtitleCue{time_ms((*a)[0], (*a)[1], (*a)[2], sat_mul((*a)[3], 10)),
                                time_ms((*b)[0], (*b)[1], (*b)[2], sat_mul((*b)[3], 10)), body});
    }
    sort_cues(cues);
    return cues;
}

} // namespace detail

QList<SubtitleCue> parse_subtitle(const QString& path) {
    if (path.isEmpty())
        return {};
    QString text;
    {
        // The bytes go once decoded: a large file is not held twice while it is parsed.
        const platform::FileRead read =
            platform::read_regular_file(path, MAX_SUBTITLE_BYTES, platform::OverLimit::Refuse);
        // A failed read gives the same empty list as a file without cues, so the caller cannot
        // tell them apart.
        if (read.status != platform::FileRead::Status::Ok)
            return {};
        text = detail::decode_subtitle_text(read.bytes);
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (ext == QLatin1String("ass") || ext == QLatin1String("ssa"))
        return detail::parse_ass(text);
    return detail::parse_srt(text);
}

std::optional<QString> cue_at(const QList<SubtitleCue>& cues, std::int64_t ms) {
    qsizetype lo = 0;
    // The index must be signed: it is -1 for an empty list, and also after a moment before the
    // first cue, which ends the loop.
    qsizetype hi = cues.size() - 1;
    // With cues 0-1000, 2000-3000 and 4000-5000 and ms = 3500, the middle cue is over, so lo
    // becomes 2; that cue starts later, so hi becomes 1, the loop ends and the gap gives no text.
    while (lo <= hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const SubtitleCue& c = cues[mid];
        if (ms < c.start)
            hi = mid - 1;
        else if (ms > c.end)
            lo = mid + 1;
        else
            return c.text;
    }
    return std::nullopt;
}

} // namespace qorvel
