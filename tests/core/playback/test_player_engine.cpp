/*
 * Runs PlayerEngine on media fixtures and on a real QMediaPlayer, checking clamping, late creation
 * of the player, end of media, errors, changes of source, track choice and video output. Playback
 * is asynchronous, so a test starts something, waits with a QTRY macro for a state or position to
 * be reached, and only then acts again or compares. Signal spies are attached just before the
 * stretch whose signals matter, so their counts exclude what came earlier. The playback tests
 * build their own engine, so no volume, rate or source carries over between them; the last test
 * looks at the shared one.
 */
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QSignalSpy>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtTest>

using namespace qorvel;

namespace {
// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so a
// passing run does not pay for it.
constexpr int PLAY_TIMEOUT_MS = 30000; // generous: sanitizers and a loaded machine

// A small video with two sound tracks, tones of 440 Hz ("A") and 880 Hz ("B"), `seconds` long.
QString two_track_clip(int seconds) {
    // The length is part of the file name, so the 2 s and 4 s clips asked for below are kept as
    // different files.
    return test::fixture_two_audio_tracks(QStringLiteral("engine_two_tracks_%1s.mp4").arg(seconds),
                                          QStringLiteral("160x120"), seconds, 440, 880,
                                          QStringLiteral("A"), QStringLiteral("B"));
}
} // namespace

// Qt Test runs the private slots as tests in the order declared; a slot ending in _data is not a
// test itself but supplies the rows for the slot of the same name.
class TestPlayerEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void volume_clamps_data();
    void volume_clamps();
    void rate_clamps();
    void queries_leave_the_back_end_unmade();
    void volume_set_early_reaches_the_audio_output();
    void plays_to_end_and_restarts();
    void pause_resumes_where_it_stopped();
    void seek_clamps_below_zero();
    void missing_file_reports_one_error();
    void players_let_go_of_are_destroyed();
    void changes_wait_for_the_video_being_left_data();
    void changes_wait_for_the_video_being_left();
    void replay_keeps_tracks_and_rate();
    void paused_track_switch_then_jump_data();
    void paused_track_switch_then_jump();
    void events_queued_before_a_change_stay_with_the_old_source();
    void wants_duration_probe_data();
    void wants_duration_probe();
    void probe_result_applies();
    void bind_video_output();
    void process_wide_engine();
};

void TestPlayerEngine::volume_clamps_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("expected");
    QTest::newRow("above 100") << 150.0 << 100.0;
    QTest::newRow("below 0") << -3.0 << 0.0;
    QTest::newRow("inside") << 37.0 << 37.0;
    QTest::newRow("full") << 100.0 << 100.0;
}

void TestPlayerEngine::volume_clamps() {
    QFETCH(double, percent);
    QFETCH(double, expected);
    PlayerEngine e;
    QCOMPARE(e.volume(), 100.0); // full volume from the start
    e.set_volume(percent);
    // The audio output holds its volume as a float from 0 to 1, so a percentage that passes
    // through it can come back a little off; hence a tolerance instead of an exact comparison.
    QVERIFY2(qAbs(e.volume() - expected) < 0.01, qPrintable(QString::number(e.volume())));
}

// The lower bound is 0.25 and also catches negative rates, so -2.0 does not ask for backward
// playback. Setting 8.0 in between makes the second 0.25 a fresh result, not one left over from
// the first call.
void TestPlayerEngine::rate_clamps() {
    PlayerEngine e;
    e.set_rate(0.1);
    QCOMPARE(e.player()->playbackRate(), 0.25);
    e.set_rate(8.0);
    QCOMPARE(e.player()->playbackRate(), 8.0);
    e.set_rate(-2.0);
    QCOMPARE(e.player()->playbackRate(), 0.25);
}

// Asking for the player creates it, so nothing before the has_backend check may call player(). The
// queries and stop() have to answer from the engine's own state.
void TestPlayerEngine::queries_leave_the_back_end_unmade() {
    PlayerEngine e;
    QCOMPARE(e.position(), qint64(0));
    QCOMPARE(e.duration(), qint64(0));
    QVERIFY(!e.playing());
    QVERIFY(e.source().isEmpty());
    QCOMPARE(e.volume(), 100.0);
    e.stop();
    QCOMPARE(e.frame_sink(), nullptr);
    QVERIFY(!e.has_backend());

    // The first operation that needs the player brings it up, with what a fresh player answers.
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);
    const QString clip = test::fixture_h264_aac_mp4();
    QVERIFY(!clip.isEmpty());
    e.open_url(QUrl::fromLocalFile(clip));
    QVERIFY(e.has_backend());
    QCOMPARE(e.source(), QUrl::fromLocalFile(clip));
    // Opening also starts playback: no play call is made here, yet the position has to move.
    QTRY_VERIFY_WITH_TIMEOUT(e.position() > 0, PLAY_TIMEOUT_MS);
    QVERIFY(e.playing());
    QCOMPARE(errors.count(), 0);
}

