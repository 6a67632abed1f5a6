// The probe pool with an injected single-stream probe: threads, progress, order, stop, errors.

#include "core/probe/probe.h"
#include "core/probe/probe_detail.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <system_error>

using namespace qorvel;
using namespace std::chrono_literals;

namespace {

// Addresses of the fake streams say what the fake probe does: "<kind>/<rate>/<delay ms>", or
// "throw", "hang" (until cancelled).
QList<MediaEntry> entries_of(const QStringList& urls) {
    QList<MediaEntry> list;
    for (const QString& u : urls)
        list.append(MediaEntry{.path = u, .name = u});
    return list;
}

// Supplies the fake probe and counts what the pool does with it. The backend's lambdas and its
// threads hold a pointer to this object, so it must outlive them; tests that end a run early wait
// for threads_alive to reach 0 before they return.
struct Recorder {
    std::mutex mutex;
    QSet<QString> thread_names;
    QSet<Qt::HANDLE> thread_ids;
    std::atomic<int> started{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> threads_started{0};
    std::atomic<int> threads_alive{0};
    // Number of successful starts after which the next start throws; -1 is never reached, so by
    // default all starts succeed.
    int fail_thread_start_at = -1;

    ProbeBackend backend() {
        ProbeBackend b;
        b.classify = [this](const QString& url, double, double, const CancelPtr& cancel) {
            ++started;
            char name[32] = {};
            // On Linux the buffer must hold at least 16 bytes; a thread name has at most 15
            // characters plus the terminator.
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                // Probes run on several threads at once. The lock covers only the two sets and is
                // dropped before the waits below, which would otherwise run one after another.
                std::lock_guard lock(mutex);
                thread_names.insert(QString::fromLatin1(name));
                thread_ids.insert(QThread::currentThreadId());
            }
            if (url == QLatin1String("throw"))
                throw std::runtime_error("boom");
            if (url == QLatin1String("throw-int"))
                throw 42;
            if (url == QLatin1String("hang")) {
                QElapsedTimer t;
                t.start();
                // The 20 s cap ends the wait if no cancel comes. It is longer than the 10 s the
                // tests allow for threads to leave, so a missing cancel still fails them.
                while (!cancel->cancelled() && t.elapsed() < 20000)
                    std::this_thread::sleep_for(5ms); // a stand-in for a network wait
                if (cancel->cancelled())
                    ++cancelled;
                return Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("cancelled")};
            }
            // "ok/812.5/120" gives kind ok, rate 812.5 and a wait of 120 ms. In "dead//100" the
            // rate part is empty and reads as 0; a missing delay also reads as 0.
            const QStringList parts = url.split(u'/');
            std::this_thread::sleep_for(std::chrono::milliseconds(parts.value(2).toInt()));
            const QString kind = parts.value(0);
            const double rate = parts.value(1).toDouble();
            if (kind == QLatin1String("ok"))
                return Verdict{ProbeKind::OK, rate, {}};
            if (kind == QLatin1String("slow"))
                return Verdict{ProbeKind::SLOW, rate, {}};
            if (kind == QLatin1String("skip"))
                return Verdict{ProbeKind::SKIP, 0.0, QStringLiteral("协议不支持检测")};
            return Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("HTTP 404")};
        };
        b.start_thread = [this](std::function<void()> body) {
            // Tested before the counters move, so with a value of 2 two threads start and the
            // third request throws.
            if (threads_started.load() == fail_thread_start_at)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            ++threads_started;
            // Raised before the thread exists and lowered only after its body returns, so a wait
            // for 0 cannot pass while a started thread has yet to run.
            ++threads_alive;
            return std::thread([this, body = std::move(body)] {
                body();
                --threads_alive;
            });
        };
        return b;
    }
};

} // namespace

class TestProbePool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void empty_list_starts_nothing();
    void thread_count_and_names_data();
    void thread_count_and_names();
    void progress_order_and_outcome();
    void stop_returns_promptly_and_cancels();
    void stop_is_asked_while_everything_hangs();
    void throwing_probe_is_dead();
    void thread_that_cannot_start_fails_the_run();
    void throwing_progress_ends_the_run();
};

