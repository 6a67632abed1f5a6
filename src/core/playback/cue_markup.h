#pragma once
// How the subtitle strip shows a cue. Cue texts keep their HTML-like styling tags as written
// (srt_parser); the strip reads them as a web page would, renders the styles it knows and drops
// every other piece of markup, keeping the text around it. What it shows is built here from the
// parsed tags: every run of the cue's text is escaped and only our own markup for the known
// styles is emitted, so no tag, attribute or reference of the file ever reaches Qt's rich text
// reader (which would load the pictures an `<img src>` names from the local disk).
//
// Markup: a '<' followed by a letter, or by '/' and a letter, starts a tag, which ends at the
// next '>'; its name runs up to the first space, '/' or '>'. "<!--" starts a comment, which ends
// at the next "-->"; "<!", "<?" and any other "</" start a declaration, which ends at the next
// '>'. Any other '<' ("a < b", "1<2"), and one whose markup has no end in the cue, is text.
//
// Known styles (tag names in any letter case): <i> and <em> italic, <b> and <strong> bold, <u>
// underline, <s> and <strike> struck through, <font color="…"> the colour (a #rgb or #rrggbb
// value or a colour name; any other attribute or value is ignored), and <br> a line break. A
// closing tag ends the latest style of its kind that is open and is ignored when none is; tags
// left open end with the cue. Every other tag (<img>, <a>, <span>, <p>, <table>, <script>,
// unknown names), closing tag, comment and declaration is dropped; the text between them stays.
//
// Character references (cue_references) are read as the characters they name in every cue, and
// shown as text, never as markup. A cue without any known tag is shown as plain text: its text
// with the markup dropped and the references read.
//
// What the strip shows is bounded, so that a cue of any size is laid out at the cost of a short
// one: at most CUE_MAX_LINES lines (a line ends at a <br> and at a line end of the cue's text)
// and CUE_MAX_CHARS characters of visible text (code points; markup counts for nothing, and
// neither do line breaks). A cue that goes on past either bound shows what fits and then "…";
// the styles open there end with it. Line breaks past the last line with no text after them
// are left out.

#include <QString>

namespace qorvel {

inline constexpr int CUE_MAX_LINES = 4;
inline constexpr int CUE_MAX_CHARS = 300;

struct CueMarkup {
    bool rich = false; // true: `text` is rich text of our own; false: `text` is plain text
    QString text;
};

CueMarkup cue_markup(const QString& cue);

} // namespace qorvel