// A volume set before there is an audio output has to be remembered and handed over when the
// player is made: 37 percent arrives as 0.37.
void TestPlayerEngine::volume_set_early_reaches_the_audio_output() {
    PlayerEngine e;
    e.set_volume(37.0);
    QVERIFY(!e.has_backend());
    // This call is what brings the back end up, so the output read here is a new one that has not
    // yet seen a set_volume call.
    QAudioOutput* out = e.player()->audioOutput();
    QVERIFY(out);
    QVERIFY2(qAbs(out->volume() - 0.37f) < 1e-4f, qPrintable(QString::number(out->volume())));
    QVERIFY2(qAbs(e.volume() - 37.0) < 0.01, qPrintable(QString::number(e.volume())));
    // Later changes go straight to the output.
    e.set_volume(150.0);
    // 150 is clamped to 100 percent before it is scaled, which gives exactly 1.0 and allows an
    // exact comparison.
    QCOMPARE(out->volume(), 1.0f);
}

void TestPlayerEngine::plays_to_end_and_restarts() {
    const QString clip = test::fixture_h264_aac_mp4();
    QVERIFY(!clip.isEmpty());
    PlayerEngine e;
    // The spies are in place before the source is opened, so the early reports of duration and
    // loading are caught too.
    QSignalSpy positions(&e, &PlayerEngine::position_changed);
    QSignalSpy durations(&e, &PlayerEngine::duration_changed);
    QSignalSpy statuses(&e, &PlayerEngine::media_changed);
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);
    e.open_url(QUrl::fromLocalFile(clip));
    QTRY_VERIFY_WITH_TIMEOUT(e.player()->mediaStatus() == QMediaPlayer::EndOfMedia,
                             PLAY_TIMEOUT_MS);
    QVERIFY(errors.isEmpty());
    QVERIFY(!durations.isEmpty());
    // The duration may be reported more than once while the media loads; the last report is the
    // one that must agree with duration().
    const qint64 dur = durations.last().at(0).toLongLong();
    QVERIFY2(dur >= 2900 && dur <= 3100, qPrintable(QString::number(dur)));
    QCOMPARE(e.duration(), dur);
    qint64 furthest = 0;
    for (const auto& args : positions)
        furthest = std::max(furthest, args.at(0).toLongLong());
    // Positions are reported at intervals, so the highest one need not equal the duration.
    // Reaching 2000 of about 3000 ms shows that the clip was played and not skipped.
    QVERIFY2(furthest >= 2000, qPrintable(QString::number(furthest)));
    QVERIFY(!e.playing());
    // Loaded is a state passed through on the way, no longer visible once the end is reached, so
    // it is looked for among the recorded reports.
    bool loaded = false;
    for (const auto& args : statuses)
        loaded =
            loaded || args.at(0).value<QMediaPlayer::MediaStatus>() == QMediaPlayer::LoadedMedia;
    QVERIFY(loaded);

    // At the end of the media, play_or_pause starts again from the beginning.
    positions.clear();
    e.play_or_pause();
    QTRY_VERIFY_WITH_TIMEOUT(e.playing(), PLAY_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), PLAY_TIMEOUT_MS);
    // The spy was emptied before the restart, so its first entry belongs to the second run. A
    // player carrying on from the end would report about 3000 ms here.
    QVERIFY2(positions.first().at(0).toLongLong() < 1500,
             qPrintable(positions.first().at(0).toString()));
    e.stop();
    QTRY_COMPARE_WITH_TIMEOUT(e.player()->playbackState(), QMediaPlayer::StoppedState,
                              PLAY_TIMEOUT_MS);
}

