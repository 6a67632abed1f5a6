// Start-up of the built player under a private Xvfb display, without files and with private
// settings: the time from exec to the main window's first exposure on screen, and the resident
// memory 3 s later. Prints one line:
//   startup runs=N window_ms_median=… idle_rss_mib=… window_ms_min=…
// (the minimum shows the figure least disturbed by other work on a shared machine)
// Usage: bench_startup [runs] [path of qorvelplayer]

#include "support/test_env.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

QString default_exe() {
    return QDir::cleanPath(qorvel::test::fixture_cache_dir() +
                           QStringLiteral("/../src/qorvelplayer"));
}

// Resident set of a process in MiB, from /proc.
double rss_mib(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString exe = argc > 2 ? QString::fromLocal8Bit(argv[2]) : default_exe();

    qorvel::test::VirtualDisplay xvfb;
    if (!xvfb.start(QSize(1920, 1080)))
        return 1;
    const QString display = xvfb.name();

    QList<double> window_ms;
    QList<double> rss;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qorvel.window.info=true"));
        QProcess player;
        player.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        player.start(exe, {});
        QByteArray err;
        double shown = -1;
        while (clock.elapsed() < 30000 && player.state() != QProcess::NotRunning) {
            player.waitForReadyRead(5);
            err += player.readAllStandardError();
            if (err.contains("window shown")) {
                shown = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
        if (shown < 0) {
            std::fprintf(stderr, "run %d: no window\n%s\n", i, err.constData());
            player.kill();
            player.waitForFinished();
            continue;
        }
        QThread::msleep(3000); // the idle moment whose memory is measured
        rss << rss_mib(player.processId());
        window_ms << shown;
        player.kill();
        player.waitForFinished();
    }
    if (window_ms.isEmpty())
        return 1;
    std::sort(window_ms.begin(), window_ms.end());
    std::sort(rss.begin(), rss.end());
    std::printf("startup runs=%lld window_ms_median=%.1f idle_rss_mib=%.1f window_ms_min=%.1f\n",
                static_cast<long long>(window_ms.size()), window_ms.at(window_ms.size() / 2),
                rss.at(rss.size() / 2), window_ms.front());
    return 0;
}
