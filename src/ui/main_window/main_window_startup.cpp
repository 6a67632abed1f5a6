/*
 * Turns the raw command line into paths of existing files, finds the window icon and chooses a Qt
 * platform. process_arguments() comes first and its list feeds arg_files(). choose_platform() just
 * sets an environment variable, which has to happen before Qt reads it.
 */
#include "ui/main_window/main_window_startup.h"

#include "platform/executable.h"
#include "platform/file_names.h"
#include "ui/main_window/main_window_rules.h"

namespace qorvel {

QStringList arg_files(const QStringList& arguments) {
    QStringList files;
    // Index 0 is the program's own path; an empty list skips the loop.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg.isEmpty())
            continue;
        const QString path = absolute_clean(arg);
        if (platform::is_regular_file(path))
            files << path;
    }
    return files;
}

QStringList process_arguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << platform::name_from_bytes(argv[i]);
    return arguments;
}

QString icon_path() {
    return platform::executable_dir() + QStringLiteral("/assets/app.ico");
}

QIcon app_icon() {
    const QString path = icon_path();
    if (platform::is_regular_file(path))
        return QIcon(path);
    return QIcon(QStringLiteral(":/qorvel/qorvel-player.svg"));
}

void choose_platform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    // Without DISPLAY xcb could not connect, so the variable stays unset and Qt decides.
    if (wayland && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace qorvel