void TestPlayerEngine::pause_resumes_where_it_stopped() {
    const QString mp3 = test::fixture_mp3();
    QVERIFY(!mp3.isEmpty());
    PlayerEngine e;
    e.open_url(QUrl::fromLocalFile(mp3));
    // Pausing beyond 300 ms makes a restart visible: with the 100 ms allowance below, the resumed
    // position must be above 200, which a restart from 0 would miss.
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    e.play_or_pause();
    QTRY_COMPARE_WITH_TIMEOUT(e.player()->playbackState(), QMediaPlayer::PausedState,
                              PLAY_TIMEOUT_MS);
    // Read only after the paused state is reached, when the position has stopped moving.
    const qint64 paused_at = e.position();
    e.play_or_pause();
    QTRY_VERIFY_WITH_TIMEOUT(e.playing(), PLAY_TIMEOUT_MS);
    // Resumed, not restarted: the position never falls back towards 0.
    QVERIFY2(e.position() >= paused_at - 100,
             qPrintable(QStringLiteral("%1 < %2").arg(e.position()).arg(paused_at)));
    e.stop();
}

void TestPlayerEngine::seek_clamps_below_zero() {
    const QString mp3 = test::fixture_mp3();
    QVERIFY(!mp3.isEmpty());
    PlayerEngine e;
    e.open_url(QUrl::fromLocalFile(mp3));
    // Going past 500 ms first means that a position of 0 later can only come from the seek.
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 500, PLAY_TIMEOUT_MS);
    e.play_or_pause();
    QTRY_COMPARE_WITH_TIMEOUT(e.player()->playbackState(), QMediaPlayer::PausedState,
                              PLAY_TIMEOUT_MS);
    e.seek(-500);
    QTRY_COMPARE_WITH_TIMEOUT(e.position(), qint64(0), PLAY_TIMEOUT_MS);
    e.seek(1500);
    // A seek may land slightly beside the requested time, so 1500 is accepted within 100 ms. It
    // also shows that seeking still works after the clamped one.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(e.position() - 1500) < 100, PLAY_TIMEOUT_MS);
    e.stop();
}

void TestPlayerEngine::missing_file_reports_one_error() {
    // The process id in the name keeps test runs on the same machine apart; the file is never
    // created.
    const QString missing = QDir(QDir::tempPath())
                                .absoluteFilePath(QStringLiteral("qorvel-no-such-file-%1.mp4")
                                                      .arg(QCoreApplication::applicationPid()));
    PlayerEngine e;
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);
    e.open_url(QUrl::fromLocalFile(missing));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, PLAY_TIMEOUT_MS);
    QVERIFY(!errors.first().at(0).toString().isEmpty());
    // The back end keeps reporting the broken source; the engine passes on the first report.
    QTest::qWait(1000);
    // That nothing more arrives cannot be awaited as a condition, so a fixed second passes before
    // the count is checked again.
    QCOMPARE(errors.count(), 1);
    // A new opening reports again, and so does a replay (repeat-one, play after the end).
    e.open_url(QUrl::fromLocalFile(missing));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, PLAY_TIMEOUT_MS);
    e.replay();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 3, PLAY_TIMEOUT_MS);
    // A source that failed stays the engine's source, which is what lets replay() try it again.
    QCOMPARE(e.source(), QUrl::fromLocalFile(missing));
}

void TestPlayerEngine::players_let_go_of_are_destroyed() {
    // Every change away from a failed source replaces the player; the replaced ones, with their
    // pipelines, must not pile up over a session.
    const QString missing = QDir(QDir::tempPath())
                                .absoluteFilePath(QStringLiteral("qorvel-no-such-file-%1.mp4")
                                                      .arg(QCoreApplication::applicationPid()));
    const QString song = test::fixture_mp3();
    QVERIFY(!song.isEmpty());
    PlayerEngine e;
    QVideoSink sink;
    // Bound once, before any player is replaced, so that the check at the end shows the binding is
    // carried over to each new player.
    e.bind_video_output(&sink);
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);
    for (int i = 1; i <= 4; ++i) {
        e.open_url(QUrl::fromLocalFile(missing));
        // Waiting for the error makes sure the source has failed before the next change. Openings
        // 2, 3 and 4 and then the song each leave a failed source, which makes four replacements.
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), i, PLAY_TIMEOUT_MS);
    }
    e.open_url(QUrl::fromLocalFile(song));
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    // Replaced players may be destroyed only once the event loop runs, so the count is awaited.
    // Searching direct children works because the engine is the parent of its players and audio
    // outputs.
    QTRY_COMPARE_WITH_TIMEOUT(e.findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly).size(),
                              qsizetype(1), PLAY_TIMEOUT_MS);
    QCOMPARE(e.findChildren<QAudioOutput*>(Qt::FindDirectChildrenOnly).size(), qsizetype(1));
    // The player in use now was made after the binding, so it can have the sink only if the engine
    // passed it on.
    QCOMPARE(e.player()->videoSink(), &sink);
    e.stop();
}

