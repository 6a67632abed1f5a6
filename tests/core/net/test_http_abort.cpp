// The process-wide abort of the HTTP client (its own executable: the abort cannot be undone).

#include "core/net/http_client.h"
#include "support/http_test_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;

class TestHttpAbort : public QObject {
    Q_OBJECT

private slots:
    void abort_ends_waiting_workers_and_later_requests();
};

void TestHttpAbort::abort_ends_waiting_workers_and_later_requests() {
    http_global_init();
    HttpTestServer server;
    HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/hang", hang);
    // 1 MiB at one byte every 200 ms would take more than two days, so this worker is still in the
    // middle of the body when the abort comes.
    HttpRoute slow = HttpRoute::sized(1 << 20);
    slow.trickle_bytes = 1;
    slow.trickle_interval_ms = 200;
    server.set_route("/slow", slow);

    std::atomic<int> cancelled{0};
    auto worker = [&](const QString& path, bool read_body) {
        // An exception that left a std::thread function would end the whole process. Swallowed
        // here, it shows up as a missing count in cancelled.
        try {
            HttpStream s({.url = server.url(path), .timeout = 60.0});
            bool ok = s.open();
            QByteArray chunk;
            while (ok && read_body && !s.at_end())
                ok = s.read(65536, chunk);
            if (s.error().kind == HttpFailure::Cancelled)
                ++cancelled;
        } catch (...) {
        }
    };
    QElapsedTimer timer;
    timer.start();
    std::thread waiting(worker, QStringLiteral("/hang"), false);
    std::thread reading(worker, QStringLiteral("/slow"), true);
    // Both requests must have arrived before the abort, or a worker could be stopped at its start
    // and not while it waits.
    QVERIFY(server.wait_for_requests(2));
    http_abort_all();
    waiting.join();
    reading.join();
    QCOMPARE(cancelled.load(), 2);
    // Half of the 60 s time-out, so the workers cannot have ended by timing out.
    QVERIFY(timer.elapsed() < 30000);
    QVERIFY(http_aborted());

    HttpStream later({.url = server.url("/hang"), .timeout = 60.0});
    QVERIFY(!later.open());
    QCOMPARE(later.error().kind, HttpFailure::Cancelled);
    // Still two: the later request failed without reaching the server.
    QCOMPARE(server.request_count(), 2);
}

QTEST_GUILESS_MAIN(TestHttpAbort)
#include "test_http_abort.moc"