void TestProbePool::empty_list_starts_nothing() {
    Recorder rec;
    int calls = 0;
    const ProbeOutcome out = probe_entries(
        {}, 8, 1.0, 400, [&](int, int) { ++calls; },
        [&] {
            ++calls;
            return false;
        },
        rec.backend());
    QVERIFY(out.entries.isEmpty());
    QCOMPARE(out.checked(), 0);
    // Both callbacks raise the same counter, so 0 means neither progress nor the stop question was
    // called.
    QCOMPARE(calls, 0);
    QCOMPARE(rec.threads_started.load(), 0);
}

void TestProbePool::thread_count_and_names_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("threads");
    // A count below 1 is raised to one thread, and a count above the number of entries is cut to
    // it: 128 workers for 5 entries start 5.
    QTest::newRow("zero workers") << 0 << 6 << 1;
    QTest::newRow("negative workers") << -3 << 6 << 1;
    QTest::newRow("more workers than entries") << 128 << 5 << 5;
    QTest::newRow("fewer workers") << 3 << 12 << 3;
}

void TestProbePool::thread_count_and_names() {
    QFETCH(int, workers);
    QFETCH(int, entries);
    QFETCH(int, threads);
    Recorder rec;
    QStringList urls;
    for (int i = 0; i < entries; ++i)
        urls << QStringLiteral("ok/500/30"); // long enough for every thread to take one
    const ProbeOutcome out =
        probe_entries(entries_of(urls), workers, 1.0, 400, {}, {}, rec.backend());
    QCOMPARE(out.entries.size(), entries);
    QCOMPARE(rec.threads_started.load(), threads);
    QCOMPARE(rec.threads_alive.load(), 0); // a complete run joins its threads
    // An upper bound only, since the system may let one thread take several entries before another
    // gets to run.
    QVERIFY(rec.thread_ids.size() <= threads);
    // The calling thread waits and reports but runs no probe itself.
    QVERIFY(!rec.thread_ids.contains(QThread::currentThreadId()));
    for (const QString& name : std::as_const(rec.thread_names))
        QVERIFY2(name.startsWith(QLatin1String("probe")), qPrintable(name));
}