// The test matches the start and the end of these strings: "open, stop" takes both the open and
// the stop branch, while "open twice" opens two sources and does not stop.
void TestPlayerEngine::changes_wait_for_the_video_being_left_data() {
    QTest::addColumn<QString>("then"); // what is asked for while the video plays
    QTest::newRow("another source") << QStringLiteral("open");
    QTest::newRow("a stop") << QStringLiteral("stop");
    QTest::newRow("two sources in a row: the last one") << QStringLiteral("open twice");
    QTest::newRow("a source, then a stop") << QStringLiteral("open, stop");
}

void TestPlayerEngine::changes_wait_for_the_video_being_left() {
    QFETCH(QString, then);
    const QString clip = test::fixture_h264_aac_mp4();
    const QString song = test::fixture_mp3();
    const QString tone = test::fixture_sine_wav(550, 0.5, 48000, 2, 3);
    QVERIFY(!clip.isEmpty() && !song.isEmpty() && !tone.isEmpty());
    PlayerEngine e;
    QVideoSink sink;
    e.bind_video_output(&sink);
    e.open_url(QUrl::fromLocalFile(clip));
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    // Attached only once the video plays, so that it covers just the change of source or the stop.
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);

    // The moving picture is paused first; the change follows once it is still, and until then
    // the engine names the source it is going to.
    if (then.startsWith(QStringLiteral("open"))) {
        e.open_url(QUrl::fromLocalFile(song));
        // Checked straight after the call, with no event loop run in between, so the engine is
        // still seen on its way out of the clip.
        QVERIFY(e.leaving());
        QCOMPARE(e.source(), QUrl::fromLocalFile(song));
        QCOMPARE(e.player()->playbackState(), QMediaPlayer::PausedState);
    }
    // The second request arrives while the first is still waiting and takes its place; the song is
    // never the source that ends up playing.
    if (then == QStringLiteral("open twice"))
        e.open_url(QUrl::fromLocalFile(tone));
    if (then.endsWith(QStringLiteral("stop"))) {
        e.stop();
        QVERIFY(e.leaving());
        // A pending stop is going to no source, so the URL is empty for now. In the row "open,
        // stop" it also cancels the waiting song.
        QCOMPARE(e.source(), QUrl());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!e.leaving(), PLAY_TIMEOUT_MS);
    if (then.endsWith(QStringLiteral("stop"))) {
        QTRY_COMPARE_WITH_TIMEOUT(e.player()->playbackState(), QMediaPlayer::StoppedState,
                                  PLAY_TIMEOUT_MS);
        // In the row "open, stop" the source goes from the song to empty and back to the clip,
        // because the song was dropped before it was loaded.
        QCOMPARE(e.source(), QUrl::fromLocalFile(clip)); // stopped, still loaded
    } else {
        const QString last = then == QStringLiteral("open twice") ? tone : song;
        QCOMPARE(e.source(), QUrl::fromLocalFile(last));
        QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    }
    QVERIFY(errors.isEmpty());
    e.stop();
}

void TestPlayerEngine::replay_keeps_tracks_and_rate() {
    // The second sound track is chosen, at 1.5 times the speed.
    const QString clip = two_track_clip(2);
    QVERIFY(!clip.isEmpty());
    PlayerEngine e;
    QVideoSink sink;
    e.bind_video_output(&sink);
    e.open_url(QUrl::fromLocalFile(clip));
    // The tracks are known only after loading, so both must be listed before the second one, index
    // 1, can be chosen.
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.player()->audioTracks().size() == 2, PLAY_TIMEOUT_MS);
    e.set_audio_track(1);
    e.set_rate(1.5);
    QTRY_COMPARE_WITH_TIMEOUT(e.player()->mediaStatus(), QMediaPlayer::EndOfMedia, PLAY_TIMEOUT_MS);
    e.replay();
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 200, PLAY_TIMEOUT_MS);
    // The choice of track and the rate were made before the end of the media; replay() has to
    // carry both into the new run.
    QCOMPARE(e.player()->activeAudioTrack(), 1);
    QCOMPARE(e.player()->playbackRate(), 1.5);
    QVERIFY2(e.position() < 1500, qPrintable(QString::number(e.position()))); // from the start
    e.stop();
}

