// Every road the player plays, through the process-wide engine and the real media back end, the
// one the program chooses (QT_MEDIA_BACKEND when the environment names one, else the engine's
// default), with generated media: local files of every container the player lists, HTTP
// progressive, an endless MPEG-TS stream over HTTP as IPTV sends it, HLS, the audio-track and
// subtitle menus, playback rates, the volume, seeks, and the errors of a broken file and of dead
// streams. Sound is checked on a private PulseAudio daemon's null sink, recorded for the whole run
// by the project's own loopback feed in a child process; pictures with a shown video widget's
// sink. A back end that holds the GUI thread fails the row: a stream error is awaited in a child
// process with a deadline, and a watchdog ends the test with the row's name if any other row
// never returns.

#include "core/playback/player_engine.h"
#include "support/frame_counter.h"
#include "support/gui_watchdog.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/monitor_capture.h"
#include "support/pulse_daemon.h"
#include "support/tcp_test_listener.h"
#include "support/test_env.h"
#include "ui/player/video_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMediaMetaData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoWidget>
#include <QtTest>

#include <cstdio>
#include <map>
#include <memory>

using namespace qorvel;
using test::LevelReport;
using test::SOUND_LEVEL;
using test::steady_ms;

// Waits up to `ms` for `expr`, then fails with `message` (made when the wait is over) unless it
// held. Unlike QTRY_*, a failure does not wait twice as long again before it is reported, so a
// back end that fails many rows still finishes the run in its time.
#define WAIT_VERIFY2(expr, message, ms)                                                            \
    do {                                                                                           \
        const bool waited_ok = QTest::qWaitFor([&] { return bool(expr); }, ms);                    \
        QVERIFY2(waited_ok, message);                                                              \
    } while (false)

namespace {

// How long an item may take to play, under the sanitizers on a busy machine.
constexpr int WAIT_MS = 20000;
// How long a row may hold the GUI thread before the watchdog ends the test.
constexpr int GUI_HANG_MS = 60000;
// How long an error child may take to report a dead stream's error.
constexpr int ERROR_WAIT_MS = 60000;
// The GUI thread standing still this long while a stream's error is awaited is held by the back
// end, not merely slowed by a busy machine (how long it stood still is printed; bench_switch holds
// the time of every change).
constexpr int GUI_GAP_LIMIT_MS = 10000;
constexpr char ERROR_CHILD_FLAG[] = "--error-road";

constexpr double TONE_HZ = 440.0;
constexpr double SECOND_TRACK_HZ = 1320.0;
// The seek fixtures tell where the output is by what is heard: SEEK_START_HZ for their first
// 2.5 s, SEEK_PASSING_HZ up to 3.5 s, SEEK_MIDDLE_HZ up to 7 s and SEEK_END_HZ after that. A seek
// made in the first tone to the middle or the end is heard as that tone next; playing on without
// it is heard as the passing tone.
constexpr double SEEK_START_HZ = 330.0;
constexpr double SEEK_PASSING_HZ = 660.0;
constexpr double SEEK_MIDDLE_HZ = 1320.0;
constexpr double SEEK_END_HZ = 2640.0;
constexpr qint64 SEEK_PASSING_AT_MS = 2500;
constexpr double SEEK_SECONDS = 10.0;

QStringList lavfi(const QString& graph) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

QStringList picture(double seconds) {
    return lavfi(QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds));
}

QStringList tone(double hz, double seconds) {
    return lavfi(
        QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds));
}

const QStringList H264 = {"-c:v",     "libx264", "-preset", "ultrafast",
                          "-pix_fmt", "yuv420p", "-g",      "25"};

// The local files: each row's extension, whether it has a picture, and its codecs. The MPEG-2
// program streams carry MPEG audio in the .mpg and AC-3, as on a DVD, in the .vob.
struct LocalKind {
    const char* row;
    QString ext;
    bool video;
    QStringList codecs;
};

QList<LocalKind> local_kinds() {
    const QStringList vp8{"-c:v", "libvpx", "-deadline", "realtime", "-b:v", "400k"};
    const QStringList vp9{"-c:v",      "libvpx-vp9", "-deadline", "realtime",
                          "-cpu-used", "8",          "-b:v",      "400k"};
    const QStringList mpeg2{"-c:v", "mpeg2video", "-b:v", "800k", "-f", "vob"};
    return {
        {"mp4 h264/aac", "mp4", true, H264 + QStringList{"-c:a", "aac", "-ac", "2"}},
        {"mkv vp8/vorbis", "mkv", true, vp8 + QStringList{"-c:a", "libvorbis", "-ac", "2"}},
        {"webm vp9/opus", "webm", true, vp9 + QStringList{"-c:a", "libopus", "-ac", "2"}},
        {"mp3 mono", "mp3", false, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"flac", "flac", false, {"-c:a", "flac", "-ac", "2"}},
        {"wav", "wav", false, {"-c:a", "pcm_s16le", "-ac", "2"}},
        {"ogg vorbis", "ogg", false, {"-c:a", "libvorbis", "-ac", "2"}},
        {"m4a aac", "m4a", false, {"-c:a", "aac", "-ac", "2"}},
        {"mpg mpeg-2 ps", "mpg", true,
         mpeg2 + QStringList{"-c:a", "mp2", "-b:a", "128k", "-ac", "2"}},
        {"vob mpeg-2 ps/ac-3", "vob", true,
         mpeg2 + QStringList{"-c:a", "ac3", "-b:a", "128k", "-ac", "2"}},
    };
}

