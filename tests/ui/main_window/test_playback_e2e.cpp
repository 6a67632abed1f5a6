// Playback through the real main window on the real back end, with generated media and a
// private PulseAudio daemon: sound is checked with the project's own loopback capture of the
// daemon's null sink (in a child process), pictures with the video widget's sink, and the
// player's own spectrum feed records the same monitor, as the LED meter does. An audio item that
// ends hands over to a video that plays; an item seeked to 40 % or 80 % is heard there next, goes
// on with sound and reaches its end, and the next item starts; a seeked item plays again, with
// sound and picture, by repeat-one and by the play button after its end; a drop on the video
// surface opens the file; and quitting while the audio server has stopped answering ends at once
// (in a child process).

#include "core/playback/player_engine.h"
#include "core/playback/spectrum_feed.h"
#include "support/media_fixtures.h"
#include "support/monitor_capture.h"
#include "support/pulse_daemon.h"
#include "ui/main_window/main_window.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qorvel;

using test::SOUND_LEVEL;

namespace {

constexpr int WAIT_MS = 30000;
constexpr char QUIT_CHILD_FLAG[] = "--quit-with-silent-server";
// The seek fixtures tell where the output is by what is heard: SEEK_START_HZ for their first
// 4 s, SEEK_PASSING_HZ up to 5 s, SEEK_MIDDLE_HZ up to 8 s and SEEK_END_HZ up to their end at
// 12 s. A seek made in the first tone is heard as the sought tone next; playing on without it is
// heard as the passing tone. The first tone lasts long enough for a seek that the back end
// dropped to be asked again (the engine does so after a second) before the passing tone.
constexpr double SEEK_START_HZ = 330.0;
constexpr double SEEK_PASSING_HZ = 660.0;
constexpr double SEEK_MIDDLE_HZ = 1320.0;
constexpr double SEEK_END_HZ = 2640.0;
constexpr qint64 SEEK_PASSING_AT_MS = 4000;
constexpr qint64 SEEK_MIDDLE_AT_MS = 5000;
constexpr qint64 SEEK_END_AT_MS = 8000;
constexpr int SEEK_FIXTURE_SECONDS = 12;
// Where the seek rows click the seek bar.
constexpr qint64 SEEK_CLICK_AT_MS = 800;
QString seek_tones() {
    return QStringLiteral("aevalsrc=exprs='0.25*if(lt(t,%5),sin(2*PI*%1*t),if(lt(t,%6),"
                          "sin(2*PI*%2*t),if(lt(t,%7),sin(2*PI*%3*t),sin(2*PI*%4*t))))':"
                          "s=48000:d=%8")
        .arg(SEEK_START_HZ)
        .arg(SEEK_PASSING_HZ)
        .arg(SEEK_MIDDLE_HZ)
        .arg(SEEK_END_HZ)
        .arg(double(SEEK_PASSING_AT_MS) / 1000.0)
        .arg(double(SEEK_MIDDLE_AT_MS) / 1000.0)
        .arg(double(SEEK_END_AT_MS) / 1000.0)
        .arg(SEEK_FIXTURE_SECONDS);
}

MediaEntry entry_of(const QString& path, bool video) {
    return MediaEntry{.path = path, .name = QFileInfo(path).fileName(), .is_video = video};
}

// Counts the valid frames that the video widget's sink shows.
class FrameCounter : public QObject {
public:
    void watch(QVideoWidget* video) {
        QVideoSink* sink = video->videoSink();
        if (sink != _sink) {
            _sink = sink;
            connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
                if (f.isValid())
                    ++frames;
            });
        }
        frames = 0;
    }
    int frames = 0;

private:
    QVideoSink* _sink = nullptr;
};

bool playing_from(const QString& path, qint64 min_position) {
    return engine().source().toLocalFile() == path && engine().playing() &&
           engine().position() >= min_position;
}

