/*
 * Trims, splits, cuts and compares UTF-16 text, and rounds and divides numbers, with no state kept
 * between calls. Trimming and splitting test single units against is_space() and is_line_break().
 * The code-point functions step with next_code_point(), which moves an index by one or two units,
 * so they do not cut a surrogate pair. Returned strings are copies and may outlive the view passed
 * in.
 */
#include "core/text_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qorvel::text {

namespace {

// Reads the code point that starts at index i and advances i past it. A lone surrogate is
// returned as itself.
char32_t next_code_point(QStringView s, qsizetype& i) {
    // Callers must make sure that i is below s.size().
    const char16_t hi = s[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(hi) && i < s.size() && QChar::isLowSurrogate(s[i].unicode())) {
        const char16_t lo = s[i].unicode();
        ++i;
        return QChar::surrogateToUcs4(hi, lo);
    }
    return hi;
}

// White-space characters all live in the BMP, so UTF-16 units can be tested directly.
bool unit_is_space(QChar c) {
    return is_space(c.unicode());
}

} // namespace

bool is_space(char32_t c) {
    if (c <= 0x20)
        return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_line_break(char32_t c) {
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString lstrip(QStringView s) {
    qsizetype b = 0;
    while (b < s.size() && unit_is_space(s[b]))
        ++b;
    return s.mid(b).toString();
}

QString rstrip(QStringView s) {
    qsizetype e = s.size();
    while (e > 0 && unit_is_space(s[e - 1]))
        --e;
    return s.first(e).toString();
}

QString strip(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && unit_is_space(s[b]))
        ++b;
    // For text that is all white space b has already reached e, so this loop does not run and the
    // result is empty.
    while (e > b && unit_is_space(s[e - 1]))
        --e;
    return s.sliced(b, e - b).toString();
}

QStringList split_ws(QStringView s) {
    QStringList out;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && unit_is_space(s[i]))
            ++i;
        const qsizetype start = i;
        while (i < s.size() && !unit_is_space(s[i]))
            ++i;
        // Trailing white space leaves start at the end of the text, and no empty piece is added.
        if (i > start)
            out.append(s.sliced(start, i - start).toString());
    }
    return out;
}

QStringList split_lines(QStringView s) {
    QStringList out;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (!is_line_break(c)) {
            ++i;
            continue;
        }
        // Two boundaries in a row give an empty line: "a\n\nb" becomes "a", "" and "b".
        out.append(s.sliced(start, i - start).toString());
        ++i;
        if (c == u'\r' && i < s.size() && s[i] == u'\n')
            ++i;
        start = i;
    }
    if (start < s.size())
        out.append(s.sliced(start).toString());
    return out;
}

qint64 round_half_even(double x) {
    if (std::isnan(x))
        return 0;
    // The largest qint64 has no exact double and would round up to 2^63, so the test is against
    // 2^63 itself; casting a value that large is undefined.
    constexpr double limit = 9.2233720368547748e18; // 2^63
    if (x >= limit)
        return std::numeric_limits<qint64>::max();
    if (x <= -limit)
        return std::numeric_limits<qint64>::min();
    // nearbyint rounds in the default mode, which sends exact halves to even.
    return static_cast<qint64>(std::nearbyint(x));
}

double round_to(double x, int digits) {
    if (!std::isfinite(x))
        return x;
    // glibc's printf rounds the exact binary value, halves to even: the same answer as a
    // correctly rounded decimal conversion.
    char buf[512];
    // 2.675 is stored slightly below its decimal value, so two digits give 2.67. The largest
    // double has 309 integer digits, so with sign, point and terminator the buffer holds up to 200
    // decimals.
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return std::strtod(buf, nullptr);
}

qint64 floor_div(qint64 a, qint64 b) {
    // C++ division truncates toward zero: -7 / 2 gives -3 with remainder -1, and as the signs
    // differ the result becomes -4. b must not be zero.
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

qint64 floor_mod(qint64 a, qint64 b) {
    // For -7 and 2 the remainder -1 becomes 1, which matches floor_div(): -4 * 2 + 1 = -7.
    const qint64 r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

qsizetype code_point_count(QStringView s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size();) {
        next_code_point(s, i);
        ++n;
    }
    return n;
}

QString left_code_points(QStringView s, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < s.size(); ++n)
        next_code_point(s, i);
    return s.first(i).toString();
}

QString cut_code_points(QStringView s, qsizetype max) {
    max = std::max<qsizetype>(max, 1);
    qsizetype keep = 0; // units of the first max - 1 code points
    qsizetype i = 0;
    for (qsizetype n = 0; i < s.size(); ++n) {
        // Reached only if text remains after max code points. With max 3, "abcd" sets keep to 2 at
        // n = 2 and returns "ab" plus the ellipsis at n = 3, while "abc" ends the loop first and
        // comes back whole.
        if (n == max)
            return s.first(keep).toString() + QChar(0x2026);
        if (n == max - 1)
            keep = i;
        next_code_point(s, i);
    }
    return s.toString();
}

int compare_code_points(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Surrogates are not skipped unit by unit, so that both indexes stay at the start of a
        // code point.
        if (a[i] == b[j] && !a[i].isSurrogate()) {
            ++i;
            ++j;
            continue;
        }
        const char32_t ca = next_code_point(a, i);
        const char32_t cb = next_code_point(b, j);
        // U+FF5E sorts before U+1F600 here, although the first unit of the latter, 0xD83D, is
        // smaller than 0xFF5E.
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // One text is a prefix of the other or both are equal; the longer one sorts later.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace qorvel::text