void TestPlayerEngine::paused_track_switch_then_jump_data() {
    QTest::addColumn<QString>("jump");
    QTest::newRow("seek") << QStringLiteral("seek");
    QTest::newRow("rate") << QStringLiteral("rate");
}

void TestPlayerEngine::paused_track_switch_then_jump() {
    // Paused, the old track's thread waits inside the full output; a seek (a change of rate seeks
    // too) after a switch of tracks used to hang the pipeline and the next call into the player.
    QFETCH(QString, jump);
    const QString clip = two_track_clip(4);
    QVERIFY(!clip.isEmpty());
    PlayerEngine e;
    QVideoSink sink;
    e.bind_video_output(&sink);
    e.open_url(QUrl::fromLocalFile(clip));
    // Pausing beyond 1500 ms leaves room to tell a jump back to 300 from simply resuming.
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 1500, PLAY_TIMEOUT_MS);
    e.play_or_pause();
    QTRY_COMPARE_WITH_TIMEOUT(e.player()->playbackState(), QMediaPlayer::PausedState,
                              PLAY_TIMEOUT_MS);
    const qint64 paused_at = e.position();
    // The order is the point of this test: the track is switched while paused, and the jump
    // follows before playback resumes.
    e.set_audio_track(1);
    if (jump == QStringLiteral("seek"))
        e.seek(300);
    else
        e.set_rate(1.5);
    e.play_or_pause();
    // After the seek, playback runs from 300 to just past 1000 ms, still clearly below a pause
    // point above 1500. After a change of rate it simply goes on from the pause point.
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 1000, PLAY_TIMEOUT_MS);
    QCOMPARE(e.active_audio_track(), 1);
    if (jump == QStringLiteral("seek")) {
        // Taken: playing on from 300 ms, not from where it was paused.
        QVERIFY2(e.position() < paused_at,
                 qPrintable(QStringLiteral("%1 against %2").arg(e.position()).arg(paused_at)));
    } else {
        QCOMPARE(e.player()->playbackRate(), 1.5);
        // A change of rate must keep the place, although it seeks internally.
        QVERIFY(e.position() >= paused_at);
    }
    e.stop();
}

void TestPlayerEngine::events_queued_before_a_change_stay_with_the_old_source() {
    const QString song = test::fixture_mp3();
    const QString tone = test::fixture_sine_wav(550, 0.5, 48000, 2, 3);
    QVERIFY(!song.isEmpty() && !tone.isEmpty());
    PlayerEngine e;
    e.open_url(QUrl::fromLocalFile(song));
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    QSignalSpy errors(&e, &PlayerEngine::error_occurred);
    QSignalSpy statuses(&e, &PlayerEngine::media_changed);
    // The back end delivers its pipeline's messages through the event queue; an error and an
    // end already queued when the source changes are the old source's.
    qRegisterMetaType<QMediaPlayer::Error>();
    qRegisterMetaType<QMediaPlayer::MediaStatus>();
    const auto queue_from_back_end = [&e](const QString& message) {
        // Signals can be invoked by name like methods, so this imitates the back end. The lambda
        // asks the engine for its player on each call, so the second use reaches whichever player
        // is current then. It returns true only if both events were queued.
        return QMetaObject::invokeMethod(e.player(), "errorOccurred", Qt::QueuedConnection,
                                         Q_ARG(QMediaPlayer::Error, QMediaPlayer::ResourceError),
                                         Q_ARG(QString, message)) &&
               QMetaObject::invokeMethod(
                   e.player(), "mediaStatusChanged", Qt::QueuedConnection,
                   Q_ARG(QMediaPlayer::MediaStatus, QMediaPlayer::EndOfMedia));
    };
    QVERIFY(queue_from_back_end(QStringLiteral("old")));
    // No event loop runs between queueing and this call, so both old events are still undelivered
    // when the source changes.
    e.open_url(QUrl::fromLocalFile(tone));
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    // Playing the new source past 300 ms has kept the event loop running, so the old events have
    // had their chance to arrive.
    QVERIFY(errors.isEmpty());
    // The spy stores each emission as a list of arguments, so the search is for a whole list
    // holding just this status.
    QVERIFY(!statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}));
    // What comes after the change is the new source's.
    QVERIFY(queue_from_back_end(QStringLiteral("new")));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("new"));
    QVERIFY(statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}));
    e.stop();
}