// The window's child surfaces that are no widget's window (the video picture is one).
QList<QWindow*> child_surfaces(const QWidget& top) {
    QList<QWindow*> found;
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->inherits("QWidgetWindow"))
            continue;
        for (QWindow* p = w->parent(); p; p = p->parent()) {
            if (p == top.windowHandle()) {
                found << w;
                break;
            }
        }
    }
    return found;
}

// The child of quit_with_a_silent_audio_server: the window with the spectrum feed on (as the
// meter switches it on), says "capturing" once the feed has levels, then waits until the parent
// has frozen the audio server and the capture run has ended by the stall rule, and closes the
// window a moment later, while the capture thread waits inside a new connection to the server.
int quit_child_main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    window.show();
    spectrum_feed().activate(true);
    QTimer poll;
    bool captured = false;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!captured && spectrum_feed().ready()) {
            captured = true;
            std::printf("capturing\n");
            std::fflush(stdout);
        } else if (captured && !spectrum_feed().ready()) {
            poll.stop();
            QTimer::singleShot(1500, &window, [&] {
                std::printf("closing\n");
                std::fflush(stdout);
                window.close();
            });
        }
    });
    poll.start(20);
    return app.exec();
}

} // namespace

class TestPlaybackE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void audio_end_hands_over_to_a_playing_video();
    void seek_plays_on_to_the_next_item_data();
    void seek_plays_on_to_the_next_item();
    void replay_after_seek_data();
    void replay_after_seek();
    void drop_on_the_video_surface_opens_the_file();
    void quit_with_a_silent_audio_server();

private:
    void make_window();

    test::PulseDaemon _pulse;
    QTemporaryDir _dir;
    QString _video;
    QString _short;
    std::unique_ptr<MainWindow> _win;
    FrameCounter _frames;
    // The loudest band that the capture child reported last (0 before any report).
    double loudest();
    // How many of the capture child's reports taken over the next `ms` carried sound.
    struct Share {
        int reports = 0;
        int loud = 0;
    };
    Share loud_share(int ms);
    QHash<QString, QString> _seekable; // media of the seek test by kind

    // The loopback capture of the daemon's null sink (a child process), on for the whole run: it
    // starts before the back end's own connection to the daemon exists and ends after that daemon
    // is gone, so the back end never sees the monitor source change.
    test::MonitorCapture _capture;
};

