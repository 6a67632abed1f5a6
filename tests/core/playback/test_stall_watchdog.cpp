#include "core/playback/player_engine.h"
#include "core/playback/stall_watchdog.h"
#include "support/media_fixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVideoSink>
#include <QtTest>

using namespace qorvel;

namespace {

// Drives the watchdog tick by tick on a test clock that advances WATCH_MS per tick.
struct Drive {
    WatchdogState s;
    double now = 1000.0;
    int tick = 0;
    QList<int> stalls;  // tick numbers (1-based since arming) that reported a stall
    QList<int> running; // tick numbers that judged playback and found it running

    void arm(std::int64_t pos) {
        arm_watchdog(s, pos, now);
        tick = 0;
    }
    void run(int ticks, const PlayerView& view) {
        for (int i = 0; i < ticks; ++i) {
            now += WATCH_MS / 1000.0;
            ++tick;
            if (tick_watchdog(s, view, now))
                stalls << tick;
            if (s.judged_running)
                running << tick;
        }
    }
};

PlayerView playing_audio(std::int64_t pos) {
    return {.playing = true, .frame_sink = false, .has_video = false, .position = pos};
}
PlayerView playing_video(std::int64_t pos) {
    return {.playing = true, .frame_sink = true, .has_video = true, .position = pos};
}

// Serves one MPEG-TS file over HTTP to each client at 1.5 times its playing speed (a live
// stream), then keeps the connection open without sending anything more: a stream that froze.
// The pacing keeps the client's own read time-out (15 s without data) far from the stall.
class FrozenStreamServer : public QTcpServer {
public:
    FrozenStreamServer(QByteArray body, double media_seconds)
        : _body(std::move(body))
        , _slice(std::max<qsizetype>(
              1, static_cast<qsizetype>(_body.size() * 0.1 * 1.5 / media_seconds))) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
    }

private:
    void answer(QTcpSocket* s) {
        const QByteArray request = s->property("request").toByteArray() + s->readAll();
        s->setProperty("request", request);
        if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        s->write("HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        auto* pace = new QTimer(s);
        connect(pace, &QTimer::timeout, s, [this, s, pace] {
            const qsizetype sent = pace->property("sent").toLongLong();
            s->write(_body.mid(sent, _slice));
            pace->setProperty("sent", sent + _slice);
            if (sent + _slice >= _body.size())
                pace->stop(); // everything sent; the socket stays open
        });
        pace->start(100);
    }

    QByteArray _body;
    qsizetype _slice;
};

} // namespace

class TestStallWatchdog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grace_counts_down_and_follows_position();
    void position_path_data();
    void position_path();
    void freeze_within_the_grace_data();
    void freeze_within_the_grace();
    void frame_path();
    void judged_running();
    void frames_never_come();
    void video_pause_is_no_still_time();
    void picture_that_never_came_data();
    void picture_that_never_came();
    void frozen_http_stream_stalls_once();
};

void TestStallWatchdog::grace_counts_down_and_follows_position() {
    Drive d;
    d.arm(500);
    QCOMPARE(d.s.grace_ms, std::int64_t(GRACE_MS));
    QCOMPARE(d.s.last_pos, std::int64_t(500));
    // 32 ticks of grace, whatever the player does; the position is followed.
    d.run(32, playing_audio(700));
    QCOMPARE(d.s.grace_ms, std::int64_t(0));
    QCOMPARE(d.s.last_pos, std::int64_t(700));
    QVERIFY(!d.s.moved);
    // The first judging tick compares with the position of the last grace tick.
    d.run(1, playing_audio(700));
    QVERIFY(!d.s.moved);
    QVERIFY(d.stalls.isEmpty());
    // A negative grace counts as none.
    arm_watchdog(d.s, 0, d.now, -5);
    QCOMPARE(d.s.grace_ms, std::int64_t(0));
}

void TestStallWatchdog::position_path_data() {
    // Scripted positions, one per tick after the grace; "p" pauses that tick.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<int>>("stalls"); // indexes into the script
    QStringList moving;
    for (int i = 0; i < 40; ++i)
        moving << QString::number(1000 + i * 250);
    QTest::newRow("normal playback never stalls") << moving << QList<int>{};
    QStringList frozen{"1000", "1250"};
    for (int i = 0; i < 12; ++i)
        frozen << "1250";
    // Seven unchanged ticks give 1750 ms, the eighth 2000 ms; then re-armed, with a grace.
    QTest::newRow("freeze after moving") << frozen << QList<int>{9};
    QStringList never;
    for (int i = 0; i < 40; ++i)
        never << "0";
    QTest::newRow("never moved is never judged") << never << QList<int>{};
    QStringList paused{"1000", "1250"};
    for (int i = 0; i < 6; ++i)
        paused << "1250";
    for (int i = 0; i < 40; ++i) // paused 10 s
        paused << "p";
    for (int i = 0; i < 7; ++i)
        paused << "1250";
    QTest::newRow("a pause restarts the count") << paused << QList<int>{};
    QStringList resumed = paused;
    resumed << "1250";
    QTest::newRow("eight frozen ticks after the pause")
        << resumed << QList<int>{int(paused.size())};
}

