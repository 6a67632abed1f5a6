// Following a seek until the position shows it: the position after each tick of a seek that the
// back end took, dropped once, or dropped for good, and the seeks too short to tell apart.

#include "core/playback/seek_check.h"

#include <QtTest>

#include <functional>

using namespace qorvel;

namespace {

constexpr int TICK_MS = 250;
// A position as a function of the time since the seek was (first) asked, and of the number of
// times it has been asked again so far.
using Track = std::function<std::int64_t(int since_ms, int asked_again)>;

} // namespace

Q_DECLARE_METATYPE(Track)

class TestSeekCheck : public QObject {
    Q_OBJECT
private slots:
    void follows_the_position_data();
    void follows_the_position();
};

void TestSeekCheck::follows_the_position_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<Track>("position");
    QTest::addColumn<QList<int>>("asked_again_at"); // ms since the first ask

    const auto taken = [](std::int64_t at) {
        return Track([at](int since, int) { return at + since; });
    };
    const auto dropped = [](std::int64_t from) {
        return Track([from](int since, int) { return from + since; });
    };
    QTest::newRow("forward, taken") << qint64(300) << qint64(8000) << taken(8000) << QList<int>{};
    QTest::newRow("backward, taken") << qint64(9000) << qint64(2000) << taken(2000) << QList<int>{};
    QTest::newRow("paused, taken")
        << qint64(300) << qint64(8000) << Track([](int, int) { return 8000; }) << QList<int>{};
    QTest::newRow("taken late, buffering first")
        << qint64(300) << qint64(8000)
        << Track([](int since, int) { return since < 750 ? 300 : 8000 + (since - 750); })
        << QList<int>{};
    QTest::newRow("dropped, taken when asked again")
        << qint64(300) << qint64(8000) << Track([](int since, int again) {
               return again == 0 ? 300 + since : 8000 + since - 1000;
           })
        << QList<int>{1000};
    QTest::newRow("dropped for good: asked twice more")
        << qint64(300) << qint64(8000) << dropped(300) << QList<int>{1000, 2000};
    QTest::newRow("backward, dropped")
        << qint64(9000) << qint64(2000) << dropped(9000) << QList<int>{1000, 2000};
    QTest::newRow("too short to tell")
        << qint64(3000) << qint64(4000) << dropped(3000) << QList<int>{};
}

void TestSeekCheck::follows_the_position() {
    QFETCH(qint64, from);
    QFETCH(qint64, target);
    QFETCH(Track, position);
    QFETCH(QList<int>, asked_again_at);

    SeekCheck check;
    start_seek_check(check, from, target);
    QList<int> asked;
    for (int since = TICK_MS; since <= 6000; since += TICK_MS) {
        if (tick_seek_check(check, position(since, int(asked.size())), TICK_MS)) {
            QCOMPARE(check.target, target); // asked again for the same place
            asked << since;
        }
    }
    QCOMPARE(asked, asked_again_at);
    QCOMPARE(check.target, qint64(-1)); // the check has ended either way
}

QTEST_GUILESS_MAIN(TestSeekCheck)
#include "test_seek_check.moc"
