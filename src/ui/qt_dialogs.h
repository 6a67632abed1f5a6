#pragma once
// Qt's own dialogs (the file and folder choosers, message boxes) in the player's language and
// look: Qt's Simplified Chinese translations, and the theme's dark colours.

#include <QPalette>

class QApplication;

namespace qorvel {

// Loads Qt's own Simplified Chinese translations (Debian: qt6-translations-l10n) into `app`, so
// that Qt's dialogs, standard buttons and media errors speak the player's language, and makes
// Simplified Chinese the default locale (the file types those dialogs name). Returns whether
// the translations were found; without them those texts stay English.
bool install_qt_translations(QApplication& app);

// The theme's colours as a palette, for the widgets that no style sheet of the player reaches.
QPalette dark_palette();

// Makes the dark palette the application's (it shows where no style sheet sets colours: Qt's own
// dialogs, tooltips), keeps the file dialog's columns wide enough for their texts and opens a
// file dialog that has a parent centred over its parent's window. Call once, after the
// application font and style sheet are set.
void install_dialog_look(QApplication& app);

} // namespace qorvel