// A 5 s local file of the given extension: a 440 Hz tone, with a moving test picture for the
// video kinds.
QString local_fixture(const QString& ext) {
    const double s = 5.0;
    for (const LocalKind& kind : local_kinds()) {
        if (kind.ext != ext)
            continue;
        const QStringList inputs = kind.video ? picture(s) + tone(TONE_HZ, s) : tone(TONE_HZ, s);
        return test::ffmpeg_fixture(QStringLiteral("roads_local.") + ext, inputs + kind.codecs);
    }
    return {};
}

// A 10 s file of the four seek tones in the given audio format ("mp3" or "flac").
QString seek_fixture(const QString& format) {
    const QString expr =
        QStringLiteral("aevalsrc=exprs='0.25*if(lt(t,2.5),sin(2*PI*%1*t),if(lt(t,3.5),"
                       "sin(2*PI*%2*t),if(lt(t,7),sin(2*PI*%3*t),sin(2*PI*%4*t))))':s=48000:d=%5")
            .arg(SEEK_START_HZ)
            .arg(SEEK_PASSING_HZ)
            .arg(SEEK_MIDDLE_HZ)
            .arg(SEEK_END_HZ)
            .arg(SEEK_SECONDS);
    const QString codec = format == u"mp3" ? QStringLiteral("libmp3lame") : QStringLiteral("flac");
    return test::ffmpeg_fixture(QStringLiteral("roads_seek4.") + format,
                                lavfi(expr) + QStringList{"-ac", "2", "-c:a", codec});
}

// A 10 s 440 Hz MP3 (rates and volume).
QString long_mp3() {
    return test::ffmpeg_fixture(QStringLiteral("roads_long.mp3"),
                                tone(TONE_HZ, 10) + QStringList{"-c:a", "libmp3lame", "-ac", "2"});
}

// A 10 s MKV with a picture, two audio tracks (440 Hz and 1320 Hz, each with a title and a
// language) and one subtitle track.
QString tracks_fixture(const QDir& dir) {
    const QString srt = test::write_file(dir, QStringLiteral("tracks.srt"),
                                         "1\n00:00:00,500 --> 00:00:09,500\n字幕 subtitle\n");
    if (srt.isEmpty())
        return {};
    return test::ffmpeg_fixture(
        QStringLiteral("roads_tracks.mkv"),
        picture(10) + tone(TONE_HZ, 10) + tone(SECOND_TRACK_HZ, 10) +
            QStringList{"-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s"} +
            H264 +
            QStringList{"-c:a", "aac", "-ac", "2", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
                        "-metadata:s:a:0", "title=Main mix", "-metadata:s:a:1", "language=chi",
                        "-metadata:s:a:1", "title=导演评论", "-metadata:s:s:0", "language=chi",
                        "-metadata:s:s:0", "title=中文字幕"});
}

// A 60 s MPEG-TS at a constant multiplex rate, as an IPTV channel sends it.
constexpr double LIVE_SECONDS = 60.0;
constexpr int LIVE_MUXRATE = 1000000; // bits per second
QString live_ts_fixture() {
    return test::ffmpeg_fixture(QStringLiteral("roads_live.ts"),
                                picture(LIVE_SECONDS) + tone(TONE_HZ, LIVE_SECONDS) + H264 +
                                    QStringList{"-b:v", "500k", "-c:a", "aac", "-ac", "2",
                                                "-muxrate", QString::number(LIVE_MUXRATE), "-f",
                                                "mpegts"});
}

// A 6 s HLS media playlist of 2 s segments; the segments sit beside it in the fixture folder.
QString hls_fixture() {
    return test::ffmpeg_fixture(
        QStringLiteral("roads_hls.m3u8"),
        picture(6) + tone(TONE_HZ, 6) + H264 +
            QStringList{
                "-c:a", "aac", "-ac", "2", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                "-hls_playlist_type", "vod", "-hls_segment_filename",
                QDir(test::fixture_cache_dir()).filePath(QStringLiteral("roads_hls_%d.ts"))});
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The media plug-in that this process has loaded ("gstreamer", "ffmpeg"), from its mappings.
QString loaded_media_plugin() {
    const QByteArray maps = read_all(QStringLiteral("/proc/self/maps"));
    QStringList found;
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype at = line.indexOf("/multimedia/lib");
        if (at < 0)
            continue;
        QByteArray name = line.mid(at + int(sizeof("/multimedia/lib")) - 1);
        name.chop(int(sizeof("mediaplugin.so")) - 1);
        if (!found.contains(QString::fromUtf8(name)))
            found << QString::fromUtf8(name);
    }
    return found.join(u',');
}