void TestStallWatchdog::position_path() {
    QFETCH(QStringList, script);
    QFETCH(QList<int>, stalls);
    Drive d;
    d.arm(0);
    d.run(32, playing_audio(0)); // grace
    QList<int> seen;
    for (int i = 0; i < script.size(); ++i) {
        const bool paused = script[i] == "p";
        PlayerView v = playing_audio(paused ? 1250 : script[i].toLongLong());
        v.playing = !paused;
        d.now += WATCH_MS / 1000.0;
        if (tick_watchdog(d.s, v, d.now)) {
            seen << i;
            QCOMPARE(d.s.grace_ms, std::int64_t(GRACE_MS)); // armed again
            QVERIFY(!d.s.moved);
        }
    }
    QCOMPARE(seen, stalls);
}

void TestStallWatchdog::freeze_within_the_grace_data() {
    // Positions from the first tick after arming on; the grace is the first 32 of them.
    QTest::addColumn<std::int64_t>("armed_at"); // the position when armed (the previous source's)
    QTest::addColumn<QList<std::int64_t>>("positions");
    QTest::addColumn<QList<int>>("stalls"); // 1-based tick numbers
    const auto script = [](int moving_ticks, int total) {
        QList<std::int64_t> p;
        for (int i = 0; i < total; ++i)
            p << std::int64_t(std::min(i, moving_ticks)) * WATCH_MS;
        return p;
    };
    // Moves for 2 s, then freezes inside the grace: judged from the first tick after it, the
    // eighth unchanged judging tick reports.
    QTest::newRow("moved, then froze in the grace")
        << std::int64_t(0) << script(8, 60) << QList<int>{40};
    QTest::newRow("froze on the grace's last tick")
        << std::int64_t(0) << script(31, 60) << QList<int>{40};
    // The new source never moves; the previous source's position at arming is no move.
    QTest::newRow("never moved after opening")
        << std::int64_t(90000) << script(0, 80) << QList<int>{};
    QTest::newRow("moves on after the grace") << std::int64_t(0) << script(80, 80) << QList<int>{};
}

void TestStallWatchdog::freeze_within_the_grace() {
    QFETCH(std::int64_t, armed_at);
    QFETCH(QList<std::int64_t>, positions);
    QFETCH(QList<int>, stalls);
    Drive d;
    d.arm(armed_at);
    for (const std::int64_t pos : positions)
        d.run(1, playing_audio(pos));
    QCOMPARE(d.stalls, stalls);
}

void TestStallWatchdog::judged_running() {
    // What the engine reads as "played on since it was opened": only ticks after the grace count.
    Drive audio;
    audio.arm(0);
    for (int i = 1; i <= 40; ++i)
        audio.run(1, playing_audio(i <= 20 ? i * WATCH_MS : 20 * WATCH_MS));
    QVERIFY2(audio.running.isEmpty(), "moving within the grace only is no judgement");
    Drive moving;
    moving.arm(0);
    for (int i = 1; i <= 40; ++i)
        moving.run(1, playing_audio(i * WATCH_MS));
    QCOMPARE(moving.running.size(), 8); // ticks 33..40
    QCOMPARE(moving.running.front(), 33);

    // A video that never shows a picture stalls at the first judging tick, unjudged running;
    // one whose frames come after the grace is running at every judging tick.
    Drive black;
    black.arm(0);
    black.run(33, playing_video(0));
    QCOMPARE(black.stalls, QList<int>{33});
    QVERIFY(black.running.isEmpty());
    Drive shown;
    shown.arm(0);
    for (int i = 0; i < 40; ++i) {
        note_video_frame(shown.s, shown.now);
        shown.run(1, playing_video(0));
    }
    QCOMPARE(shown.running.size(), 8);
    QVERIFY(shown.stalls.isEmpty());
}

void TestStallWatchdog::frame_path() {
    Drive d;
    d.arm(0);
    d.run(32, playing_video(0));
    // Frames keep coming: no stall, even with a frozen position.
    for (int i = 0; i < 40; ++i) {
        note_video_frame(d.s, d.now);
        d.run(1, playing_video(0));
    }
    QVERIFY(d.stalls.isEmpty());
    // The last frame: the stall comes at the first tick 2000 ms or more later.
    note_video_frame(d.s, d.now);
    const int last = d.tick;
    d.run(7, playing_video(0));
    QVERIFY(d.stalls.isEmpty());
    d.run(1, playing_video(0));
    QCOMPARE(d.stalls, QList<int>{last + 8});
    // Frames stay away: again after the fresh grace, at every 33rd tick.
    d.run(66, playing_video(0));
    QCOMPARE(d.stalls, (QList<int>{last + 8, last + 41, last + 74}));
    // Not playing: no judgement at all.
    d.stalls.clear();
    d.run(100, PlayerView{.playing = false, .frame_sink = true, .has_video = true});
    QVERIFY(d.stalls.isEmpty());
}

