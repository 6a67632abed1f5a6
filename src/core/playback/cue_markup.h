#pragma once
// How the subtitle strip shows a cue. Cue texts keep their HTML-like styling tags as written
// (srt_parser); the strip renders the styles it knows and nothing else. The rich text is built
// here from the parsed tags: every run of the cue's text is escaped and only our own markup for
// the known styles is emitted, so no tag, attribute or entity of the file ever reaches Qt's rich
// text reader (which would load the pictures an `<img src>` names from the local disk).
//
// Known styles (tag names in any letter case): <i> and <em> italic, <b> and <strong> bold, <u>
// underline, <s> and <strike> struck through, <font color="…"> the colour (a #rgb or #rrggbb
// value or a colour name; any other attribute or value is ignored), and <br> a line break. A
// closing tag ends the latest style of its kind that is open and is ignored when none is; tags
// left open end with the cue. Every other tag (<img>, <a>, <table>, unknown names) and every
// '<' that does not start a tag stays in the text as written.
//
// A cue without any known tag is shown exactly as written, as plain text. In a cue with known
// tags the character references &amp; &lt; &gt; &quot; &apos; &nbsp; and &#N; / &#xH; are read
// as the characters they name (shown as text, never as markup); any other '&' stays as written.

#include <QString>

namespace qorvel {

struct CueMarkup {
    bool rich = false; // true: `text` is rich text of our own; false: plain text as written
    QString text;
};

CueMarkup cue_markup(const QString& cue);

} // namespace qorvel