QString state_text() {
    const QMediaPlayer* p = engine().player();
    return QStringLiteral("state %1, status %2, position %3 of %4, error \"%5\"")
        .arg(int(p->playbackState()))
        .arg(int(p->mediaStatus()))
        .arg(p->position())
        .arg(p->duration())
        .arg(p->errorString());
}

QString track_text(const QMediaMetaData& md) {
    return QStringLiteral("title \"%1\", language \"%2\", menu name \"%3\"")
        .arg(md.stringValue(QMediaMetaData::Title), md.stringValue(QMediaMetaData::Language),
             VideoView::_meta_name(md));
}

// The error child: opens the source named on the command line in the engine and reports, on
// standard output, "alive <ms>" every 50 ms from a GUI-thread timer, "open-call <ms>" (how long
// open_url held the GUI thread), "error <ms> <text>" and "max-gap <ms>" (the longest the GUI
// thread stood still between the opening and the error), then ends.
int error_child_main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The back end is chosen here, as in the program, and brought up before the clock starts:
    // what is timed is the stream's own opening.
    engine().player();
    const QUrl url = QUrl::fromEncoded(argv[2]);
    const qint64 start = steady_ms();
    qint64 last_tick = start;
    qint64 max_gap = 0;
    const auto note_gap = [&] {
        const qint64 now = steady_ms();
        max_gap = std::max(max_gap, now - last_tick);
        last_tick = now;
        return now;
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        std::printf("alive %lld\n", static_cast<long long>(note_gap() - start));
        std::fflush(stdout);
    });
    bool reported = false;
    QObject::connect(&engine(), &PlayerEngine::error_occurred, &app, [&](const QString& text) {
        if (reported)
            return;
        reported = true;
        const qint64 now = note_gap();
        QByteArray line = text.toUtf8();
        line.replace('\n', ' ');
        std::printf("error %lld %s\nmax-gap %lld\n", static_cast<long long>(now - start),
                    line.constData(), static_cast<long long>(max_gap));
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    QTimer::singleShot(0, &app, [&] {
        const qint64 before = steady_ms();
        engine().open_url(url);
        std::printf("open-call %lld\n", static_cast<long long>(steady_ms() - before));
        std::fflush(stdout);
    });
    tick.start(50);
    const int rc = app.exec();
    engine().stop();
    return rc;
}

} // namespace

class TestPlaybackRoads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void local_file_data();
    void local_file();
    void http_progressive_data();
    void http_progressive();
    void iptv_ts_over_http_data();
    void iptv_ts_over_http();
    void hls();
    void playback_rate_data();
    void playback_rate();
    void volume();
    void seek_data();
    void seek();
    void seek_to_the_end_after_a_change_of_rate();
    void errors_data();
    void errors();
    void reopen_keeps_place_and_tracks();
    // Last: with Qt 6.4's FFmpeg back end a chosen subtitle track ends the process, which would
    // leave the rows after it unplayed.
    void track_menus();

private:
    // Opens `url` the way the main window does (a video with the widget bound first).
    void open(const QUrl& url, bool video);
    // The checks of a playing item: playing past 1 s, the tone's band on the monitor, moving
    // pictures for a video, and a duration near `seconds` (0: none asked for).
    void expect_plays(const QUrl& url, bool video, double seconds);
    // The longest duration reported since the last open().
    qint64 reported_duration() const;
    QString sound_text(qint64 since_ms);
    // The failure text of a tone that was not heard: the tone, its band, what was heard instead
    // and the player's state.
    QString missing_tone(double hz, qint64 since_ms);

    test::PulseDaemon _pulse;
    test::MonitorCapture _capture;
    QTemporaryDir _dir;
    std::unique_ptr<QVideoWidget> _video;
    test::FrameCounter _frames;
    std::unique_ptr<test::GuiWatchdog> _watchdog;
    std::unique_ptr<QSignalSpy> _durations;
    qint64 _opened_at = 0;
};

void TestPlaybackRoads::initTestCase() {
    // A daemon of this test's own, so that no other test's sound reaches the capture, named
    // before the engine or the audio devices exist; the capture runs before the back end's own
    // connection to the daemon exists and ends after it.
    QVERIFY(_pulse.start());
    qputenv("PULSE_SERVER", _pulse.server().toUtf8());
    QVERIFY(_capture.start(_pulse.server()));
    QVERIFY(_dir.isValid());

    // The back end is chosen as the program chooses it: the engine comes first.
    engine();
    engine().player();
    const QString chosen = qEnvironmentVariable("QT_MEDIA_BACKEND");
    const QString loaded = loaded_media_plugin();
    qInfo().noquote() << "media back end:" << chosen << "- plug-in loaded:" << loaded;
    QCOMPARE(loaded, chosen);

    _video = std::make_unique<QVideoWidget>();
    _video->resize(320, 240);
    _video->show();
    QVERIFY(QTest::qWaitForWindowExposed(_video.get()));
    _watchdog = std::make_unique<test::GuiWatchdog>(GUI_HANG_MS);
}

