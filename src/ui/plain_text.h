#pragma once
// Text from outside the program (names, addresses, paths, server and engine messages, change
// logs) is never read as markup. Qt's labels, message boxes and tooltips render a text that looks
// like HTML as rich text, and rich text loads the pictures it names (`<img src>`) from the local
// file system on the GUI thread. Every label, message box and tooltip of the player is made or
// set through these helpers; scripts/check-plain-text refuses the raw Qt calls elsewhere.

#include <QString>

class QLabel;
class QScreen;
class QWidget;

namespace qorvel {

// A new label that shows its text as written, whatever it holds. The caller owns it (or adds
// it to a layout).
QLabel* new_plain_label(const QString& text = {}, QWidget* parent = nullptr);

// The tooltip text that shows `text` as written: a text Qt would take for markup is escaped and
// wrapped so that its spaces and line breaks stay; any other text is returned unchanged. A line
// wider than `screen` (the primary screen when none is given) leaves room for in the tooltip's
// font is broken first: after its last white space that still fits, else between two characters.
QString plain_tooltip(const QString& text, const QScreen* screen = nullptr);
// Gives `widget` the tooltip `text`, shown as written within the widget's screen.
void set_plain_tooltip(QWidget* widget, const QString& text);

// Runs a modal warning box (OK button, pressed by Return, Enter or Escape) that shows `text` as
// written. The box goes with its parent when that is destroyed while the box runs.
void show_plain_warning(QWidget* parent, const QString& title, const QString& text);

} // namespace qorvel