void TestStallWatchdog::frames_never_come() {
    Drive d;
    d.arm(0);
    d.run(33, playing_video(0));
    QCOMPARE(d.stalls, QList<int>{33}); // the first judging tick, 8250 ms after arming
    // A bound sink but media without video: the position path instead.
    Drive audio;
    audio.arm(0);
    PlayerView v = playing_video(0);
    v.has_video = false;
    audio.run(80, v);
    QVERIFY(audio.stalls.isEmpty());
}

void TestStallWatchdog::video_pause_is_no_still_time() {
    Drive d;
    d.arm(0);
    d.run(32, playing_video(0));
    note_video_frame(d.s, d.now);
    PlayerView paused = playing_video(0);
    paused.playing = false;
    d.run(40, paused); // 10 s paused
    // Resumed: the first ticks before a new frame are no stall ...
    d.run(7, playing_video(0));
    QVERIFY(d.stalls.isEmpty());
    // ... but frames that stay away 2 s after the resume are.
    d.run(1, playing_video(0));
    QCOMPARE(d.stalls, QList<int>{80});
}

void TestStallWatchdog::picture_that_never_came_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("frame_sink");
    QTest::addColumn<bool>("has_video");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("reopen");
    const int due = FIRST_PICTURE_MS / WATCH_MS;
    QTest::newRow("black video, time is up") << true << true << true << true << 0 << due << true;
    QTest::newRow("black video, still starting")
        << true << true << true << true << 0 << due - 1 << false;
    QTest::newRow("still loading or buffering")
        << true << false << true << true << 0 << 100 << false;
    QTest::newRow("one picture shown") << true << true << true << true << 1 << 100 << false;
    QTest::newRow("paused before its picture")
        << false << true << true << true << 0 << 100 << false;
    QTest::newRow("sound only") << true << true << true << false << 0 << 100 << false;
    QTest::newRow("no output bound") << true << true << false << false << 0 << 100 << false;
}

void TestStallWatchdog::picture_that_never_came() {
    QFETCH(bool, playing);
    QFETCH(bool, ready);
    QFETCH(bool, frame_sink);
    QFETCH(bool, has_video);
    QFETCH(int, frames);
    QFETCH(int, ticks);
    QFETCH(bool, reopen);
    PlayerView v;
    v.playing = playing;
    v.ready = ready;
    v.frame_sink = frame_sink;
    v.has_video = has_video;
    int waited_ms = 0;
    bool due = false;
    for (int i = 0; i < ticks; ++i)
        due = tick_picture_wait(waited_ms, v, frames);
    QCOMPARE(due, reopen);
}

void TestStallWatchdog::frozen_http_stream_stalls_once() {
    const QString ts = test::fixture_h264_aac_ts();
    QVERIFY(!ts.isEmpty());
    QFile f(ts);
    QVERIFY(f.open(QIODevice::ReadOnly));
    FrozenStreamServer server(f.readAll(), 12.0);
    QVERIFY(server.listen(QHostAddress::LocalHost));

    PlayerEngine e;
    QVideoSink sink;
    e.bind_video_output(&sink);
    QElapsedTimer clock;
    qint64 last_frame = -1;
    connect(&sink, &QVideoSink::videoFrameChanged, this, [&] { last_frame = clock.elapsed(); });
    QList<qint64> stalls;
    connect(&e, &PlayerEngine::stalled, this, [&] { stalls << clock.elapsed(); });

    clock.start();
    e.open_url(QUrl(QStringLiteral("http://127.0.0.1:%1/live.ts").arg(server.serverPort())));
    // 12 s of media: frames come, then stop; the state stays Playing while the socket is open.
    QTRY_VERIFY_WITH_TIMEOUT(last_frame > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stalls.isEmpty(), 60000);
    QVERIFY(e.playing());
    const qint64 at = stalls.first();
    qInfo() << "last frame at" << last_frame << "ms, stall at" << at << "ms";
    QVERIFY2(at >= GRACE_MS, qPrintable(QString::number(at))); // none inside the grace
    // 2000-2250 ms after the last frame; a generous upper bound for a loaded machine.
    QVERIFY2(at - last_frame >= STALL_MS - 50 && at - last_frame <= STALL_MS + 1500,
             qPrintable(QStringLiteral("stall %1 ms, last frame %2 ms").arg(at).arg(last_frame)));
    // Exactly one: the next could only come after a fresh grace of 8 s.
    QTest::qWait(4000);
    QCOMPARE(stalls.size(), 1);
    e.stop();
}

QTEST_MAIN(TestStallWatchdog)
#include "test_stall_watchdog.moc"
