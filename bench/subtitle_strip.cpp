// Showing one large subtitle cue on the video page's strip: the GUI thread's CPU time from the
// moment the cues arrive until the strip shows the cue, and over the next seconds of the 100 ms
// cue clock, with the longest pause between turns of the event loop. No media is played: the
// position is 0 and the cue covers it. Each case runs in a fresh process (offscreen).
// Cases: a short cue; one cue of about 1 MiB of `<b>x</b>y`; 200 000 × `a<br>`; 200 000 plain
// lines.
//
//   bench_subtitle_strip [seconds of cue clock, default 3]

#include "core/app/theme.h"
#include "core/playback/subtitle_loader.h"
#include "ui/player/video_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace qorvel;

namespace {

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QByteArray cue_of(const QByteArray& kind) {
    if (kind == "short")
        return "a short <i>cue</i>";
    if (kind == "bold")
        return QByteArray("<b>x</b>y").repeated((1 << 20) / 9);
    if (kind == "breaks")
        return QByteArray("a<br>").repeated(200000);
    return QByteArray("line\n").repeated(200000);
}

int run_case(int argc, char** argv, const QByteArray& kind, double seconds) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(global_qss());
    QTemporaryDir dir;
    const QString srt = dir.filePath(QStringLiteral("cue.srt"));
    QFile f(srt);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray cue = cue_of(kind);
    f.write("1\n00:00:00,000 --> 00:00:59,000\n" + cue + "\n");
    f.close();

    VideoView view;
    view.resize(960, 540);
    view.show();
    QApplication::processEvents();

    auto* loader = view.findChild<SubtitleLoader*>();
    QElapsedTimer wall;
    double cpu_at_cues = -1;
    double gap_max = 0;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gap_max = std::max(gap_max, ms(gap));
        gap.restart();
    });
    QObject::connect(loader, &SubtitleLoader::loaded, [&] {
        // The view's own slot ran first (connected before): the cue clock starts now.
        cpu_at_cues = thread_cpu_ms();
        wall.start();
        gap.start();
        ticker.start();
    });
    view.load_subtitle(srt);
    while (cpu_at_cues < 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double shown_cpu = -1;
    double shown_wall = -1;
    // Shown: visible, and painted once by the event loop.
    bool painted = false;
    while (!view.subtitle_lbl->isVisible())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTimer::singleShot(0, [&] { painted = true; });
    view.update();
    while (!painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    shown_cpu = thread_cpu_ms() - cpu_at_cues;
    shown_wall = ms(wall);
    while (ms(wall) < seconds * 1000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double all_cpu = thread_cpu_ms() - cpu_at_cues;
    std::printf("subtitle_strip cue=%-6s bytes=%8lld shown_cpu_ms=%9.1f shown_wall_ms=%9.1f "
                "gui_cpu_ms=%9.1f over_ms=%6.0f longest_pause_ms=%8.1f shown_chars=%lld\n",
                kind.constData(), static_cast<long long>(cue.size()), shown_cpu, shown_wall,
                all_cpu, ms(wall), gap_max,
                static_cast<long long>(view.subtitle_lbl->text().size()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--case") == 0)
        return run_case(argc, argv, argv[2], argc > 3 ? QByteArray(argv[3]).toDouble() : 3.0);
    QCoreApplication app(argc, argv);
    const QByteArray seconds = argc > 1 ? QByteArray(argv[1]) : QByteArray("3");
    for (const char* kind : {"short", "bold", "breaks", "lines"}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--case"), QString::fromLatin1(kind), QString::fromLatin1(seconds)});
        p.waitForFinished(-1);
    }
    return 0;
}
