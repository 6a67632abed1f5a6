// Changing items in the real main window: a playlist of generated videos and audio files with a
// broken file among them is stepped through with the "next" road while a 2 ms timer on the GUI
// thread measures how long the thread was blocked (the longest gap between two ticks) during
// each change, from the request until the new item plays past 300 ms. The broken item's change
// runs until the item after it plays (error, the 300 ms delay, the skip). Prints one line:
//   switch changes=N block_ms_median=… block_ms_max=… broken_block_ms=… stuck=N
// (stuck: changes whose item had not played after 10 s; they are left out of the figures)
// The benchmark runs itself in a child process under a private Xvfb display and a private
// PulseAudio daemon. Usage: bench_switch [rounds]

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"
#include "support/virtual_display.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace qorvel;

namespace {

constexpr char CHILD_FLAG[] = "--child";
// A change that has not played after this long counts as stuck.
constexpr int STUCK_MS = 10000;

// The GUI thread's longest pause between two ticks of a fast timer, since the last reset.
class BlockMeter : public QObject {
public:
    BlockMeter() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(2);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const double now = double(_clock.nsecsElapsed()) / 1e6;
            _max_gap = std::max(_max_gap, now - _last);
            _last = now;
        });
        _clock.start();
        _last = 0;
        _timer.start();
    }
    void reset() {
        _max_gap = 0;
        _last = double(_clock.nsecsElapsed()) / 1e6;
    }
    double max_gap() const { return _max_gap; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _max_gap = 0;
};

MediaEntry entry_of(const QString& path, bool video) {
    return MediaEntry{.path = path, .name = QFileInfo(path).fileName(), .is_video = video};
}

bool playing(const QString& path) {
    return engine().source().toLocalFile() == path && engine().playing() &&
           engine().position() > 300;
}

// Runs the event loop until `path` plays or `ms` pass.
bool wait_playing(const QString& path, int ms) {
    QDeadlineTimer deadline(ms);
    while (!playing(path) && !deadline.hasExpired())
        QTest::qWait(5);
    return playing(path);
}

int child_main(int argc, char** argv) {
    QApplication app(argc, argv);
    R::init_from_screen(QGuiApplication::primaryScreen());
    app.setStyleSheet(global_qss());
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;

    const QString video =
        test::ffmpeg_fixture(QStringLiteral("switch_640x360.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString audio = test::ffmpeg_fixture(
        QStringLiteral("switch_30s.mp3"), {"-f", "lavfi", "-i", "sine=frequency=660:duration=30"});
    if (video.isEmpty() || audio.isEmpty())
        return 1;
    QTemporaryDir dir;
    const auto copy = [&](const QString& from, const QString& name) {
        const QString to = dir.filePath(name);
        QFile::copy(from, to);
        return to;
    };
    QList<MediaEntry> list{
        entry_of(copy(video, "v1.mp4"), true), entry_of(copy(audio, "a1.mp3"), false),
        entry_of(copy(video, "v2.mp4"), true), MediaEntry{},
        entry_of(copy(video, "v3.mp4"), true), entry_of(copy(audio, "a2.mp3"), false)};
    constexpr int BROKEN_ROW = 3;
    // A broken file of its own per round: the same error of the same source within 10 s counts
    // as a repeat, which is neither skipped nor counted.
    const auto broken_file = [&dir](int round) {
        const QString path = dir.filePath(QStringLiteral("broken%1.mp4").arg(round));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("this is not a video file");
        return path;
    };

    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    BlockMeter meter;
    QList<double> blocks;
    QList<double> broken_blocks;
    int stuck = 0;
    const auto n = int(list.size());
    for (int round = 0; round < rounds; ++round) {
        list[BROKEN_ROW] = entry_of(broken_file(round), true);
        window.playlist->set_entries(list);
        window.play_entry(list.front());
        if (!wait_playing(list.front().path, 20000)) {
            std::fprintf(stderr, "the first item does not play\n");
            return 1;
        }
        // Every change of the round, the broken item's included, back to the first item.
        for (int cur = 0; cur >= 0;) {
            int next = (cur + 1) % n;
            const bool over_broken = next == BROKEN_ROW;
            if (over_broken)
                next = (next + 1) % n;
            QTest::qWait(300);
            meter.reset();
            window.play_next();
            if (!wait_playing(list.at(next).path, STUCK_MS)) {
                // Stuck (black picture, no progress): counted apart, and the list goes on.
                std::fprintf(stderr, "%s does not play\n", qPrintable(list.at(next).name));
                ++stuck;
            } else {
                QTest::qWait(200);
                (over_broken ? broken_blocks : blocks) << meter.max_gap();
            }
            cur = next == 0 ? -1 : window.playlist->current_index();
        }
    }
    if (blocks.isEmpty())
        return 1;
    std::sort(blocks.begin(), blocks.end());
    std::sort(broken_blocks.begin(), broken_blocks.end());
    std::printf("switch changes=%lld block_ms_median=%.1f block_ms_max=%.1f broken_block_ms=%.1f "
                "stuck=%d\n",
                static_cast<long long>(blocks.size()), blocks.at(blocks.size() / 2), blocks.back(),
                broken_blocks.isEmpty() ? -1.0 : broken_blocks.back(), stuck);
    std::fflush(stdout);
    engine().stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == CHILD_FLAG)
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    test::PulseDaemon pulse;
    if (!pulse.start())
        return 1;
    test::VirtualDisplay xvfb;
    if (!xvfb.start(QSize(1920, 1080)))
        return 1;
    const QString display = xvfb.name();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QString::fromLatin1(CHILD_FLAG)};
    if (argc > 1)
        args << QString::fromLocal8Bit(argv[1]);
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(-1);
    std::fputs(child.readAllStandardOutput().constData(), stdout);
    return child.exitCode();
}