void TestPlaybackE2e::initTestCase() {
    // A daemon of this test's own, so that no other test's sound reaches the capture; chosen
    // before the engine or the audio devices exist.
    QVERIFY(_pulse.start());
    qputenv("PULSE_SERVER", _pulse.server().toUtf8());
    QVERIFY(_dir.isValid());
    _video = test::fixture_h264_aac_mp4();
    _short = test::ffmpeg_fixture(QStringLiteral("pe_short.wav"),
                                  {"-f", "lavfi", "-i", "sine=frequency=550:duration=0.8"});
    QVERIFY(!_video.isEmpty() && !_short.isEmpty());
    // The seek tones in each kind the seek test plays.
    const QStringList tones{"-f", "lavfi", "-i", seek_tones(), "-ac", "2"};
    _seekable[QStringLiteral("mp3")] = test::ffmpeg_fixture(QStringLiteral("pe_seek12.mp3"), tones);
    _seekable[QStringLiteral("flac")] =
        test::ffmpeg_fixture(QStringLiteral("pe_seek12.flac"), tones);
    _seekable[QStringLiteral("wav")] = test::ffmpeg_fixture(QStringLiteral("pe_seek12.wav"), tones);
    _seekable[QStringLiteral("mp4")] = test::ffmpeg_fixture(
        QStringLiteral("pe_seek12.mp4"),
        QStringList{
            "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(SEEK_FIXTURE_SECONDS)} +
            tones +
            QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    for (const QString& path : std::as_const(_seekable))
        QVERIFY(!path.isEmpty());
    QVERIFY(_capture.start(_pulse.server()));
}

void TestPlaybackE2e::cleanupTestCase() {
    engine().stop();
    _pulse.kill();
    _capture.stop();
}

double TestPlaybackE2e::loudest() {
    return _capture.loudest();
}

TestPlaybackE2e::Share TestPlaybackE2e::loud_share(int ms) {
    // The window is set by when the child took its reports, not by when they are read here: on a
    // loaded machine reading a backlog of the pipe can take longer than the window itself.
    const qint64 since = test::steady_ms();
    const qint64 until = since + ms;
    const auto complete = [&] {
        const auto& reports = _capture.reports();
        return !reports.empty() && reports.back().at_ms >= until;
    };
    QTest::qWaitFor(complete, ms + WAIT_MS);
    Share share;
    for (const test::LevelReport& r : _capture.reports()) {
        if (r.at_ms < since || r.at_ms >= until)
            continue;
        ++share.reports;
        if (r.level > SOUND_LEVEL)
            ++share.loud;
    }
    return share;
}

void TestPlaybackE2e::cleanup() {
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
}

void TestPlaybackE2e::make_window() {
    // The LED meter's feed records the output's monitor all along, as in the player.
    spectrum_feed().activate(true);
    _win = std::make_unique<MainWindow>();
    _win->warn = [](const QString& title, const QString& text) {
        QFAIL(qPrintable(title + u'|' + text));
    };
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    QTRY_VERIFY(_win->player_area->video_view->video != nullptr); // playback is up
}

void TestPlaybackE2e::audio_end_hands_over_to_a_playing_video() {
    make_window();
    const QList<MediaEntry> list{entry_of(_short, false), entry_of(_video, true)};
    _win->playlist->set_entries(list);
    for (int round = 0; round < 4; ++round) {
        _win->play_entry(list.front());
        QTRY_VERIFY_WITH_TIMEOUT(playing_from(_short, 0), WAIT_MS);
        _frames.watch(_win->player_area->video_view->video);
        QTRY_VERIFY2_WITH_TIMEOUT(playing_from(_video, 500) && _frames.frames >= 10,
                                  qPrintable(QStringLiteral("round %1: frames %2, position %3")
                                                 .arg(round)
                                                 .arg(_frames.frames)
                                                 .arg(engine().position())),
                                  WAIT_MS);
    }
}

void TestPlaybackE2e::seek_plays_on_to_the_next_item_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("at"); // share of the duration
    for (const char* kind : {"mp3", "flac", "wav", "mp4"}) {
        for (const double at : {0.8, 0.5})
            QTest::addRow("%s to %d %%", kind, int(at * 100)) << QString::fromLatin1(kind) << at;
    }
}

void TestPlaybackE2e::seek_plays_on_to_the_next_item() {
    QFETCH(QString, kind);
    QFETCH(double, at);
    make_window();
    const bool video = kind == QStringLiteral("mp4");
    const MediaEntry item = entry_of(_seekable.value(kind), video);
    const MediaEntry next = entry_of(_short, false);
    _win->playlist->set_entries({item, next});
    _win->player_area->video_view->bar->set_loop_mode(LOOP_LIST);
    _win->_on_loop_changed(LOOP_LIST);
    _win->play_entry(item);
    // The click comes once the first tone plays, clear of the first half second (in which the
    // back end drops a seek now and then: the engine asks again a second later, by which time the
    // passing tone would be heard first).
    QTRY_VERIFY2_WITH_TIMEOUT(playing_from(item.path, SEEK_CLICK_AT_MS) &&
                                  engine().duration() > 0 &&
                                  engine().position() < SEEK_PASSING_AT_MS - 500,
                              qPrintable(QStringLiteral("position %1 of %2 before the seek")
                                             .arg(engine().position())
                                             .arg(engine().duration())),
                              WAIT_MS);

    // A click on the seek bar: the sought part is heard next ...
    const qint64 target = qint64(double(engine().duration()) * at);
    const double sought_hz = target >= SEEK_END_AT_MS ? SEEK_END_HZ : SEEK_MIDDLE_HZ;
    const int start_band = test::band_of_tone(SEEK_START_HZ);
    QElapsedTimer since_seek;
    since_seek.start();
    const qint64 seek_at = test::steady_ms();
    engine().seek(target);
    QVERIFY2(
        QTest::qWaitFor([&] { return _capture.other_sound_since(seek_at, start_band); }, WAIT_MS),
        "nothing but the first tone after the seek");
    const test::LevelReport heard_next = *_capture.other_sound_since(seek_at, start_band);
    QVERIFY2(std::abs(heard_next.band - test::band_of_tone(sought_hz)) <= 1,
             qPrintable(QStringLiteral("band %1 heard first after the seek to %2 ms; the sought "
                                       "tone is band %3, the passing one band %4")
                            .arg(heard_next.band)
                            .arg(target)
                            .arg(test::band_of_tone(sought_hz))
                            .arg(test::band_of_tone(SEEK_PASSING_HZ))));
    // ... and playback goes on from the target ...
    QTRY_VERIFY2_WITH_TIMEOUT(
        engine().position() > target + 500,
        qPrintable(
            QStringLiteral("position %1, seeked to %2").arg(engine().position()).arg(target)),
        WAIT_MS);
    // ... with its sound on the output (how soon it came back goes to the log; the benchmarks
    // hold the time).
    const qint64 moved_ms = since_seek.elapsed();
    const Share share = loud_share(500);
    const QString heard =
        QStringLiteral("sound in %1 of %2 reports").arg(share.loud).arg(share.reports);
    qInfo().noquote() << QStringLiteral("heard %1 ms and moved on %2 ms after the seek, asked "
                                        "again %3 times; %4")
                             .arg(heard_next.at_ms - seek_at)
                             .arg(moved_ms)
                             .arg(engine().seek_retries())
                             .arg(heard);
    QVERIFY2(share.reports > 0 && 4 * share.loud >= 3 * share.reports,
             qPrintable(QStringLiteral("%1 after the seek, position %2 of %3")
                            .arg(heard)
                            .arg(engine().position())
                            .arg(engine().duration())));
    // ... to the end, where the next item starts.
    QTRY_VERIFY2_WITH_TIMEOUT(playing_from(next.path, 0),
                              qPrintable(QStringLiteral("position %1 of %2, state %3")
                                             .arg(engine().position())
                                             .arg(engine().duration())
                                             .arg(int(engine().player()->playbackState()))),
                              WAIT_MS);
}

void TestPlaybackE2e::replay_after_seek_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("repeat_one"); // else the play button after the end
    QTest::newRow("mp3, repeat one") << false << true;
    QTest::newRow("mp3, play after the end") << false << false;
    QTest::newRow("video, repeat one") << true << true;
    QTest::newRow("video, play after the end") << true << false;
}

