// First play of a video with the built player under a private Xvfb display and a private
// PulseAudio daemon: the time until the player's video sink shows the first frame, on two roads:
//   cmdline   the file on the command line of a fresh start (from exec)
//   handover  the file handed by a second start to a window that has been idle for a moment
//             (from the second start's exec)
// The first frame is the player's own report of its video sink's first valid frame (the
// `qorvel.frames` info line), read from its standard error. Prints one line per road:
//   first_play road=… runs=N first_frame_ms=<median> first_frame_ms_min=…
// Usage: bench_first_play [runs] [path of qorvelplayer]

#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"
#include "support/test_env.h"
#include "support/virtual_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int WAIT_MS = 30000;
// How long the window stays idle before the hand-over (the back end may come up meanwhile).
constexpr int IDLE_BEFORE_HANDOVER_MS = 1500;

QString default_exe() {
    return QDir::cleanPath(qorvel::test::fixture_cache_dir() +
                           QStringLiteral("/../src/qorvelplayer"));
}

// Reads the process's standard error until `text` shows up; the elapsed time of `clock` then, or
// -1 when the process ended or the wait ran out.
double wait_for(QProcess& p, QByteArray& seen, const QByteArray& text, const QElapsedTimer& clock) {
    QDeadlineTimer deadline(WAIT_MS);
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return -1;
        p.waitForReadyRead(2);
        seen += p.readAllStandardError();
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void end(QProcess& p) {
    p.kill();
    p.waitForFinished();
}

struct Road {
    const char* name;
    QList<double> ms;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QString exe = argc > 2 ? QString::fromLocal8Bit(argv[2]) : default_exe();

    const QString clip = qorvel::test::ffmpeg_fixture(
        QStringLiteral("first_play_720p.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
         "-shortest"});
    if (clip.isEmpty())
        return 1;

    qorvel::test::PulseDaemon pulse;
    if (!pulse.start())
        return 1;
    qorvel::test::VirtualDisplay xvfb;
    if (!xvfb.start(QSize(1920, 1080)))
        return 1;
    const QString display = xvfb.name();

    Road cmdline{"cmdline", {}};
    Road handover{"handover", {}};
    for (int i = 0; i < runs; ++i) {
        for (Road* road : {&cmdline, &handover}) {
            QTemporaryDir home;
            const QString runtime = home.filePath(QStringLiteral("runtime"));
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // A copy per run, so that the folder listed holds only this file.
            const QString film = home.filePath(QStringLiteral("film.mp4"));
            QFile::copy(clip, film);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
            env.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qorvel.window.info=true\nqorvel.frames.info=true"));

            QProcess player;
            player.setProcessEnvironment(env);
            QByteArray seen;
            QElapsedTimer clock;
            double ms = -1;
            if (road == &cmdline) {
                clock.start();
                player.start(exe, {film});
                ms = wait_for(player, seen, "first video frame", clock);
            } else {
                clock.start();
                player.start(exe, {});
                if (wait_for(player, seen, "window shown", clock) >= 0) {
                    QThread::msleep(IDLE_BEFORE_HANDOVER_MS);
                    seen += player.readAllStandardError();
                    QProcess second;
                    second.setProcessEnvironment(env);
                    clock.restart();
                    second.start(exe, {film});
                    ms = wait_for(player, seen, "first video frame", clock);
                    second.waitForFinished(WAIT_MS);
                }
            }
            if (ms < 0)
                std::fprintf(stderr, "%s run %d: no frame\n%s\n", road->name, i, seen.constData());
            else
                road->ms << ms;
            end(player);
        }
    }
    for (Road* road : {&cmdline, &handover}) {
        if (road->ms.isEmpty()) {
            std::printf("first_play road=%s runs=0\n", road->name);
            continue;
        }
        std::sort(road->ms.begin(), road->ms.end());
        std::printf("first_play road=%s runs=%lld first_frame_ms=%.1f first_frame_ms_min=%.1f\n",
                    road->name, static_cast<long long>(road->ms.size()),
                    road->ms.at(road->ms.size() / 2), road->ms.front());
    }
    return 0;
}