void TestPlaybackRoads::init() {
    _watchdog->set_step(
        QStringLiteral("%1 %2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                    QString::fromLatin1(QTest::currentDataTag())));
}

void TestPlaybackRoads::cleanup() {
    engine().stop();
    engine().set_volume(100);
    engine().set_rate(1.0);
    _watchdog->set_step(QStringLiteral("between rows"));
}

void TestPlaybackRoads::cleanupTestCase() {
    _watchdog.reset();
    engine().stop();
    engine().bind_video_output(nullptr);
    _video.reset();
    _pulse.kill();
    _capture.stop();
}

void TestPlaybackRoads::open(const QUrl& url, bool video) {
    if (video)
        _frames.watch(_video.get());
    _durations = std::make_unique<QSignalSpy>(&engine(), &PlayerEngine::duration_changed);
    _opened_at = steady_ms();
    engine().open_url(url, video ? _video.get() : nullptr);
}

qint64 TestPlaybackRoads::reported_duration() const {
    qint64 longest = engine().duration();
    for (const QVariantList& args : *_durations)
        longest = std::max(longest, args.at(0).toLongLong());
    return longest;
}

QString TestPlaybackRoads::sound_text(qint64 since_ms) {
    // What the monitor carried since then: how many buffers, and the loud ones by band.
    int buffers = 0;
    std::map<int, int> loud;
    for (const LevelReport& r : _capture.reports()) {
        if (r.at_ms < since_ms)
            continue;
        ++buffers;
        if (r.level > SOUND_LEVEL)
            ++loud[r.band];
    }
    QStringList bands;
    for (const auto& [band, count] : loud)
        bands << QStringLiteral("band %1 x%2").arg(band).arg(count);
    return QStringLiteral("in the last %1 ms the monitor carried %2 buffers, loud ones: %3")
        .arg(steady_ms() - since_ms)
        .arg(buffers)
        .arg(bands.isEmpty() ? QStringLiteral("none") : bands.join(QStringLiteral(", ")));
}

QString TestPlaybackRoads::missing_tone(double hz, qint64 since_ms) {
    return QStringLiteral("no %1 Hz tone (band %2): ").arg(hz).arg(test::band_of_tone(hz)) +
           sound_text(since_ms) + QStringLiteral("; ") + state_text();
}

void TestPlaybackRoads::expect_plays(const QUrl& url, bool video, double seconds) {
    WAIT_VERIFY2(engine().source() == url && engine().playing() && engine().position() >= 1000,
                 qPrintable(state_text()), WAIT_MS);
    // Heard from now on, so that nothing of an earlier row counts.
    const qint64 mark = steady_ms();
    const int band = test::band_of_tone(TONE_HZ);
    WAIT_VERIFY2(_capture.sound_since(mark, band) != nullptr,
                 qPrintable(missing_tone(TONE_HZ, mark)), 3000);
    if (video)
        WAIT_VERIFY2(_frames.frames() >= 10,
                     qPrintable(QStringLiteral("frames %1; ").arg(_frames.frames()) + state_text()),
                     10000);
    if (seconds > 0) {
        const qint64 expected = qint64(seconds * 1000);
        WAIT_VERIFY2(
            std::abs(reported_duration() - expected) <= expected / 5,
            qPrintable(
                QStringLiteral("duration %1, expected %2").arg(reported_duration()).arg(expected)),
            5000);
    }
}

// ---- local files --------------------------------------------------------------------------

void TestPlaybackRoads::local_file_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("video");
    for (const LocalKind& kind : local_kinds())
        QTest::newRow(kind.row) << kind.ext << kind.video;
}

void TestPlaybackRoads::local_file() {
    QFETCH(QString, ext);
    QFETCH(bool, video);
    const QString path = local_fixture(ext);
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, video);
    expect_plays(url, video, 5.0);
    if (ext == u"mpg" || ext == u"vob")
        qInfo().noquote() << ext << "duration: back end" << engine().player()->duration()
                          << "ms, reported" << reported_duration() << "ms";
}

// ---- streams ------------------------------------------------------------------------------

void TestPlaybackRoads::http_progressive_data() {
    QTest::addColumn<bool>("faststart"); // the index (moov) before the media data
    QTest::addColumn<bool>("ranges");    // the server serves byte ranges
    QTest::newRow("index at the end, ranges served") << false << true;
    QTest::newRow("index first, no ranges") << true << false;
    QTest::newRow("index at the end, no ranges") << false << false;
}