void TestPlaybackE2e::replay_after_seek() {
    QFETCH(bool, video);
    QFETCH(bool, repeat_one);
    make_window();
    const MediaEntry item = entry_of(video ? _video : test::fixture_mp3(), video);
    _win->playlist->set_entries({item});
    const int mode = repeat_one ? LOOP_ONE : LOOP_OFF;
    _win->player_area->video_view->bar->set_loop_mode(mode);
    _win->_on_loop_changed(mode);

    // Played, a click on the seek bar, then the end of the item.
    QSignalSpy status(&engine(), &PlayerEngine::media_changed);
    const auto ended = [&status] {
        return status.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)});
    };
    _win->play_entry(item);
    QTRY_VERIFY_WITH_TIMEOUT(playing_from(item.path, 300), WAIT_MS);
    status.clear();
    engine().seek(engine().duration() / 2);
    const bool has_ended = QTest::qWaitFor(ended, 8000);
    QVERIFY2(has_ended, qPrintable(QStringLiteral("position %1 of %2, state %3")
                                       .arg(engine().position())
                                       .arg(engine().duration())
                                       .arg(int(engine().player()->playbackState()))));
    _frames.watch(_win->player_area->video_view->video);
    if (!repeat_one) {
        QTRY_COMPARE(engine().player()->playbackState(), QMediaPlayer::StoppedState);
        _win->_toggle_play();
    }
    // Played again from the start for a second: the position moves ...
    QTRY_VERIFY2_WITH_TIMEOUT(playing_from(item.path, 1000),
                              qPrintable(QStringLiteral("position %1").arg(engine().position())),
                              WAIT_MS);
    // ... the null sink carries the tone now (the levels of its last buffer) ...
    QTRY_VERIFY2_WITH_TIMEOUT(
        loudest() > SOUND_LEVEL,
        qPrintable(
            QStringLiteral("loudest band %1, position %2").arg(loudest()).arg(engine().position())),
        5000);
    // ... and a video shows new frames.
    if (video)
        QVERIFY2(_frames.frames >= 10, qPrintable(QString::number(_frames.frames)));
}

