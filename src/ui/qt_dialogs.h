#pragma once
// Qt's own dialogs (the file and folder choosers, message boxes) in the player's language and
// look: Qt's Simplified Chinese translations, and the theme's dark colours.

#include <QPalette>

class QApplication;

namespace qorvel {

// Loads Qt's own Simplified Chinese translations (Debian: qt6-translations-l10n) into `app`, so
// that Qt's dialogs, standard buttons and media errors speak the player's language, and makes
// Simplified Chinese the default locale (dates and file types in those dialogs). Returns whether
// the translations were found; without them those texts stay English.
bool install_qt_translations(QApplication& app);

// The theme's colours as a palette, for the widgets that no style sheet of the player reaches.
QPalette dark_palette();

// Gives Qt's own dialogs the dark palette and keeps their columns wide enough for their texts.
// Call once, after the application font and style sheet are set.
void install_dialog_look(QApplication& app);

} // namespace qorvel
