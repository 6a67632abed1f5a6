// How soon the sound comes back after a seek, on the real back end, with the LED meter's feed
// recording the output's monitor as the player does. Each item holds 4 s of a 440 Hz tone, then
// 4 s of a 1760 Hz tone; it plays from the start, and after a second it is seeked into the high
// tone. The time from the seek until the feed's loudest band is the high tone's is the time until
// the sound after the seek reaches the output (the low tone still playing out of the buffers
// does not count). A seek whose high tone has not come after 3 s has lost its sound. Prints one
// line per kind of file:
//   seek kind=mp3 trials=N back_ms_median=… back_ms_max=… lost=N
// (target: back within 500 ms, none lost). The media back end is the program's default unless
// QT_MEDIA_BACKEND names one. The benchmark runs itself in a child process under a private Xvfb
// display and a private PulseAudio daemon. Usage: bench_seek [trials]

#include "core/playback/player_engine.h"
#include "core/playback/spectrum_feed.h"
#include "support/media_fixtures.h"
#include "support/window_session.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QVideoWidget>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace qorvel;

namespace {

constexpr int LOST_MS = 3000;

QStringList two_tones(bool video) {
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                     "-f", "lavfi", "-i", "sine=frequency=1760:duration=4"};
    if (video)
        args << QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8"};
    args << QStringList{"-filter_complex", "[0][1]concat=n=2:v=0:a=1[a]", "-map", "[a]"};
    if (video)
        args << QStringList{"-map", "2:v", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    return args;
}

// The index of the loudest band, or -1 while the feed has nothing or all is quiet.
int loudest_band() {
    if (!spectrum_feed().ready())
        return -1;
    const auto levels = spectrum_feed().levels();
    const auto top = std::max_element(levels->begin(), levels->end());
    return *top > 0.3 ? int(top - levels->begin()) : -1;
}

// Runs the event loop until `done` or `ms` pass; false on time-out.
template <typename F>
bool wait_for(F done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

int child_main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int trials = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 10;
    QVideoWidget video;
    video.resize(320, 240);
    video.show();
    spectrum_feed().activate(true);
    for (const char* kind : {"mp3", "flac", "wav", "mp4"}) {
        const bool is_video = qstrcmp(kind, "mp4") == 0;
        const QString file = test::ffmpeg_fixture(
            QStringLiteral("bench_seek_tones.%1").arg(QLatin1String(kind)), two_tones(is_video));
        if (file.isEmpty())
            return 1;
        QList<double> back;
        int lost = 0;
        for (int t = 0; t < trials; ++t) {
            engine().open_url(QUrl::fromLocalFile(file), is_video ? &video : nullptr);
            int low = -1;
            if (!wait_for(
                    [&] {
                        return engine().playing() && engine().position() > 1000 &&
                               (low = loudest_band()) >= 0;
                    },
                    20000)) {
                std::fprintf(stderr, "%s does not play\n", kind);
                return 1;
            }
            QElapsedTimer clock;
            clock.start();
            engine().seek(5000);
            if (wait_for([&] { return loudest_band() > low + 2; }, LOST_MS))
                back << double(clock.elapsed());
            else
                ++lost;
        }
        std::sort(back.begin(), back.end());
        std::printf("seek kind=%s trials=%d back_ms_median=%.0f back_ms_max=%.0f lost=%d\n", kind,
                    trials, back.isEmpty() ? -1.0 : back.at(back.size() / 2),
                    back.isEmpty() ? -1.0 : back.back(), lost);
        std::fflush(stdout);
    }
    engine().stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return test::session_main(argc, argv, child_main);
}
