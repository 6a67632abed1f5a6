#include "core/playback/heap_release.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qorvel;

namespace {
constexpr int PLAY_TIMEOUT_MS = 30000; // generous: sanitizers and a loaded machine
// Long enough for a release that was wrongly started to have been reported.
constexpr int QUIET_MS = HeapRelease::RELEASE_DELAY_MS * 2 + 500;
} // namespace

class TestHeapRelease : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void follows_each_opened_source();
    void statuses_data();
    void statuses();
    void engine_gone_while_waiting();
};

void TestHeapRelease::follows_each_opened_source() {
    const QString song = test::fixture_mp3();
    const QString tone = test::fixture_sine_wav(550, 0.5, 48000, 2, 3);
    QVERIFY(!song.isEmpty() && !tone.isEmpty());
    PlayerEngine e;
    auto* release = e.findChild<HeapRelease*>();
    QVERIFY(release);
    QSignalSpy released(release, &HeapRelease::released);
    e.open_url(QUrl::fromLocalFile(song));
    QTRY_VERIFY_WITH_TIMEOUT(e.playing() && e.position() > 300, PLAY_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, PLAY_TIMEOUT_MS);
    QVERIFY(!release->running());
    // Playing on (buffered, then the end of the song) frees nothing worth a release.
    QTest::qWait(QUIET_MS);
    QCOMPARE(released.count(), 1);
    e.open_url(QUrl::fromLocalFile(tone));
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 2, PLAY_TIMEOUT_MS);
    e.stop();
}

void TestHeapRelease::statuses_data() {
    QTest::addColumn<QList<QMediaPlayer::MediaStatus>>("statuses");
    QTest::addColumn<int>("releases");
    using S = QMediaPlayer::MediaStatus;
    QTest::newRow("one source loaded") << QList<S>{S::LoadedMedia} << 1;
    QTest::newRow("five sources in a row") << QList<S>(5, S::LoadedMedia) << 1;
    QTest::newRow("loaded, then buffered and stalled")
        << QList<S>{S::LoadedMedia, S::BufferedMedia, S::StalledMedia, S::BufferedMedia} << 1;
    QTest::newRow("nothing loaded") << QList<S>{S::LoadingMedia, S::BufferingMedia,
                                                S::BufferedMedia, S::EndOfMedia, S::InvalidMedia}
                                    << 0;
}

void TestHeapRelease::statuses() {
    QFETCH(QList<QMediaPlayer::MediaStatus>, statuses);
    QFETCH(int, releases);
    PlayerEngine e;
    auto* release = e.findChild<HeapRelease*>();
    QVERIFY(release);
    QSignalSpy released(release, &HeapRelease::released);
    // Statuses a quarter of the delay apart: each loaded source puts the release off again.
    for (const QMediaPlayer::MediaStatus status : statuses) {
        Q_EMIT e.media_changed(status);
        QTest::qWait(HeapRelease::RELEASE_DELAY_MS / 4);
    }
    if (releases > 0)
        QTRY_COMPARE_WITH_TIMEOUT(released.count(), releases, PLAY_TIMEOUT_MS);
    QTest::qWait(QUIET_MS);
    QCOMPARE(released.count(), releases);
}

void TestHeapRelease::engine_gone_while_waiting() {
    // A release that is due or running when the engine goes away ends with it.
    auto e = std::make_unique<PlayerEngine>();
    Q_EMIT e->media_changed(QMediaPlayer::LoadedMedia);
    QTest::qWait(HeapRelease::RELEASE_DELAY_MS);
    e.reset();
    QTest::qWait(HeapRelease::RELEASE_DELAY_MS / 2);
}

QTEST_MAIN(TestHeapRelease)
#include "test_heap_release.moc"