void TestPlaybackRoads::http_progressive() {
    QFETCH(bool, faststart);
    QFETCH(bool, ranges);
    const QString path = faststart
                             ? test::ffmpeg_fixture(QStringLiteral("roads_faststart.mp4"),
                                                    {"-i", local_fixture(QStringLiteral("mp4")),
                                                     "-c", "copy", "-movflags", "+faststart"})
                             : local_fixture(QStringLiteral("mp4"));
    QVERIFY(!path.isEmpty());
    test::HttpTestServer server;
    test::HttpRoute file = test::HttpRoute::text(read_all(path), "video/mp4");
    file.serve_ranges = ranges;
    server.set_route("/media/clip.mp4", file);
    const QUrl url(server.url(QStringLiteral("/media/clip.mp4")));
    open(url, true);
    expect_plays(url, true, 5.0);
    QStringList asked;
    for (const test::LoggedRequest& r : server.requests())
        asked << QString::fromLatin1(r.has_header("Range") ? r.header("Range") : "whole");
    qInfo().noquote() << "requests:" << asked.join(QStringLiteral(", "));
}

void TestPlaybackRoads::iptv_ts_over_http_data() {
    QTest::addColumn<int>("framing");
    QTest::newRow("chunked") << int(test::HttpRoute::Framing::Chunked);
    QTest::newRow("no length") << int(test::HttpRoute::Framing::Close);
}

void TestPlaybackRoads::iptv_ts_over_http() {
    QFETCH(int, framing);
    const QString path = live_ts_fixture();
    QVERIFY(!path.isEmpty());
    test::HttpRoute live;
    live.body = read_all(path);
    live.content_type = "video/mp2t";
    live.framing = test::HttpRoute::Framing(framing);
    // Paced in real time: the multiplex rate of the stream.
    live.kib_per_second = double(live.body.size()) / LIVE_SECONDS / 1024.0;
    test::HttpTestServer server;
    server.set_route("/live/channel1.ts", live);
    const QUrl url(server.url(QStringLiteral("/live/channel1.ts")));
    open(url, true);
    expect_plays(url, true, 0);
}

void TestPlaybackRoads::hls() {
    const QString playlist = hls_fixture();
    QVERIFY(!playlist.isEmpty());
    test::HttpTestServer server;
    const QByteArray text = read_all(playlist);
    server.set_route("/hls/index.m3u8",
                     test::HttpRoute::text(text, "application/vnd.apple.mpegurl"));
    int segments = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray name = line.trimmed();
        if (name.isEmpty() || name.startsWith('#'))
            continue;
        const QByteArray body =
            read_all(QDir(test::fixture_cache_dir()).filePath(QString::fromUtf8(name)));
        QVERIFY2(!body.isEmpty(), name.constData());
        server.set_route("/hls/" + name, test::HttpRoute::text(body, "video/mp2t"));
        ++segments;
    }
    QVERIFY(segments >= 3);
    const QUrl url(server.url(QStringLiteral("/hls/index.m3u8")));
    open(url, true);
    expect_plays(url, true, 0);
}

// ---- menus, rate, volume ------------------------------------------------------------------

void TestPlaybackRoads::reopen_keeps_place_and_tracks() {
    const QString path = tracks_fixture(QDir(_dir.path()));
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, true);
    // The engine replaces its player at a reopening: it is asked for each time.
    WAIT_VERIFY2(engine().playing() && engine().position() >= 500 &&
                     engine().player()->audioTracks().size() == 2,
                 qPrintable(state_text()), WAIT_MS);
    engine().set_audio_track(1);
    const int second = test::band_of_tone(SECOND_TRACK_HZ);
    qint64 mark = steady_ms();
    WAIT_VERIFY2(_capture.sound_since(mark, second) != nullptr,
                 qPrintable(missing_tone(SECOND_TRACK_HZ, mark)), 5000);

    // Opened again: from where it was, with the second track still chosen and heard.
    const qint64 position = engine().position();
    engine().reopen();
    mark = steady_ms();
    WAIT_VERIFY2(engine().playing() && engine().position() >= position + 300,
                 qPrintable(state_text()), WAIT_MS);
    QVERIFY2(engine().position() < position + 4000,
             qPrintable(QStringLiteral("position %1 after a reopening at %2")
                            .arg(engine().position())
                            .arg(position)));
    WAIT_VERIFY2(engine().active_audio_track() == 1,
                 qPrintable(QString::number(engine().active_audio_track())), 5000);
    WAIT_VERIFY2(_capture.sound_since(mark + 500, second) != nullptr,
                 qPrintable(missing_tone(SECOND_TRACK_HZ, mark + 500)), 5000);
}

