// The guard against the back end's false end after a change of track or rate: which ends it plays
// on from, and that an end reached by playing or by a seek stays an end.

#include "core/playback/false_end_guard.h"

#include <QtTest>

using namespace qorvel;

namespace {

// What happens before the end, in order.
enum class Step { ChangePlaying, ChangePaused, Seek, Wait };
struct Event {
    Step step;
    qint64 ms = 0; // the position of a switch, or the time waited
};

} // namespace

Q_DECLARE_METATYPE(QList<Event>)

class TestFalseEndGuard : public QObject {
    Q_OBJECT
private slots:
    void end_after_events_data();
    void end_after_events();
    void an_end_is_taken_once();
};

void TestFalseEndGuard::end_after_events_data() {
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("resume_at"); // -1: the end is a real one

    const auto sw = [](qint64 at) { return Event{Step::ChangePlaying, at}; };
    const auto wait = [](qint64 ms) { return Event{Step::Wait, ms}; };
    QTest::newRow("switch, end at once far from the end")
        << QList<Event>{sw(1900), wait(400)} << 1.0 << qint64(10021) << qint64(2300);
    QTest::newRow("switch at twice the rate")
        << QList<Event>{sw(1900), wait(1000)} << 2.0 << qint64(10021) << qint64(3900);
    QTest::newRow("switch near the end: the end is real")
        << QList<Event>{sw(8000), wait(600)} << 1.0 << qint64(10021) << qint64(-1);
    QTest::newRow("end long after the switch")
        << QList<Event>{sw(1900), wait(FALSE_END_WINDOW_MS + 1)} << 1.0 << qint64(10021)
        << qint64(-1);
    QTest::newRow("no duration known")
        << QList<Event>{sw(1900), wait(400)} << 1.0 << qint64(0) << qint64(-1);
    QTest::newRow("change while paused") << QList<Event>{Event{Step::ChangePaused, 1900}, wait(400)}
                                         << 1.0 << qint64(10021) << qint64(-1);
    // The end the guard once swallowed: a switch, then a seek close to the end.
    QTest::newRow("switch, then a seek to the end")
        << QList<Event>{sw(2000), wait(1000), Event{Step::Seek}, wait(1200)} << 1.5 << qint64(25000)
        << qint64(-1);
    QTest::newRow("a change of rate alone arms nothing")
        << QList<Event>{wait(1000)} << 1.5 << qint64(25000) << qint64(-1);
    QTest::newRow("seek, then a switch: the switch counts")
        << QList<Event>{Event{Step::Seek}, sw(5000), wait(200)} << 1.0 << qint64(25000)
        << qint64(5200);
}

void TestFalseEndGuard::end_after_events() {
    QFETCH(QList<Event>, events);
    QFETCH(double, rate);
    QFETCH(qint64, duration);
    QFETCH(qint64, resume_at);

    FalseEndGuard guard;
    double now = 100.0;
    for (const Event& e : events) {
        switch (e.step) {
        case Step::ChangePlaying:
        case Step::ChangePaused:
            guard.note_change(e.step == Step::ChangePlaying, e.ms, now);
            break;
        case Step::Seek:
            guard.clear();
            break;
        case Step::Wait:
            now += double(e.ms) / 1000.0;
            break;
        }
    }
    QCOMPARE(guard.resume_at(now, rate, duration), resume_at);
    QVERIFY(!guard.armed());
}

void TestFalseEndGuard::an_end_is_taken_once() {
    FalseEndGuard guard;
    guard.note_change(true, 1900, 10.0);
    QCOMPARE(guard.resume_at(10.4, 1.0, 10021), qint64(2300));
    // The item played on and ended again soon after: that end is real.
    QCOMPARE(guard.resume_at(11.0, 1.0, 10021), qint64(-1));
}

QTEST_GUILESS_MAIN(TestFalseEndGuard)
#include "test_false_end_guard.moc"
