/*
 * Runs the current executable again inside a private sound and display session, and holds the
 * measuring helpers for the code that runs there. session_main() chooses the side by the first
 * argument: the parent starts both servers, points the child's environment at them and waits,
 * while the child goes straight to its own main function. The other helpers ask the player engine
 * what it plays, time gaps in the event loop and read memory figures from /proc.
 */
#include "support/window_session.h"

#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "support/pulse_daemon.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace qorvel::test {

bool in_session_child(int argc, char** argv) {
    return argc > 1 && QByteArray(argv[1]) == SESSION_CHILD_FLAG;
}

// Locals are destroyed in reverse order, so the child's process object goes before the settings
// folder, the display and the sound daemon that the child uses.
int run_in_session(const QStringList& child_args) {
    PulseDaemon pulse;
    if (!pulse.start())
        return 1;
    VirtualDisplay xvfb;
    if (!xvfb.start(QSize(1920, 1080)))
        return 1;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &child, [&child] {
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
    });
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(SESSION_CHILD_FLAG)} + child_args);
    // Waits without a time limit; output is passed on by the handler above as it arrives.
    child.waitForFinished(-1);
    std::fputs(child.readAllStandardOutput().constData(), stdout);
    // A crashed child has no meaningful exit code, so it counts as 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

BlockMeter::BlockMeter() {
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(2);
    connect(&_timer, &QTimer::timeout, this, [this] {
        const double now = double(_clock.nsecsElapsed()) / 1e6;
        // Ticks are due every 2 ms, so a thread that is busy for 50 ms shows up as a gap of about
        // 50.
        _max_gap = std::max(_max_gap, now - _last);
        _last = now;
    });
    _clock.start();
    _timer.start();
}

void BlockMeter::reset() {
    _max_gap = 0;
    // Moving the last tick to now keeps time before the reset out of the next gap.
    _last = double(_clock.nsecsElapsed()) / 1e6;
}

bool plays(const QString& path, qint64 min_position) {
    return engine().source().toLocalFile() == path && engine().playing() &&
           engine().position() > min_position;
}

bool wait_until_playing(const QString& path, int ms) {
    QDeadlineTimer deadline(ms);
    while (!plays(path) && !deadline.hasExpired())
        QTest::qWait(5);
    // Asked once more, because playback may have begun during the last wait before the deadline.
    return plays(path);
}

namespace {

// A size line of /proc/self/status ("VmRSS:   1234 kB") in MiB; 0 when it cannot be read.
double status_mib(const QByteArray& field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The colon stops a longer field name from matching. "VmRSS:   2048 kB" is cut to "2048"
        // and gives 2.0.
        if (line.startsWith(field + ':'))
            return double(line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong()) /
                   1024.0;
    }
    return 0;
}

} // namespace

double resident_mib() {
    return status_mib("VmRSS");
}

double virtual_mib() {
    return status_mib("VmSize");
}

double virtual_peak_mib() {
    return status_mib("VmPeak");
}

MediaEntry local_entry(const QString& path, bool video) {
    return MediaEntry{.path = path, .name = QFileInfo(path).fileName(), .is_video = video};
}

int session_main(int argc, char** argv, int (*child_main)(int, char**)) {
    if (in_session_child(argc, argv))
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList args;
    if (argc > 1)
        args << QString::fromLocal8Bit(argv[1]);
    return run_in_session(args);
}

} // namespace qorvel::test
