// A long session in the real main window: 200 changes of item (by the "next" road) over a
// playlist of a 720p video, a 360p video, an MP3 and a FLAC file, each item played for a moment,
// with the resident memory read along the way. Prints the memory every 20 changes on stderr and
// one line on stdout:
//   soak changes=N rss_start_mib=… rss_after20_mib=… rss_end_mib=… growth_per_100_mib=… stuck=N
//        vm_end_mib=… vm_peak_mib=…
// rss_start: the first item playing; growth_per_100: the growth from the 20th change to the last,
// per 100 changes (target: under 10 MiB); vm_end and vm_peak: the address space at the end and
// at most (it must stay well under a 4 GiB `ulimit -v`). The heaps are bounded as main() bounds
// them.
// The benchmark runs itself in a child process under a private Xvfb display and a private
// PulseAudio daemon. Usage: bench_soak [changes]

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "platform/heap_arenas.h"
#include "support/media_fixtures.h"
#include "support/window_session.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace qorvel;

namespace {

constexpr int STUCK_MS = 10000;
constexpr int WARM_UP_CHANGES = 20;

// The heap glibc's allocator hands out (in use) and holds from the system, in MiB: what the
// resident memory has beyond the latter is not heap (graphics and shared memory, code, stacks).
struct HeapFigures {
    double in_use = 0;
    double held = 0;
};

HeapFigures heap_figures() {
    const struct mallinfo2 info = mallinfo2();
    constexpr double MIB = 1024.0 * 1024.0;
    return HeapFigures{double(info.uordblks + info.hblkhd) / MIB,
                       double(info.arena + info.hblkhd) / MIB};
}

int child_main(int argc, char** argv) {
    platform::bound_heap_arenas();
    QApplication app(argc, argv);
    R::init_from_screen(QGuiApplication::primaryScreen());
    app.setStyleSheet(global_qss());
    const int changes = argc > 2 ? std::max(WARM_UP_CHANGES + 1, QByteArray(argv[2]).toInt()) : 200;

    const QString hd =
        test::ffmpeg_fixture(QStringLiteral("soak_1280x720.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString sd =
        test::ffmpeg_fixture(QStringLiteral("switch_640x360.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=30",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString mp3 = test::ffmpeg_fixture(
        QStringLiteral("switch_30s.mp3"), {"-f", "lavfi", "-i", "sine=frequency=660:duration=30"});
    const QString flac = test::ffmpeg_fixture(
        QStringLiteral("soak_20s.flac"), {"-f", "lavfi", "-i", "sine=frequency=550:duration=20"});
    if (hd.isEmpty() || sd.isEmpty() || mp3.isEmpty() || flac.isEmpty())
        return 1;
    const QList<MediaEntry> list{test::local_entry(hd, true), test::local_entry(mp3, false),
                                 test::local_entry(sd, true), test::local_entry(flac, false)};

    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.playlist->set_entries(list);
    window.play_entry(list.front());
    if (!test::wait_until_playing(list.front().path, 20000)) {
        std::fprintf(stderr, "the first item does not play\n");
        return 1;
    }
    const double rss_start = test::resident_mib();
    const HeapFigures heap_start = heap_figures();
    std::fprintf(stderr,
                 "soak start rss_mib=%.1f heap_in_use_mib=%.1f heap_held_mib=%.1f vm_mib=%.1f\n",
                 rss_start, heap_start.in_use, heap_start.held, test::virtual_mib());
    double rss_warm = rss_start;
    int stuck = 0;
    for (int i = 1; i <= changes; ++i) {
        window.play_next();
        const MediaEntry& now = list.at(window.playlist->current_index());
        if (!test::wait_until_playing(now.path, STUCK_MS)) {
            std::fprintf(stderr, "change %d: %s does not play\n", i, qPrintable(now.name));
            ++stuck;
        }
        QTest::qWait(400);
        if (i == WARM_UP_CHANGES)
            rss_warm = test::resident_mib();
        if (i % 20 == 0) {
            const HeapFigures heap = heap_figures();
            std::fprintf(stderr,
                         "soak change %d rss_mib=%.1f heap_in_use_mib=%.1f heap_held_mib=%.1f "
                         "vm_mib=%.1f\n",
                         i, test::resident_mib(), heap.in_use, heap.held, test::virtual_mib());
            std::fflush(stderr);
        }
    }
    const double rss_end = test::resident_mib();
    std::printf("soak changes=%d rss_start_mib=%.1f rss_after20_mib=%.1f rss_end_mib=%.1f "
                "growth_per_100_mib=%.1f stuck=%d vm_end_mib=%.1f vm_peak_mib=%.1f\n",
                changes, rss_start, rss_warm, rss_end,
                (rss_end - rss_warm) * 100.0 / double(changes - WARM_UP_CHANGES), stuck,
                test::virtual_mib(), test::virtual_peak_mib());
    std::fflush(stdout);
    engine().stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return test::session_main(argc, argv, child_main);
}