void TestPlaybackE2e::drop_on_the_video_surface_opens_the_file() {
    make_window();
    const QString first = _dir.filePath(QStringLiteral("first.mp4"));
    const QString dropped = _dir.filePath(QStringLiteral("dropped.mp4"));
    QVERIFY(QFile::copy(_video, first) && QFile::copy(_video, dropped));
    _win->playlist->set_entries({entry_of(first, true)});
    _win->play_entry(entry_of(first, true));
    QTRY_VERIFY_WITH_TIMEOUT(playing_from(first, 300), WAIT_MS);
    QVERIFY(_win->player_area->video_view->video->isVisible());

    const QList<QWindow*> surfaces = child_surfaces(*_win);
    QVERIFY(!surfaces.isEmpty());
    for (QWindow* surface : surfaces) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        // What the platform sends to the window under the pointer.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QGuiApplication::sendEvent(surface, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(surface, &drop);
    }
    QCOMPARE(_win->playlist->entries().size(), 2);
    QVERIFY(_win->current_entry());
    QCOMPARE(_win->current_entry()->path, dropped);
    QTRY_VERIFY_WITH_TIMEOUT(playing_from(dropped, 300), WAIT_MS);
}

void TestPlaybackE2e::quit_with_a_silent_audio_server() {
    test::PulseDaemon server;
    QVERIFY(server.start());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server.server());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // The leak check at exit is left out here: this test times the exit itself.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QUIT_CHILD_FLAG)});
    QVERIFY(child.waitForStarted());
    const auto wait_line = [&child](const QByteArray& line) {
        QDeadlineTimer deadline(WAIT_MS);
        while (!deadline.hasExpired() && child.state() == QProcess::Running) {
            if (child.canReadLine())
                return child.readLine().trimmed() == line;
            child.waitForReadyRead(50);
        }
        return false;
    };
    QVERIFY(wait_line("capturing"));
    server.freeze(); // the server stops answering; its socket still takes connections
    QVERIFY(wait_line("closing"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.waitForFinished(3 * WAIT_MS));
    const qint64 quit_ms = clock.elapsed();
    qInfo() << "quit took" << quit_ms << "ms";
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // A quit that waited for the capture thread would wait on the frozen server; the feed's own
    // wait is a fraction of a second, and the bound leaves room for a busy machine.
    QVERIFY2(quit_ms < WAIT_MS, qPrintable(QString::number(quit_ms)));
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == QUIT_CHILD_FLAG)
        return quit_child_main(argc, argv);
    if (test::is_monitor_capture_child(argc, argv))
        return test::monitor_capture_main(argc, argv);
    QApplication app(argc, argv);
    TestPlaybackE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_playback_e2e.moc"