void TestPlaybackRoads::track_menus() {
    const QString path = tracks_fixture(QDir(_dir.path()));
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, true);
    WAIT_VERIFY2(engine().source() == url && engine().playing() && engine().position() >= 500,
                 qPrintable(state_text()), WAIT_MS);
    QMediaPlayer* player = engine().player();
    WAIT_VERIFY2(player->audioTracks().size() == 2 && player->subtitleTracks().size() == 1,
                 qPrintable(QStringLiteral("audio tracks %1, subtitle tracks %2")
                                .arg(player->audioTracks().size())
                                .arg(player->subtitleTracks().size())),
                 5000);
    for (const QMediaMetaData& md : engine().audio_tracks())
        qInfo().noquote() << "audio track:" << track_text(md);
    for (const QMediaMetaData& md : engine().subtitle_tracks())
        qInfo().noquote() << "subtitle track:" << track_text(md);
    // The menus name each track's title and, as its tags name it, its language.
    QCOMPARE(VideoView::_meta_name(engine().audio_tracks().at(0)),
             QStringLiteral("Main mix（English）"));
    QCOMPARE(VideoView::_meta_name(engine().audio_tracks().at(1)),
             QStringLiteral("导演评论（Chinese）"));
    QCOMPARE(VideoView::_meta_name(engine().subtitle_tracks().at(0)),
             QStringLiteral("中文字幕（Chinese）"));
    qInfo() << "active audio track" << engine().active_audio_track() << "active subtitle track"
            << player->activeSubtitleTrack();
    QCOMPARE(engine().active_audio_track(), 0);
    const int first = test::band_of_tone(TONE_HZ);
    WAIT_VERIFY2(_capture.sound_since(_opened_at, first) != nullptr,
                 qPrintable(missing_tone(TONE_HZ, _opened_at)), 3000);

    // The second audio track: its own tone is heard within a second, and the first one stops.
    qint64 mark = steady_ms();
    engine().set_audio_track(1);
    qInfo() << "set_audio_track took" << steady_ms() - mark << "ms";
    QCOMPARE(engine().active_audio_track(), 1);
    const int second = test::band_of_tone(SECOND_TRACK_HZ);
    WAIT_VERIFY2(_capture.sound_since(mark, second) != nullptr,
                 qPrintable(missing_tone(SECOND_TRACK_HZ, mark)), 3000);
    const qint64 heard = _capture.sound_since(mark, second)->at_ms - mark;
    qInfo() << "second track heard" << heard << "ms after the switch";
    QVERIFY2(heard <= 1000, qPrintable(QStringLiteral("heard %1 ms after the switch; ").arg(heard) +
                                       sound_text(mark)));
    const qint64 after = mark + heard + 300;
    QTest::qWait(int(std::max<qint64>(0, after + 700 - steady_ms())));
    QVERIFY2(_capture.sound_since(after, first) == nullptr,
             qPrintable(QStringLiteral("the first track still heard after the switch; ") +
                        sound_text(after)));
    qint64 position = engine().position();
    WAIT_VERIFY2(engine().playing() && engine().position() >= position + 500,
                 qPrintable(state_text()), 5000);

    // Embedded subtitles on, then off: playback goes on with the chosen audio track.
    engine().set_subtitle_track(0);
    WAIT_VERIFY2(player->activeSubtitleTrack() == 0,
                 qPrintable(QString::number(player->activeSubtitleTrack())), 5000);
    engine().set_subtitle_track(-1);
    WAIT_VERIFY2(player->activeSubtitleTrack() == -1,
                 qPrintable(QString::number(player->activeSubtitleTrack())), 5000);
    mark = steady_ms();
    position = engine().position();
    WAIT_VERIFY2(engine().playing() && engine().position() >= position + 500,
                 qPrintable(state_text()), 5000);
    WAIT_VERIFY2(_capture.sound_since(mark, second) != nullptr,
                 qPrintable(missing_tone(SECOND_TRACK_HZ, mark)), 3000);
    QCOMPARE(engine().active_audio_track(), 1);
    QCOMPARE(player->activeAudioTrack(), 1);
}

void TestPlaybackRoads::playback_rate_data() {
    QTest::addColumn<double>("rate");
    QTest::newRow("0.5") << 0.5;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2.0") << 2.0;
}

void TestPlaybackRoads::playback_rate() {
    QFETCH(double, rate);
    const QString path = long_mp3();
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, false);
    WAIT_VERIFY2(engine().source() == url && engine().playing() && engine().position() >= 300,
                 qPrintable(state_text()), WAIT_MS);
    engine().set_rate(rate);
    // A measured span of wall time after the change has settled.
    QTest::qWait(500);
    const qint64 t0 = steady_ms();
    const qint64 p0 = engine().position();
    QTest::qWait(2500);
    const qint64 t1 = steady_ms();
    const qint64 p1 = engine().position();
    const double measured = double(p1 - p0) / double(t1 - t0);
    qInfo().noquote() << QStringLiteral("rate %1: position moved %2 ms in %3 ms (%4x)")
                             .arg(rate)
                             .arg(p1 - p0)
                             .arg(t1 - t0)
                             .arg(measured, 0, 'f', 2);
    QVERIFY2(std::abs(measured / rate - 1.0) <= 0.35,
             qPrintable(QStringLiteral("moved at %1x; ").arg(measured) + state_text()));
    // Heard through the span, to its last second.
    WAIT_VERIFY2(_capture.sound_since(t1 - 1000) != nullptr,
                 qPrintable(sound_text(t0) + QStringLiteral("; ") + state_text()), 1000);
}