// A probe is wanted when the duration is unknown (0), the source is a local file and its ending is
// one of the MPEG kinds, in any case. Each false row breaks one of these conditions, except the
// last, which has no source at all.
void TestPlayerEngine::wants_duration_probe_data() {
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QUrl>("source");
    QTest::addColumn<bool>("expected");
    QTest::newRow("mpg") << qint64(0) << QUrl::fromLocalFile("/m/a.mpg") << true;
    QTest::newRow("capital MPG") << qint64(0) << QUrl::fromLocalFile("/m/A.MPG") << true;
    QTest::newRow("mpeg") << qint64(0) << QUrl::fromLocalFile("/m/a.mpeg") << true;
    QTest::newRow("vob") << qint64(0) << QUrl::fromLocalFile("/m/VTS_01_1.VOB") << true;
    QTest::newRow("duration known") << qint64(5000) << QUrl::fromLocalFile("/m/a.mpg") << false;
    QTest::newRow("mp4") << qint64(0) << QUrl::fromLocalFile("/m/a.mp4") << false;
    QTest::newRow("http mpg") << qint64(0) << QUrl("http://127.0.0.1/a.mpg") << false;
    QTest::newRow("empty source") << qint64(0) << QUrl() << false;
}

void TestPlayerEngine::wants_duration_probe() {
    QFETCH(qint64, duration);
    QFETCH(QUrl, source);
    QFETCH(bool, expected);
    QCOMPARE(detail::wants_duration_probe(duration, source), expected);
}

// A probe's result counts only while the source is still the local file that was probed, so a late
// answer for another file is ignored.
void TestPlayerEngine::probe_result_applies() {
    const QUrl src = QUrl::fromLocalFile("/media/Film/a.vob");
    QVERIFY(detail::probe_result_applies(src, "/media/Film/a.vob"));
    // Paths compare exactly here: another case is another file.
    QVERIFY(!detail::probe_result_applies(src, "/media/film/a.vob"));
    QVERIFY(!detail::probe_result_applies(QUrl::fromLocalFile("/media/Film/b.vob"),
                                          "/media/Film/a.vob"));
    // The path inside this URL equals the probed one, so comparing paths alone would accept it;
    // the source must also be local.
    QVERIFY(!detail::probe_result_applies(QUrl("http://127.0.0.1/a.vob"), "/a.vob"));
    // Both sides are empty and would compare equal, yet without a source there is nothing to apply
    // a result to.
    QVERIFY(!detail::probe_result_applies(QUrl(), QString()));
}

void TestPlayerEngine::bind_video_output() {
    PlayerEngine e;
    QCOMPARE(e.frame_sink(), nullptr);
    QVideoSink sink;
    e.bind_video_output(&sink);
    QCOMPARE(e.frame_sink(), &sink);
    QCOMPARE(e.player()->videoOutput(), &sink);
    // Unbinding has to clear both the engine's sink and the player's output.
    e.bind_video_output(nullptr);
    QCOMPARE(e.frame_sink(), nullptr);
    QCOMPARE(e.player()->videoOutput(), nullptr);

    QVideoWidget widget;
    e.bind_video_output(&widget);
    // A widget brings its own sink: the engine hands that one out for frames, while the player is
    // given the widget itself.
    QCOMPARE(e.frame_sink(), widget.videoSink());
    QCOMPARE(e.player()->videoOutput(), &widget);
}

void TestPlayerEngine::process_wide_engine() {
    PlayerEngine& a = engine();
    PlayerEngine& b = engine();
    QCOMPARE(&a, &b);
    // With the application object as parent, the shared engine is destroyed together with it.
    QCOMPARE(a.parent(), QCoreApplication::instance());
    // The tests above change the volume only on engines of their own, so the shared one still has
    // its starting value.
    QCOMPARE(a.volume(), 100.0);
}

// Creates the application object and runs the slots; the video widget needs a full QApplication.
// As the class is declared in a source file, its generated moc code has to be included below.
QTEST_MAIN(TestPlayerEngine)
#include "test_player_engine.moc"
