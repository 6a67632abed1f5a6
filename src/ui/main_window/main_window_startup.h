#pragma once
// Helpers of the program's start: the file arguments of the command line, the window icon and
// the platform choices made before the application object exists.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace qorvel {

// The taskbar identity of the player's windows: the base name of the desktop entry that
// installing puts in the application menu (desktop/qorvel-player.desktop.in).
inline constexpr auto DESKTOP_FILE_NAME = "qorvel-player";

// The arguments after the program's own path that name existing regular files (links followed),
// as absolute paths with "." and ".." resolved (links kept), in command-line order, duplicates
// kept. The arguments are names kept as by platform/file_names.h (process_arguments()).
QStringList arg_files(const QStringList& arguments);
// The command line as the process received it, each argument's bytes kept losslessly.
QStringList process_arguments(int argc, const char* const* argv);

// "assets/app.ico" beside the executable; the file need not exist.
QString icon_path();
// The windows' icon: the file at icon_path() when there is one, else the program's own icon
// built into it (the picture that installing puts in the icon theme).
QIcon app_icon();

// On a Wayland session with an X server at hand and no platform chosen, picks xcb: the player
// places its own top-level windows (volume popup, full-screen bar), which Wayland refuses.
// Call before the application object exists.
void choose_platform();

} // namespace qorvel