void TestPlaybackRoads::volume() {
    const QString path = long_mp3();
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, false);
    WAIT_VERIFY2(engine().source() == url && engine().playing() && engine().position() >= 300,
                 qPrintable(state_text()), WAIT_MS);
    WAIT_VERIFY2(_capture.sound_since(_opened_at) != nullptr, qPrintable(sound_text(_opened_at)),
                 3000);

    engine().set_volume(0);
    const qint64 muted = steady_ms();
    QTest::qWait(1500);
    int reports = 0;
    const LevelReport top = _capture.loudest_between(muted + 300, steady_ms(), &reports);
    QVERIFY2(reports > 0, "the capture reported nothing while muted");
    QVERIFY2(top.level < SOUND_LEVEL,
             qPrintable(QStringLiteral("level %1 in band %2, %3 ms after volume 0")
                            .arg(top.level)
                            .arg(top.band)
                            .arg(top.at_ms - muted)));
    QVERIFY2(engine().playing(), qPrintable(state_text()));

    engine().set_volume(100);
    const qint64 loud = steady_ms();
    WAIT_VERIFY2(_capture.sound_since(loud) != nullptr,
                 qPrintable(sound_text(loud) + QStringLiteral("; ") + state_text()), 2000);
}

// ---- seeks --------------------------------------------------------------------------------

void TestPlaybackRoads::seek_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("percent");
    // How far playback has gone when the seek is made. Right after the start (300 ms in) the back
    // end drops a seek now and then, and the engine asks again; from about half a second on it
    // takes it at once (a person's click comes later still). The re-asks are printed.
    QTest::addColumn<int>("after_ms");
    for (const char* format : {"mp3", "flac"}) {
        for (const int percent : {80, 50}) {
            for (const int after : {300, 800})
                QTest::addRow("%s to %d %%, %d ms in", format, percent, after)
                    << QString::fromLatin1(format) << percent << after;
        }
    }
}

void TestPlaybackRoads::seek() {
    QFETCH(QString, format);
    QFETCH(int, percent);
    QFETCH(int, after_ms);
    const QString path = seek_fixture(format);
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);
    open(url, false);
    WAIT_VERIFY2(engine().source() == url && engine().playing() &&
                     engine().position() >= after_ms && engine().duration() > 0,
                 qPrintable(state_text()), WAIT_MS);
    // Still in the first tone, well before the passing one.
    QVERIFY2(engine().position() < SEEK_PASSING_AT_MS - 500, qPrintable(state_text()));
    QSignalSpy status(&engine(), &PlayerEngine::media_changed);
    const qint64 target = engine().duration() * percent / 100;
    const double sought_hz = target >= 7000 ? SEEK_END_HZ : SEEK_MIDDLE_HZ;
    const int band = test::band_of_tone(sought_hz);
    const int start_band = test::band_of_tone(SEEK_START_HZ);
    const qint64 seek_at = steady_ms();
    engine().seek(target);

    // The next thing heard after the first tone is the sought tone; without the seek it would be
    // the passing one.
    WAIT_VERIFY2(
        _capture.other_sound_since(seek_at, start_band) != nullptr,
        qPrintable(
            QStringLiteral("after the seek to %1 ms, nothing but the first tone; ").arg(target) +
            sound_text(seek_at)),
        5000);
    const LevelReport next = *_capture.other_sound_since(seek_at, start_band);
    QVERIFY2(std::abs(next.band - band) <= 1,
             qPrintable(QStringLiteral("after the seek to %1 ms, band %2 was heard first (the "
                                       "passing tone is band %3); ")
                            .arg(target)
                            .arg(next.band)
                            .arg(test::band_of_tone(SEEK_PASSING_HZ)) +
                        missing_tone(sought_hz, seek_at)));
    // How soon, and how often the engine had to ask again, is printed; bench_seek holds the time.
    qInfo() << "sought part heard" << next.at_ms - seek_at << "ms after the seek; asked again"
            << engine().seek_retries() << "times";
    // The position moves on from the target, the tone is still heard a second later, and the
    // item ends.
    WAIT_VERIFY2(engine().position() >= target + 500, qPrintable(state_text()), 5000);
    WAIT_VERIFY2(_capture.sound_since(seek_at + 1000, band) != nullptr,
                 qPrintable(missing_tone(sought_hz, seek_at + 1000)), 3000);
    const auto ended = [&status] {
        return status.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)});
    };
    WAIT_VERIFY2(ended(), qPrintable(state_text()), int(SEEK_SECONDS * 1000) + 10000);
}

void TestPlaybackRoads::seek_to_the_end_after_a_change_of_rate() {
    // The speed changed, then a seek close to the end: the item ends there (the guard against
    // the back end's false end after a track switch once took this end for one and played on
    // from where the item had been).
    const QUrl url = QUrl::fromLocalFile(long_mp3());
    open(url, false);
    WAIT_VERIFY2(engine().source() == url && engine().playing() && engine().position() >= 1000 &&
                     engine().duration() > 0,
                 qPrintable(state_text()), WAIT_MS);
    engine().set_rate(1.5);
    QTest::qWait(1000);
    QSignalSpy status(&engine(), &PlayerEngine::media_changed);
    const qint64 target = engine().duration() - 1200;
    engine().seek(target);
    const auto ended = [&status] {
        return status.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)});
    };
    WAIT_VERIFY2(ended(), qPrintable(state_text()), 10000);
    QTest::qWait(500);
    QVERIFY2(!engine().playing() || engine().position() >= target,
             qPrintable(QStringLiteral("playing on at %1 after the end").arg(engine().position())));
}

