#pragma once
// The character references of cue text ("&amp;", "&eacute;", "&#60;", "&#x3C;"), read as web
// pages write them.
//
// A named reference is one of the HTML 4 names or &apos;, in its own letter case, ended by ';'.
// A numeric one is "&#" and 1 to 7 decimal digits, or "&#x" (or "&#X") and 1 to 6 hex digits,
// ended by ';'; the numbers 128 to 159 name the characters Windows-1252 puts there (&#150; is an
// en dash), and NUL, the surrogates and numbers beyond U+10FFFF name nothing. An '&' that starts
// no reference stays as written.

#include <QString>
#include <QStringView>

#include <optional>

namespace qorvel {

struct CueReference {
    char32_t c = 0;     // the character named
    qsizetype size = 0; // the reference's length in `text`, from its '&' to its ';'
};

// The reference that starts at `text[amp]` (an '&'), or none.
std::optional<CueReference> read_reference(QStringView text, qsizetype amp);

// Appends the character `c` (any code point) to `out`.
void append_code_point(QString& out, char32_t c);

// Appends `text` to `out` with every reference read as the character it names.
void append_decoded(QString& out, QStringView text);

} // namespace qorvel
