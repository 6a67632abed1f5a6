// Cost of playing music: the real main window plays a generated song on the private null sink of
// a private PulseAudio daemon, under a private Xvfb display, once with the record and once with
// the LED meter on the audio page. Each page runs in a fresh process of its own; the figures are
// taken over a measuring window after a warm-up. Prints one line per page:
//   audio_page page=record cpu_s_per_s=… gui_ms_per_frame=… frames_per_s=… gui_cpu_s_per_s=…
//              capture_cpu_pct=… load1=…
// cpu_s_per_s is the CPU time of every thread of the player per second of playing;
// gui_ms_per_frame the GUI thread's CPU time per painted frame of the visualiser;
// capture_cpu_pct the spectrum feed's capture and FFT thread, in per cent of one core.
// Usage: bench_audio_page [seconds to measure, default 10] [folder]
// With a folder, each page's window is also taken from the screen after the measuring window
// (what the display shows after thousands of partial repaints) into <folder>/<page>.png.

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"
#include "support/virtual_display.h"
#include "ui/main_window/main_window.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/spectrum_bars.h"
#include "ui/player/vinyl_disc.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace qorvel;

// CPU time of one thread in seconds, from the scheduler's own count (nanoseconds).
double thread_cpu_s(const QString& task_dir) {
    QFile f(task_dir + QStringLiteral("/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble() / 1e9;
}

struct CpuSnapshot {
    double all = 0;                   // every thread of the process
    double gui = 0;                   // the GUI thread
    double capture = 0;               // the spectrum feed's thread
    QMap<QByteArray, double> by_name; // threads summed by their name
};

// Threads that ended since the last snapshot drop out of the sum; the player keeps its
// threads while it plays, so the measuring window sees them all.
CpuSnapshot cpu_snapshot() {
    CpuSnapshot s;
    const QString self = QStringLiteral("/proc/%1/task").arg(QCoreApplication::applicationPid());
    for (const QString& tid : QDir(self).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = self + u'/' + tid;
        const double cpu = thread_cpu_s(dir);
        s.all += cpu;
        if (tid.toLongLong() == QCoreApplication::applicationPid())
            s.gui = cpu;
        QFile comm(dir + QStringLiteral("/comm"));
        const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : "?";
        if (name.startsWith("SpectrumFeed"))
            s.capture += cpu;
        s.by_name[name] += cpu;
    }
    return s;
}

double load1() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// Counts the paint events of one widget: one per frame it draws.
class PaintCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++frames;
        return QObject::eventFilter(watched, event);
    }
};

void run_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The measuring process: the player's window, one page, one line on stdout.
int measure(int argc, char** argv, const QString& page, const QString& song, double seconds,
            const QString& shot_dir) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    R::init_from_screen(QGuiApplication::primaryScreen());
    register_font_substitutions();
    QApplication::setFont(app_font(13));
    app.setStyleSheet(global_qss());

    MainWindow window({song});
    window.resize(1280, 760);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (engine().player()->playbackState() != QMediaPlayer::PlayingState &&
           waited.elapsed() < 20000)
        run_loop_for(50);
    if (engine().player()->playbackState() != QMediaPlayer::PlayingState) {
        std::fprintf(stderr, "the song did not start playing\n");
        return 1;
    }
    AudioView* view = window.player_area->audio_view;
    if (page == QLatin1String("meter"))
        view->bar->btn_mode->click();
    QWidget* shown = page == QLatin1String("meter") ? static_cast<QWidget*>(view->anim->spec)
                                                    : static_cast<QWidget*>(view->anim->disc);
    if (!shown->isVisible()) {
        std::fprintf(stderr, "the %s is not shown\n", qPrintable(page));
        return 1;
    }
    PaintCounter counter;
    shown->installEventFilter(&counter);
    run_loop_for(2000); // warm-up: caches, the feed's first levels

    const int frames0 = counter.frames;
    const CpuSnapshot c0 = cpu_snapshot();
    QElapsedTimer wall;
    wall.start();
    run_loop_for(int(seconds * 1000));
    const CpuSnapshot c1 = cpu_snapshot();
    const double wall_s = double(wall.nsecsElapsed()) / 1e9;
    const int frames = counter.frames - frames0;
    const bool still_playing = engine().player()->playbackState() == QMediaPlayer::PlayingState;
    if (!shot_dir.isEmpty()) {
        const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QDir(shot_dir).filePath(page + QStringLiteral(".png")));
    }
    engine().stop();

    std::printf("audio_page page=%s cpu_s_per_s=%.4f gui_ms_per_frame=%.3f frames_per_s=%.1f "
                "gui_cpu_s_per_s=%.4f capture_cpu_pct=%.2f load1=%.2f%s\n",
                qPrintable(page), (c1.all - c0.all) / wall_s,
                frames > 0 ? (c1.gui - c0.gui) * 1000.0 / frames : 0.0, frames / wall_s,
                (c1.gui - c0.gui) / wall_s, (c1.capture - c0.capture) * 100.0 / wall_s, load1(),
                still_playing ? "" : " STOPPED-EARLY");
    // Where the rest went: the busiest threads by name, CPU-s per second.
    QList<std::pair<double, QByteArray>> busiest;
    for (auto it = c1.by_name.cbegin(); it != c1.by_name.cend(); ++it)
        busiest.append({(it.value() - c0.by_name.value(it.key())) / wall_s, it.key()});
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    std::printf("  threads");
    for (qsizetype i = 0; i < std::min<qsizetype>(6, busiest.size()); ++i)
        std::printf(" %s=%.4f", busiest[i].second.constData(), busiest[i].first);
    std::printf("\n");
    return still_playing ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 5 && QByteArray(argv[1]) == "--measure")
        return measure(argc, argv, QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]),
                       std::atof(argv[4]), QString::fromLocal8Bit(argv[5]));

    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 10.0;
    const QString shot_dir =
        argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
    // A song whose spectrum keeps moving: pink noise under a tremolo, and a sweeping tone.
    const QString song = test::ffmpeg_fixture(
        QStringLiteral("bench_song_90s.mp3"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=color=pink:amplitude=0.25:duration=90:sample_rate=44100,"
                        "tremolo=f=2:d=0.8"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=0.3*sin(2*PI*(200+150*sin(0.5*t))*t):d=90:s=44100"),
         QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"), QStringLiteral("-ac"),
         QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), QStringLiteral("192k")});
    if (song.isEmpty())
        return 1;

    test::PulseDaemon pulse;
    if (!pulse.start())
        return 1;
    test::VirtualDisplay xvfb;
    if (!xvfb.start(QSize(1600, 1000)))
        return 1;
    const QString display = xvfb.name();

    int failures = 0;
    for (const QString& page : {QStringLiteral("record"), QStringLiteral("meter")}) {
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), page, song, QString::number(seconds), shot_dir});
        if (!child.waitForFinished(int(seconds * 1000) + 60000)) {
            child.kill();
            child.waitForFinished();
        }
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
