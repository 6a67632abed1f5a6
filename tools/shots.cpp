/*
 * Gathers scenes during static initialisation and gives them ways to wait and capture. Waiting
 * spins a nested event loop, so widgets lay out and paint before their pixels are taken. Both save
 * methods log the result as well as returning it.
 */
#include "shots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace qorvel::shots {

namespace {

// The function-local static is built on first use, so registrations in other source files work
// whatever their initialisation order.
std::vector<Scene>& registry() {
    static std::vector<Scene> all;
    return all;
}

} // namespace

Registration::Registration(const char* name, SceneFn fn) {
    registry().push_back({QString::fromUtf8(name), fn});
}

std::vector<Scene> scenes() {
    std::vector<Scene> all = registry();
    std::sort(all.begin(), all.end(),
              [](const Scene& a, const Scene& b) { return a.name < b.name; });
    return all;
}

Context::Context(QString out_dir)
    : _out_dir(std::move(out_dir)) {
    QDir().mkpath(_out_dir);
}

void Context::settle(int ms) const {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Context::wait_for(const std::function<bool()>& ready, int timeout_ms) const {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        // Checked only after ready() fails, so the condition is tested at least once, and a wait
        // can overrun by about one 20 ms step.
        if (clock.elapsed() > timeout_ms) {
            return false;
        }
        settle(20);
    }
    return true;
}

bool Context::save_widget(QWidget* widget, const QString& file) const {
    const QString path = QDir(_out_dir).filePath(file + QStringLiteral(".png"));
    const bool ok = widget->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

bool Context::save_screen(const QRect& global_rect, const QString& file) const {
    const QString path = QDir(_out_dir).filePath(file + QStringLiteral(".png"));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    // With window 0 the offsets count from the screen's corner: on a screen starting at x = 1920,
    // global x 2000 becomes 80.
    const QPixmap shot = screen->grabWindow(0, global_rect.x() - g.x(), global_rect.y() - g.y(),
                                            global_rect.width(), global_rect.height());
    const bool ok = !shot.isNull() && shot.save(path);
    qInfo("%s %s", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QString Context::scratch_dir() const {
    const QString dir = QDir(_out_dir).filePath(QStringLiteral(".media"));
    QDir().mkpath(dir);
    return dir;
}

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")} +
                args);
    // A failed start or two minutes without finishing gives false; the QProcess destructor then
    // kills a process still running.
    return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

} // namespace qorvel::shots
