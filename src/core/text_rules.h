#pragma once
// Text rules shared by every module that trims, splits, rounds or sorts: white space and line
// boundaries are the full Unicode sets, rounding sends exact halves to the even neighbour,
// integer division floors, and text sorts by code point (not by UTF-16 unit).

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qorvel::text {

// U+0009-U+000D, U+001C-U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool is_space(char32_t c);
// LF, CR, U+000B, U+000C, U+001C, U+001D, U+001E, U+0085, U+2028, U+2029 (CR LF is one boundary).
bool is_line_break(char32_t c);

QString strip(QStringView s);
QString lstrip(QStringView s);
QString rstrip(QStringView s);
// Splits on runs of white space and drops empty pieces ("  a  b " gives ["a", "b"]).
QStringList split_ws(QStringView s);
// Splits at every line boundary; the boundaries are dropped and a final boundary does not start
// an empty line ("a\r\nb\n" gives ["a", "b"]; "" gives []).
QStringList split_lines(QStringView s);

// Nearest integer, exact halves to the even one (12.5 -> 12, 17.5 -> 18). NaN gives 0 and
// infinities saturate.
qint64 round_half_even(double x);
// x rounded to `digits` decimals, correctly rounded from the exact binary value, halves to even.
double round_to(double x, int digits);
// Integer division and remainder that floor (the remainder takes the divisor's sign).
qint64 floor_div(qint64 a, qint64 b);
qint64 floor_mod(qint64 a, qint64 b);

// Number of Unicode code points (a surrogate pair counts once).
qsizetype code_point_count(QStringView s);
// The first `count` code points of `s` (a surrogate pair is never cut).
QString left_code_points(QStringView s, qsizetype count);
// `s` when it has at most `max` code points (max >= 1); otherwise its first max - 1 code points
// followed by "…" (U+2026), so the result shows the cut and has exactly `max` code points. Only
// the first max + 1 code points are read, however long `s` is.
QString cut_code_points(QStringView s, qsizetype max);
// Three-way comparison by code point (negative, zero, positive).
int compare_code_points(QStringView a, QStringView b);
inline bool less_code_points(QStringView a, QStringView b) {
    return compare_code_points(a, b) < 0;
}

} // namespace qorvel::text
