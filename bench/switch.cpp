// Changing items in the real main window: a playlist of generated videos and audio files with a
// broken file among them is stepped through with the "next" road while a 2 ms timer on the GUI
// thread measures how long the thread was blocked (the longest gap between two ticks) during
// each change, from the request until the new item plays past 300 ms. The change over the broken
// item runs until the item after it plays (error, the 300 ms delay, the skip). Prints one line
// per kind of change and a summary:
//   switch kind=video_to_audio changes=N block_ms_median=… block_ms_max=…
//   switch changes=N block_ms_median=… block_ms_max=… broken_block_ms_max=… stuck=N
// (stuck: changes whose item had not played after 10 s; they are left out of the figures)
// Then the audio-track switch: a video with two sound tracks plays, and its track is switched back
// and forth from the video bar's track menu, the road of a user's choice; the longest block from
// the choice until a second later:
//   switch kind=audio_track changes=N block_ms_median=… block_ms_max=…
//   switch kind=audio_track call_ms_median=… call_ms_max=…   (the choice's own call)
// Targets: no change over 50 ms, the change over a broken item not over 100 ms, no track switch
// over 50 ms.
// The benchmark runs itself in a child process under a private Xvfb display and a private
// PulseAudio daemon. Usage: bench_switch [rounds]

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "support/window_session.h"
#include "ui/main_window/main_window.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace qorvel;

namespace {

// A change that has not played after this long counts as stuck.
constexpr int STUCK_MS = 10000;
// Audio-track switches measured, and how long each is watched.
constexpr int TRACK_SWITCHES = 20;
constexpr int TRACK_WATCH_MS = 1000;

QString kind_of(bool from_video, bool to_video, bool over_broken) {
    if (over_broken)
        return QStringLiteral("over_broken");
    return QStringLiteral("%1_to_%2")
        .arg(from_video ? u"video" : u"audio", to_video ? u"video" : u"audio");
}

void print_kind(const QString& kind, QList<double> blocks) {
    std::sort(blocks.begin(), blocks.end());
    std::printf("switch kind=%s changes=%lld block_ms_median=%.1f block_ms_max=%.1f\n",
                qPrintable(kind), static_cast<long long>(blocks.size()),
                blocks.at(blocks.size() / 2), blocks.back());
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
    const auto copy = [&](const QString& from, const QString& name, bool is_video) {
        const QString to = dir.filePath(name);
        QFile::copy(from, to);
        return test::local_entry(to, is_video);
    };
    QList<MediaEntry> list{copy(video, "v1.mp4", true),  copy(audio, "a1.mp3", false),
                           copy(video, "v2.mp4", true),  MediaEntry{},
                           copy(video, "v3.mp4", true),  copy(video, "v4.mp4", true),
                           copy(audio, "a2.mp3", false), copy(audio, "a3.mp3", false)};
    constexpr int BROKEN_ROW = 3;
    // A broken file of its own per round: the same error of the same source within 10 s counts
    // as a repeat, which is neither skipped nor counted.
    const auto broken_file = [&dir](int round) {
        const QString path = dir.filePath(QStringLiteral("broken%1.mp4").arg(round));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("this is not a video file");
        return test::local_entry(path, true);
    };

    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    test::BlockMeter meter;
    QMap<QString, QList<double>> by_kind;
    int stuck = 0;
    const auto n = int(list.size());
    for (int round = 0; round < rounds; ++round) {
        list[BROKEN_ROW] = broken_file(round);
        window.playlist->set_entries(list);
        window.play_entry(list.front());
        if (!test::wait_until_playing(list.front().path, 20000)) {
            std::fprintf(stderr, "the first item does not play\n");
            return 1;
        }
        // Every change of the round, the one over the broken item included, back to the first.
        for (int cur = 0; cur >= 0;) {
            int next = (cur + 1) % n;
            const bool over_broken = next == BROKEN_ROW;
            if (over_broken)
                next = (next + 1) % n;
            QTest::qWait(300);
            meter.reset();
            window.play_next();
            if (!test::wait_until_playing(list.at(next).path, STUCK_MS)) {
                std::fprintf(stderr, "%s does not play\n", qPrintable(list.at(next).name));
                ++stuck;
            } else {
                QTest::qWait(200);
                by_kind[kind_of(list.at(cur).is_video, list.at(next).is_video, over_broken)]
                    << meter.max_gap_ms();
            }
            cur = next == 0 ? -1 : window.playlist->current_index();
        }
    }
    QList<double> all;
    for (auto it = by_kind.cbegin(); it != by_kind.cend(); ++it) {
        print_kind(it.key(), it.value());
        if (it.key() != QStringLiteral("over_broken"))
            all += it.value();
    }
    if (all.isEmpty())
        return 1;
    std::sort(all.begin(), all.end());
    const QList<double> broken = by_kind.value(QStringLiteral("over_broken"));
    std::printf("switch changes=%lld block_ms_median=%.1f block_ms_max=%.1f "
                "broken_block_ms_max=%.1f stuck=%d\n",
                static_cast<long long>(all.size()), all.at(all.size() / 2), all.back(),
                broken.isEmpty() ? -1.0 : *std::max_element(broken.begin(), broken.end()), stuck);
    std::fflush(stdout);

    // The audio-track switch, chosen from the video bar's menu as a user chooses it.
    const QString tracks = test::fixture_two_audio_tracks(
        QStringLiteral("switch_two_tracks.mkv"), QStringLiteral("640x360"), 60, 440, 1320,
        QStringLiteral("Main"), QStringLiteral("Commentary"));
    if (tracks.isEmpty())
        return 1;
    const MediaEntry two = copy(tracks, "two_tracks.mkv", true);
    window.playlist->set_entries({two});
    window.play_entry(two);
    if (!test::wait_until_playing(two.path, 20000) ||
        !QTest::qWaitFor([] { return engine().audio_tracks().size() == 2; }, 5000)) {
        std::fprintf(stderr, "the two-track video does not play\n");
        return 1;
    }
    ControlBar* bar = window.player_area->video_view->bar;
    QList<double> switches;
    QList<double> calls;
    QElapsedTimer call;
    for (int i = 0; i < TRACK_SWITCHES; ++i) {
        QTest::qWait(300);
        meter.reset();
        call.start();
        Q_EMIT bar->track_selected((i + 1) % 2);
        calls << double(call.nsecsElapsed()) / 1e6;
        QTest::qWait(TRACK_WATCH_MS);
        switches << meter.max_gap_ms();
    }
    print_kind(QStringLiteral("audio_track"), switches);
    // The choice's own call, apart from whatever else the window did in the second after it.
    std::sort(calls.begin(), calls.end());
    std::printf("switch kind=audio_track call_ms_median=%.1f call_ms_max=%.1f\n",
                calls.at(calls.size() / 2), calls.back());
    std::fflush(stdout);
    engine().stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return test::session_main(argc, argv, child_main);
}
