// qorvel_screenshot OUT_DIR [SCENE...]: renders every registered scene (or the named ones) into
// PNG files in OUT_DIR. Meant for a virtual display (scripts/screenshots runs it under Xvfb).

#include "core/app/theme.h"
#include "shots.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <cstdio>

// Applies style, font, stylesheet and translations before a scene can build a widget, so the
// scenes start from the same look. The first argument becomes the output folder and the rest
// filter scenes by exact, case-sensitive name. The exit code is 2 without arguments, 1 when
// nothing matched and 0 once a scene has run; failed saves don't change it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qorvel Player"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    qorvel::R::init_from_screen(QGuiApplication::primaryScreen());
    qorvel::register_font_substitutions();
    QApplication::setFont(qorvel::app_font(13));
    app.setStyleSheet(qorvel::global_qss());
    qorvel::install_qt_translations(app);
    qorvel::install_dialog_look(app);

    // QApplication has already removed options it handles itself, such as -platform.
    QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: qorvel_screenshot OUT_DIR [SCENE...]\n");
        return 2;
    }
    const QString out_dir = args.takeFirst();
    qorvel::shots::Context ctx(out_dir);
    int ran = 0;
    for (const qorvel::shots::Scene& scene : qorvel::shots::scenes()) {
        if (!args.isEmpty() && !args.contains(scene.name)) {
            continue;
        }
        std::fprintf(stderr, "scene %s\n", qPrintable(scene.name));
        scene.run(ctx);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no scene matched\n");
        return 1;
    }
    return 0;
}