void TestProbePool::progress_order_and_outcome() {
    // Later entries finish first: the kept entries still come back in input order.
    const QStringList urls = {"ok/812.5/120", "dead//100", "slow/50/80", "skip//60",
                              "ok/400/40",    "throw",     "ok/999/0",   "dead//10"};
    Recorder rec;
    QList<int> dones;
    QList<int> totals;
    const Qt::HANDLE caller = QThread::currentThreadId();
    bool progress_on_caller = true;
    const ProbeOutcome out = probe_entries(
        entries_of(urls), 4, 1.0, 400,
        [&](int done, int total) {
            dones << done;
            totals << total;
            progress_on_caller = progress_on_caller && QThread::currentThreadId() == caller;
        },
        {}, rec.backend());
    // The count follows completion, not position: it climbs by one whichever entry finishes.
    QCOMPARE(dones, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(totals, QList<int>(8, 8));
    QVERIFY(progress_on_caller);
    QCOMPARE(out.entries, entries_of({"ok/812.5/120", "skip//60", "ok/400/40", "ok/999/0"}));
    // Rates stay in step with the kept entries. The skipped stream has no measured rate and takes
    // 0.0 in its place.
    QCOMPARE(out.rates, (QList<double>{812.5, 0.0, 400.0, 999.0}));
    QCOMPARE(out.dead, 3); // two dead verdicts and the throwing probe
    QCOMPARE(out.slow, 1);
    QCOMPARE(out.skipped, 1);
    // 4 kept + 3 dead + 1 slow = 8; the skipped stream is among the kept ones, so removed() is 3 +
    // 1 = 4.
    QCOMPARE(out.checked(), urls.size());
    QCOMPARE(out.removed(), 4);
}

void TestProbePool::stop_returns_promptly_and_cancels() {
    Recorder rec;
    QStringList urls(10, QStringLiteral("hang"));
    // The worker that takes this entry is free again at once, so all three workers end up in a
    // hanging probe.
    urls[0] = QStringLiteral("ok/700/0");
    std::atomic<bool> stop{false};
    QElapsedTimer since_stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(500ms); // let the pool settle into its waits
        // Started before stop is set: the run is expected to return only once it sees the flag,
        // and by then the timer is running.
        since_stop.start();
        stop = true;
    });
    QList<int> dones;
    const ProbeOutcome out = probe_entries(
        entries_of(urls), 3, 1.0, 400, [&](int done, int) { dones << done; },
        [&] { return stop.load(); }, rec.backend());
    const qint64 latency = since_stop.elapsed();
    // Joined before any check, because a failed check returns from the test and destroying a
    // joinable std::thread terminates the program.
    stopper.join();
    QVERIFY2(latency < 1500, qPrintable(QString::number(latency))); // about 0.2 s when idle
    QCOMPARE(dones, QList<int>{1});
    // Entry 0 finished; the rest are kept unprobed, in place, with rate 0.0.
    QCOMPARE(out.entries, entries_of(urls));
    QCOMPARE(out.rates, (QList<double>{700, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(out.skipped, 9);
    // The cancelled probes do return a DEAD verdict, but after the stop it no longer reaches the
    // outcome.
    QCOMPARE(out.dead, 0);
    // The probes in flight see the cancel flag and end; nothing queued ever starts.
    QTRY_COMPARE_WITH_TIMEOUT(rec.threads_alive.load(), 0, 10000);
    QCOMPARE(rec.cancelled.load(), 3);
    // Entry 0 plus one hanging probe for each of the three workers; the other six entries stay in
    // the queue.
    QCOMPARE(rec.started.load(), 4);
}

void TestProbePool::stop_is_asked_while_everything_hangs() {
    Recorder rec;
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    const ProbeOutcome out = probe_entries(
        entries_of(QStringList(4, QStringLiteral("hang"))), 4, 1.0, 400, {},
        [&] {
            ++asked;
            return clock.elapsed() >= 1000;
        },
        rec.backend());
    // One question per wait of at most 0.2 s: at least five in the first second.
    QVERIFY2(asked >= 5, qPrintable(QString::number(asked)));
    QCOMPARE(out.skipped, 4);
    QTRY_COMPARE_WITH_TIMEOUT(rec.threads_alive.load(), 0, 10000);
}

void TestProbePool::throwing_probe_is_dead() {
    Recorder rec;
    const ProbeOutcome out = probe_entries(entries_of({"throw", "throw-int", "ok/1/0"}), 2, 1.0,
                                           400, {}, {}, rec.backend());
    QCOMPARE(out.dead, 2);
    QCOMPARE(out.entries, entries_of({"ok/1/0"}));
    // The wording the pool gives an error that escapes a probe.
    QCOMPARE(probe_detail::verdict_of_error(std::make_exception_ptr(std::runtime_error("boom"))),
             (Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("检测异常：runtime_error: boom")}));
    // An int carries neither a type name nor a text to report, so the name becomes unknown and the
    // text stays empty.
    QCOMPARE(probe_detail::verdict_of_error(std::make_exception_ptr(42)).reason,
             QStringLiteral("检测异常：unknown: "));
}

void TestProbePool::thread_that_cannot_start_fails_the_run() {
    Recorder rec;
    // Of the four threads asked for, two start and the third fails.
    rec.fail_thread_start_at = 2;
    bool threw = false;
    try {
        probe_entries(entries_of(QStringList(6, QStringLiteral("hang"))), 4, 1.0, 400, {}, {},
                      rec.backend());
    } catch (const std::system_error&) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(rec.threads_started.load(), 2);
    // The two threads that did start are cancelled and leave.
    QTRY_COMPARE_WITH_TIMEOUT(rec.threads_alive.load(), 0, 10000);
}

void TestProbePool::throwing_progress_ends_the_run() {
    Recorder rec;
    QStringList urls(8, QStringLiteral("hang"));
    // With one worker, the dead entry finishes first and its progress call throws; the rest would
    // hang unless cancelled.
    urls[0] = QStringLiteral("dead//0");
    bool threw = false;
    try {
        probe_entries(
            entries_of(urls), 1, 1.0, 400, [](int, int) { throw std::runtime_error("progress"); },
            {}, rec.backend());
    } catch (const std::runtime_error& e) {
        // The text shows that the callback's own exception came through, not some other
        // runtime_error.
        threw = QByteArray(e.what()) == "progress";
    }
    QVERIFY(threw);
    QTRY_COMPARE_WITH_TIMEOUT(rec.threads_alive.load(), 0, 10000);
    // The one worker may or may not have taken the second entry before the error; nothing later
    // ever starts.
    QVERIFY(rec.started.load() <= 2);
}

QTEST_GUILESS_MAIN(TestProbePool)
#include "test_probe_pool.moc"