// ---- errors -------------------------------------------------------------------------------

void TestPlaybackRoads::errors_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("broken local file") << "broken";
    QTest::newRow("port refuses connections") << "refused";
    QTest::newRow("server never answers") << "silent";
}

void TestPlaybackRoads::errors() {
    QFETCH(QString, kind);
    std::unique_ptr<test::TcpTestListener> listener;
    QUrl url;
    if (kind == u"broken") {
        QByteArray noise(256 * 1024, Qt::Uninitialized);
        QRandomGenerator random(25);
        for (char& c : noise)
            c = char(random.bounded(256));
        const QString path =
            test::write_file(QDir(_dir.path()), QStringLiteral("broken.mp4"), noise);
        QVERIFY(!path.isEmpty());
        url = QUrl::fromLocalFile(path);
    } else {
        listener = std::make_unique<test::TcpTestListener>(kind == u"refused"
                                                               ? test::TcpTestListener::Mode::Refuse
                                                               : test::TcpTestListener::Mode::Hold);
        url = QUrl(listener->url() + QStringLiteral("live/channel1.ts"));
    }

    // The child chooses the back end this process runs (the engine has put it in the
    // environment when it chose the default); its leak check at exit is left out, as this row
    // only awaits the error.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ERROR_CHILD_FLAG), QString::fromUtf8(url.toEncoded())});
    QVERIFY(child.waitForStarted());

    // Read until the child ends; once it has reported the error it has 10 s to do so.
    const qint64 started = steady_ms();
    qint64 last_alive = -1;
    qint64 open_call = -1;
    qint64 error_at = -1;
    qint64 max_gap = -1;
    QString message;
    const auto read_lines = [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const QByteArray word = line.left(line.indexOf(' '));
            const QByteArray rest = line.mid(word.size() + 1);
            if (word == "alive") {
                last_alive = steady_ms();
            } else if (word == "open-call") {
                open_call = rest.toLongLong();
            } else if (word == "error") {
                error_at = rest.left(rest.indexOf(' ')).toLongLong();
                message = QString::fromUtf8(rest.mid(rest.indexOf(' ') + 1));
            } else if (word == "max-gap") {
                max_gap = rest.toLongLong();
            }
        }
    };
    QDeadlineTimer deadline(ERROR_WAIT_MS);
    bool ending = false;
    while (child.state() == QProcess::Running && !deadline.hasExpired()) {
        QTest::qWait(50); // this thread's own timers and the watchdog's beat go on
        read_lines();
        if (max_gap >= 0 && !ending) {
            ending = true;
            deadline = QDeadlineTimer(10000);
        }
    }
    read_lines();
    const bool hung = child.state() == QProcess::Running;
    if (hung) {
        child.kill();
        child.waitForFinished();
    }
    const QString open_text = open_call < 0 ? QStringLiteral("open_url had not returned")
                                            : QStringLiteral("open_url took %1 ms").arg(open_call);
    const QString blocked =
        last_alive < 0 ? QStringLiteral("the GUI thread never ticked after the opening")
                       : QStringLiteral("the GUI thread has been blocked for the last %1 ms")
                             .arg(steady_ms() - last_alive);
    QVERIFY2(!hung || max_gap >= 0, qPrintable(QStringLiteral("no error after %1 ms, and %2 (%3)")
                                                   .arg(steady_ms() - started)
                                                   .arg(blocked, open_text)));
    if (hung)
        qWarning() << "the child did not end within 10 s after the error";
    QVERIFY2(max_gap >= 0, qPrintable(QStringLiteral("the child ended without an error (exit "
                                                     "status %1, code %2)")
                                          .arg(int(child.exitStatus()))
                                          .arg(child.exitCode())));
    qInfo().noquote() << QStringLiteral("error after %1 ms: \"%2\"; open_url took %3 ms; the GUI "
                                        "thread stood still for at most %4 ms")
                             .arg(error_at)
                             .arg(message)
                             .arg(open_call)
                             .arg(max_gap);
    if (kind == u"silent")
        QVERIFY2(listener->accepted() > 0, "the back end never connected");
    QVERIFY2(max_gap <= GUI_GAP_LIMIT_MS,
             qPrintable(QStringLiteral("the GUI thread was blocked for %1 ms while the error was "
                                       "awaited (%2)")
                            .arg(max_gap)
                            .arg(open_text)));
}

int main(int argc, char** argv) {
    if (test::is_monitor_capture_child(argc, argv))
        return test::monitor_capture_main(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == ERROR_CHILD_FLAG)
        return error_child_main(argc, argv);
    QApplication app(argc, argv);
    TestPlaybackRoads test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_playback_roads.moc"
