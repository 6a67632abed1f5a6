// The player's entry point: application object, theme, file arguments, the single-instance
// check, then the main window and the event loop.

#include "core/app/exit_guard.h"
#include "core/app/single_instance.h"
#include "core/app/theme.h"
#include "core/deployment.h"
#include "core/net/http_client.h"
#include "core/playback/media_backend.h"
#include "platform/heap_arenas.h"
#include "platform/termination_signals.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_startup.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <cstdio>
#include <exception>

namespace {

int run(int argc, char** argv) {
    using namespace qorvel;
    // The file arguments come from the command line as the process received it, before Qt
    // takes its own options out; a name that is not UTF-8 keeps its bytes.
    const QStringList arguments = process_arguments(argc, argv);

    // The debug lines of the player's own categories stay off unless asked for: rules from
    // QT_LOGGING_RULES or a logging configuration file come after these and win. The diagnostic
    // log writes its lines itself and is not one of them.
    QLoggingCategory::setFilterRules(QStringLiteral("qorvel.*.debug=false"));
    http_global_init(); // before any thread starts
    // The client gets the maker of the header, not its value: the deployment file is still read
    // on its first use, not here.
    http_set_user_agent(&deployment_user_agent);
    choose_platform();
    // Before the application object: nothing may bring up another media plug-in first.
    choose_media_backend();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // SIGTERM and SIGINT end the program as closing its windows does, so that what it cleans up
    // on the way out (a private settings folder of this run) goes too.
    const platform::TerminationWatch termination;
    QObject::connect(&termination, &platform::TerminationWatch::requested, &app, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    QApplication::setApplicationName(QStringLiteral("Qorvel Player"));
    QGuiApplication::setDesktopFileName(QLatin1StringView(DESKTOP_FILE_NAME));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(app_icon());
    R::init_from_screen(QGuiApplication::primaryScreen());
    register_font_substitutions();
    QApplication::setFont(app_font(13));
    app.setStyleSheet(global_qss());

    const QStringList files = arg_files(arguments);

    SingleInstance instance;
    if (!instance.become_primary()) {
        if (instance.forward(files))
            return 0;
        // The running instance did not take the files (it kept turning the connection away,
        // or did not answer in time): say so, rather than end as if they were opened.
        std::fprintf(stderr, "Qorvel Player: 无法把文件交给正在运行的播放器，文件没有打开。\n");
        return 1;
    }
    // Qt's own dialogs in Chinese and in the theme: only the window that stays needs them.
    install_qt_translations(app);
    install_dialog_look(app);

    MainWindow window(files);
    const ExitGuard exit_guard(&window);
    QObject::connect(&instance, &SingleInstance::request_received, &window,
                     &MainWindow::handle_external_open);
    window.show();
    const int code = app.exec();
    // Workers that outlived the window's close (let go of after their wait) must not sit in a
    // network wait while the process ends.
    http_abort_all();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else starts a thread.
    qorvel::platform::bound_heap_arenas();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Qorvel Player: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Qorvel Player: unexpected error\n");
    }
    return 1;
}
