// The HTTP client against the loopback test server: what goes on the wire, per-wait time-outs
// with their phase, failure kinds, redirect rules, caps and pull reads.

#include "core/deployment.h"
#include "core/net/http_client.h"
#include "support/http_test_server.h"
#include "support/https_test_server.h"
#include "support/tcp_test_listener.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;
using qorvel::test::TcpTestListener;

// QTest keeps table values in QVariant, and this lets the HttpFailure columns be stored there and
// fetched by type. The other enums in the tables travel as int.
Q_DECLARE_METATYPE(qorvel::HttpFailure)

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The time-out is in seconds and limits a single wait, not the whole transfer, unless a test also
// sets a deadline or a body cap.
HttpRequest request_for(const QString& url, double timeout = 5.0) {
    HttpRequest r;
    r.url = url;
    r.headers = {{"Accept", "*/*"}};
    r.timeout = timeout;
    return r;
}

// What one http_get() call left behind. The response can hold facts even when ok is false:
// error_statuses() reads the status from it after a failure.
struct GetResult {
    bool ok = false;
    HttpResponse response;
    HttpError error;
    double seconds = 0;
};

// Blocks the calling thread until the fetch ends, so a server that needs an event loop cannot live
// on this thread. The measured seconds cover the whole call, including any redirects it follows.
GetResult get(const HttpRequest& r) {
    GetResult out;
    QElapsedTimer timer;
    timer.start();
    out.ok = http_get(r, out.response, out.error);
    out.seconds = double(timer.elapsed()) / 1000.0;
    return out;
}

} // namespace

// Tests build the servers or listeners they need themselves, so routes and request counts start
// afresh in each of them and exact counts can be compared.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this once before the other tests, so the global set-up is done before the first
    // request and before any test starts a thread.
    void initTestCase() { http_global_init(); }

    void headers_go_out_in_order_without_content_coding();
    void body_content_type_and_final_url();
    void dribbling_body_within_timeout_succeeds();
    // QTest pairs a slot with the one of the same name ending in _data: that one fills the table,
    // and the test then runs once per row.
    void silence_times_out_in_its_phase_data();
    void silence_times_out_in_its_phase();
    void connect_failures();
    void untrusted_certificate_is_a_connection_failure();
    void error_statuses_data();
    void error_statuses();
    void redirects_are_followed_with_the_same_headers();
    void redirect_rules_data();
    void redirect_rules();
    void redirect_loop_stops_at_the_fifth_repeat();
    void redirect_chain_stops_at_ten_targets();
    void caps_stop_reading_data();
    void caps_stop_reading();
    void pull_reads_return_full_chunks();
    void body_endings_data();
    void body_endings();
    void timeout_during_read_keeps_the_bytes_that_came();
    void deadline_bounds_a_trickling_body();
    void capped_get_is_bounded_as_a_whole();
    void read_until_returns_at_its_time_with_what_came();
    void fast_body_read_slowly_arrives_whole_data();
    void fast_body_read_slowly_arrives_whole();
    void cancel_from_another_thread();
    void refused_addresses_send_nothing_data();
    void refused_addresses_send_nothing();
    void answers_that_are_not_http();
};

void TestHttpClient::headers_go_out_in_order_without_content_coding() {
    HttpTestServer server;
    server.set_route("/s", HttpRoute::text("x"));
    HttpRequest r = request_for(server.url("/s"));
    r.headers = {{"Accept", "*/*"}, {"Connection", "close"}, {"Range", "bytes=0-1048575"}};
    QVERIFY(get(r).ok);
    const auto log = server.requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].method, QByteArray("GET"));
    // The client puts Host and User-Agent first and then the caller's headers in the order given.
    // Comparing the full list also catches any header added unasked.
    QCOMPARE(log[0].header_names(),
             (QList<QByteArray>{"Host", "User-Agent", "Accept", "Connection", "Range"}));
    QCOMPARE(log[0].header("User-Agent"), http_user_agent());
    QCOMPARE(log[0].header("Range"), QByteArray("bytes=0-1048575"));
    // Without this header the client does not ask for a compressed body, so its byte counts and
    // caps refer to the content as it is.
    QVERIFY(!log[0].has_header("Accept-Encoding"));
    QCOMPARE(http_user_agent(), "Qorvel-Player (+" + deployment().maker_site.toLatin1() + ")");
    // The line above ties the agent to the deployment data; this one pins the final text, so a
    // changed maker_site fails here even though the two still agree with each other.
    QCOMPARE(http_user_agent(), QByteArray("Qorvel-Player (+http://www.qorvel.example)"));

    // A listing's request: its own Accept and nothing more.
    HttpRequest page = request_for(server.url("/s"));
    page.headers = {{"Accept", "text/html,*/*"}};
    QVERIFY(get(page).ok);
    // The log grows over the life of the server: index 0 is still the request made above.
    const auto second = server.requests().at(1);
    QCOMPARE(second.header_names(), (QList<QByteArray>{"Host", "User-Agent", "Accept"}));
    QCOMPARE(second.header("Accept"), QByteArray("text/html,*/*"));
}

void TestHttpClient::body_content_type_and_final_url() {
    HttpTestServer server;
    server.set_route("/page", HttpRoute::text("<html>hi</html>", "text/html; charset=GBK"));
    const GetResult r = get(request_for(server.url("/page?q=1")));
    QVERIFY2(r.ok, qPrintable(r.error.message));
    QCOMPARE(r.response.status, 200);
    QCOMPARE(r.response.body, QByteArray("<html>hi</html>"));
    QCOMPARE(r.response.content_type, QStringLiteral("text/html; charset=GBK"));
    // Without a redirect the final address is the one asked for, query included.
    QCOMPARE(r.response.final_url, server.url("/page?q=1"));

    server.set_route("/none", HttpRoute::text("abc", ""));
    const GetResult bare = get(request_for(server.url("/none")));
    QVERIFY(bare.ok);
    QCOMPARE(bare.response.content_type, QString());
}

void TestHttpClient::dribbling_body_within_timeout_succeeds() {
    // 12 pieces 300 ms apart: about 3.3 s in all, far beyond the 1 s time-out, yet no single
    // wait is longer than 300 ms.
    HttpTestServer server;
    HttpRoute slow = HttpRoute::text(QByteArray(48, 'd'));
    slow.trickle_bytes = 4;
    slow.trickle_interval_ms = 300;
    server.set_route("/slow", slow);
    const GetResult r = get(request_for(server.url("/slow"), 1.0));
    QVERIFY2(r.ok, qPrintable(r.error.message));
    QCOMPARE(r.response.body, QByteArray(48, 'd'));
    // Shows that the test did what it meant to: the fetch outlived the 1 s time-out, so that limit
    // cannot have been applied to the transfer as a whole.
    QVERIFY(r.seconds > 1.5);
}

void TestHttpClient::silence_times_out_in_its_phase_data() {
    QTest::addColumn<bool>("after_headers");
    QTest::addColumn<int>("phase");
    QTest::newRow("no answer at all") << false << int(HttpPhase::Waiting);
    QTest::newRow("silence after the headers") << true << int(HttpPhase::Body);
}

void TestHttpClient::silence_times_out_in_its_phase() {
    QFETCH(bool, after_headers);
    QFETCH(int, phase);
    HttpTestServer server;
    // Exactly one of the two hangs is set per row. Silence before the headers must be reported as
    // Waiting, silence after them as Body, with the same failure kind for both.
    HttpRoute route = HttpRoute::text("never");
    route.hang_after_accept = !after_headers;
    route.hang_after_headers = after_headers;
    server.set_route("/hang", route);
    const GetResult r = get(request_for(server.url("/hang"), 1.0));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.kind, HttpFailure::Timeout);
    QCOMPARE(int(r.error.phase), phase);
    QVERIFY(r.error.timed_out);
    // The limit on a single wait ended this fetch. The request has neither a deadline nor a cap,
    // and the flag keeps the two sorts of time-out apart.
    QVERIFY(!r.error.deadline_reached);
    // About one second: never early, and well short of anything else (a loaded machine may be
    // slow to wake us).
    QVERIFY2(r.seconds >= 0.95 && r.seconds < 8.0, qPrintable(QString::number(r.seconds)));
}

void TestHttpClient::connect_failures() {
    TcpTestListener closed(TcpTestListener::Mode::Refuse);
    const GetResult refused = get(request_for(closed.url(), 5.0));
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error.kind, HttpFailure::Connect);
    QCOMPARE(refused.error.phase, HttpPhase::Connecting);
    // Refusal and stall share kind and phase, so timed_out is what tells a caller which of them
    // happened.
    QVERIFY(!refused.error.timed_out);
    // The system's words for the refusal, not the client's sentence around them.
    QCOMPARE(refused.error.message, QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    // Below the 5 s time-out: a refusal has to be reported when it comes, not after the wait has
    // run out.
    QVERIFY(refused.seconds < 4.0);

    // A port whose backlog is full never completes the handshake: a time-out while connecting
    // is a connection failure, not the time-out after sending.
    TcpTestListener stalled(TcpTestListener::Mode::Stall);
    const GetResult stall = get(request_for(stalled.url(), 1.0));
    QVERIFY(!stall.ok);
    QCOMPARE(stall.error.kind, HttpFailure::Connect);
    QCOMPARE(stall.error.phase, HttpPhase::Connecting);
    QVERIFY(stall.error.timed_out);
    QVERIFY(!stall.error.message.isEmpty());
    QVERIFY2(stall.seconds >= 0.95 && stall.seconds < 8.0,
             qPrintable(QString::number(stall.seconds)));
}

void TestHttpClient::untrusted_certificate_is_a_connection_failure() {
    // A TLS server whose certificate comes from a CA that the system's store does not hold.
    // It lives on an event loop of its own, since the client blocks this thread.
    QThread thread;
    QObject context;
    // Calls sent through this object run on the new thread, because a queued call runs on the
    // thread its context object belongs to.
    context.moveToThread(&thread);
    thread.start();
    std::unique_ptr<test::HttpsTestServer> server;
    // The server has to be created on the thread whose event loop will serve it. The blocking call
    // waits until the lambda is done, so capturing by reference is sound and server is set before
    // it is read below.
    QMetaObject::invokeMethod(
        &context, [&] { server = std::make_unique<test::HttpsTestServer>(true); },
        Qt::BlockingQueuedConnection);
    const bool listening = server && server->listening();
    const QString url = listening ? server->base_url() + "/x" : QString();
    // A generous time-out: a loaded machine may be slow with the TLS handshake.
    const GetResult r = listening ? get(request_for(url, 60.0)) : GetResult{};
    // The server is also destroyed on its own thread, and before quit(): once the event loop has
    // ended, nobody would run this call and it would block for good.
    QMetaObject::invokeMethod(
        &context, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // The checks wait until the thread has stopped, because a failing QVERIFY returns at once and
    // destroying a QThread that still runs ends the process.
    QVERIFY(listening);
    QVERIFY(url.startsWith("https://127.0.0.1:"));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.kind, HttpFailure::Connect);
    // The TLS handshake counts as part of connecting, so a rejected certificate is reported in the
    // same phase as a refused port, with timed_out left false.
    QCOMPARE(r.error.phase, HttpPhase::Connecting);
    QVERIFY(!r.error.timed_out);
    QVERIFY2(r.error.message.contains("certificate", Qt::CaseInsensitive),
             qPrintable(r.error.message));
}

void TestHttpClient::error_statuses_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
    QTest::newRow("410") << 410;
    QTest::newRow("500") << 500;
    QTest::newRow("308 is not followed") << 308;
    QTest::newRow("301 without a Location") << 301;
}

void TestHttpClient::error_statuses() {
    QFETCH(int, status);
    HttpTestServer server;
    // Only the 308 row gets a Location, and it names a page that exists. If the client followed
    // it, the fetch would succeed and /target would show a request.
    HttpRoute route =
        status == 308 ? HttpRoute::redirect(308, "/target") : HttpRoute::with_status(status);
    route.body_size = 4 * MiB; // the body of an error answer is not read
    server.set_route("/x", route);
    server.set_route("/target", HttpRoute::text("moved here"));
    const GetResult r = get(request_for(server.url("/x")));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.kind, HttpFailure::Status);
    QCOMPARE(r.error.status, status);
    // The status is available in both places after a failure: in the error and in the response,
    // whose body stays empty although the server offers 4 MiB.
    QCOMPARE(r.response.status, status);
    QVERIFY(r.response.body.isEmpty());
    QCOMPARE(server.request_count("/target"), 0);
}

void TestHttpClient::redirects_are_followed_with_the_same_headers() {
    HttpTestServer server;
    HttpTestServer other;
    other.set_route("/end", HttpRoute::text("arrived"));
    server.set_route("/a", HttpRoute::redirect(301, "/b"));
    // A relative target is resolved against the address that sent it: c?x=1 seen at /b becomes
    // /c?x=1. The next two hops use absolute addresses, the last of them on another port.
    server.set_route("/b", HttpRoute::redirect(302, "c?x=1"));
    server.set_route("/c", HttpRoute::redirect(303, server.url("/d").toUtf8()));
    server.set_route("/d", HttpRoute::redirect(307, other.url("/end").toUtf8()));
    HttpRequest r = request_for(server.url("/a"));
    r.headers = {{"Accept", "*/*"}, {"Connection", "close"}, {"Range", "bytes=0-99"}};
    const GetResult got = get(r);
    QVERIFY2(got.ok, qPrintable(got.error.message));
    QCOMPARE(got.response.body, QByteArray("arrived"));
    QCOMPARE(got.response.final_url, other.url("/end"));
    // Four redirects make five requests. The first server logged /a, /b, /c and /d in that order,
    // so index 2 is the /c request, and the one to the other server comes last.
    const auto log = server.requests() + other.requests();
    QCOMPARE(log.size(), 5);
    QCOMPARE(log[2].target, QByteArray("/c?x=1"));
    for (const auto& entry : log) {
        QCOMPARE(entry.header_names(),
                 (QList<QByteArray>{"Host", "User-Agent", "Accept", "Connection", "Range"}));
        // The caller's headers are repeated on every hop, also on the one that leaves for the
        // other server.
        QCOMPARE(entry.header("Range"), QByteArray("bytes=0-99"));
    }
}

void TestHttpClient::redirect_rules_data() {
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("code");
    // The codes of the first three rows are followed elsewhere in these tests, so there it is the
    // scheme of the target that stops the client. In the last row the target is fine and the code
    // stops it.
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << 302;
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/x") << 301;
    QTest::newRow("rtsp") << QByteArray("rtsp://127.0.0.1/x") << 307;
    QTest::newRow("308 to http") << QByteArray("/fine") << 308;
}

void TestHttpClient::redirect_rules() {
    QFETCH(QByteArray, location);
    QFETCH(int, code);
    HttpTestServer server;
    server.set_route("/r", HttpRoute::redirect(code, location));
    server.set_route("/fine", HttpRoute::text("fine"));
    const GetResult r = get(request_for(server.url("/r")));
    QVERIFY(!r.ok);
    // A redirect that is not followed ends as a Status failure with the code of the redirect
    // itself; there is no separate failure kind for it.
    QCOMPARE(r.error.kind, HttpFailure::Status);
    QCOMPARE(r.error.status, code);
    QVERIFY(r.response.body.isEmpty());
    QCOMPARE(server.request_count(), 1);
}

void TestHttpClient::redirect_loop_stops_at_the_fifth_repeat() {
    HttpTestServer server;
    server.set_route("/loop", HttpRoute::redirect(302, "/loop"));
    const GetResult r = get(request_for(server.url("/loop")));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.kind, HttpFailure::Status);
    QCOMPARE(r.error.status, 302);
    // The first request and four repeats; the fifth redirect to the same place is refused.
    QCOMPARE(server.request_count("/loop"), 5);

    // Two addresses taking turns: each may be visited four times by redirect.
    server.set_route("/ping", HttpRoute::redirect(301, "/pong"));
    server.set_route("/pong", HttpRoute::redirect(307, "/ping"));
    // The visits run ping, pong, ping and so on. /ping is asked for once directly and four times
    // by redirect, /pong four times by redirect. The fifth redirect to /pong is refused, which
    // makes nine requests. Only eight redirects were followed, so the limit of ten targets plays
    // no part.
    const GetResult pair = get(request_for(server.url("/ping")));
    QCOMPARE(pair.error.kind, HttpFailure::Status);
    QCOMPARE(server.request_count("/ping"), 5);
    QCOMPARE(server.request_count("/pong"), 4);
    // The last answer came from /ping, hence its 301 and not the 307 of /pong.
    QCOMPARE(pair.error.status, 301);
}

void TestHttpClient::redirect_chain_stops_at_ten_targets() {
    HttpTestServer server;
    for (int i = 0; i < 12; ++i)
        server.set_route("/r" + QByteArray::number(i),
                         HttpRoute::redirect(302, "/r" + QByteArray::number(i + 1)));
    // Replaces the redirect set by the loop. From /r0 the targets are /r1 to /r10, which is
    // exactly ten, and the tenth may still be fetched.
    server.set_route("/r10", HttpRoute::text("ten"));
    const GetResult ten = get(request_for(server.url("/r0")));
    QVERIFY2(ten.ok, qPrintable(ten.error.message));
    QCOMPARE(ten.response.body, QByteArray("ten"));

    // Now /r10 leads on to an eleventh target. Its code differs from the 302 used before it, so
    // the status checked below proves that the chain was given up at /r10 and not earlier.
    server.set_route("/r10", HttpRoute::redirect(303, "/r11"));
    const GetResult eleven = get(request_for(server.url("/r0")));
    QVERIFY(!eleven.ok);
    QCOMPARE(eleven.error.kind, HttpFailure::Status);
    QCOMPARE(eleven.error.status, 303);
    QCOMPARE(server.request_count("/r11"), 0);
}

void TestHttpClient::caps_stop_reading_data() {
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("framing");
    // The two rows also differ in framing, so the cap is tested both with a length known
    // beforehand and with a body that ends when the connection closes.
    QTest::newRow("listing page 8 MiB") << 8 * MiB << int(HttpRoute::Framing::Length);
    QTest::newRow("channel list 32 MiB") << 32 * MiB << int(HttpRoute::Framing::Close);
}

void TestHttpClient::caps_stop_reading() {
    QFETCH(qint64, cap);
    QFETCH(int, framing);
    // Far more than the cap plus whatever the kernel buffers hold on loopback.
    const qint64 size = cap + 48 * MiB;
    HttpTestServer server;
    HttpRoute big = HttpRoute::sized(size);
    big.framing = HttpRoute::Framing(framing);
    server.set_route("/big", big);
    HttpRequest r = request_for(server.url("/big"));
    r.max_body_bytes = cap;
    const GetResult got = get(r);
    QVERIFY2(got.ok, qPrintable(got.error.message));
    // Reaching the cap is a success, not an error: the caller gets a body cut to exactly cap bytes
    // and has to compare sizes itself to notice the cut.
    QCOMPARE(got.response.body.size(), cap);
    QCOMPARE(got.response.body.left(4096), test::body_bytes(4096));
    // The byte at offset cap - 1 has to be the last one. Together with the first 4096 bytes this
    // would show a shifted body without comparing the whole of it.
    QCOMPARE(got.response.body.back(), test::body_byte(cap - 1));
    // The server's record of what it sent is final only once it has finished with the request.
    QVERIFY(server.wait_finished(1));
    const auto entry = server.requests().at(0);
    QVERIFY(entry.peer_gone);
    QVERIFY(entry.body_bytes_sent >= cap);
    // The client has to hang up at the cap. Had it read and dropped the rest, the server would
    // have sent the full size.
    QVERIFY2(entry.body_bytes_sent < size, qPrintable(QString::number(entry.body_bytes_sent)));
}

void TestHttpClient::pull_reads_return_full_chunks() {
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(200000);
    route.trickle_bytes = 30000; // pieces that never line up with the reads
    route.trickle_interval_ms = 10;
    server.set_route("/s", route);
    HttpStream s(request_for(server.url("/s")));
    QVERIFY(s.open());
    QCOMPARE(s.status(), 200);
    QByteArray all;
    QByteArray chunk;
    QList<qsizetype> sizes;
    while (true) {
        QVERIFY2(s.read(65536, chunk), qPrintable(s.error().message));
        // A successful read with an empty chunk marks the end of the body. A failure returns false
        // instead and stops the test in the line above.
        if (chunk.isEmpty())
            break;
        sizes.append(chunk.size());
        all += chunk;
    }
    // A read waits until it has the amount asked for, and only the last may be short: 3 * 65536 =
    // 196608, which leaves 3392 of 200000. Returning whatever had arrived would give sizes that
    // follow the 30000 byte pieces.
    QCOMPARE(sizes, (QList<qsizetype>{65536, 65536, 65536, 3392}));
    QCOMPARE(all, test::body_bytes(200000));
    QVERIFY(s.at_end());
    QCOMPARE(s.body_bytes_read(), 200000);
    // Reading past the end is allowed and gives the same answer again: success and an empty chunk.
    QVERIFY(s.read(65536, chunk));
    QVERIFY(chunk.isEmpty());
}

void TestHttpClient::body_endings_data() {
    QTest::addColumn<int>("framing");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<int>("ending");
    QTest::addColumn<HttpFailure>("failure");
    using F = HttpRoute::Framing;
    using E = HttpRoute::Ending;
    // The server promises 5000 bytes and closes after 4000. The client takes this as a normal end,
    // so a caller who needs the full length has to check it.
    QTest::newRow("closed before the declared length")
        << int(F::Length) << qint64(5000) << int(E::Close) << HttpFailure::None;
    QTest::newRow("closed without a length")
        << int(F::Close) << qint64(-1) << int(E::Close) << HttpFailure::None;
    // A chunked body has an end mark of its own, so here a close without it can be told from a
    // normal end and is reported as Malformed.
    QTest::newRow("chunked body cut off")
        << int(F::Chunked) << qint64(-1) << int(E::Close) << HttpFailure::Malformed;
    QTest::newRow("reset in the body")
        << int(F::Length) << qint64(-1) << int(E::Reset) << HttpFailure::Network;
}

void TestHttpClient::body_endings() {
    QFETCH(int, framing);
    QFETCH(qint64, declared);
    QFETCH(int, ending);
    QFETCH(HttpFailure, failure);
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(4000);
    route.framing = HttpRoute::Framing(framing);
    route.declared_length = declared;
    route.ending = HttpRoute::Ending(ending);
    // A negative length selects the rows that break off early: 1500 of the 4000 bytes are sent
    // before the ending takes effect.
    if (declared < 0)
        route.stop_after = 1500;
    server.set_route("/b", route);
    HttpStream s(request_for(server.url("/b")));
    QVERIFY(s.open());
    QByteArray all;
    QByteArray chunk;
    bool ok = true;
    while (ok) {
        ok = s.read(65536, chunk);
        // Added before ok is looked at, because a failed read can still hand over bytes that came
        // before the failure.
        all += chunk;
        if (chunk.isEmpty())
            break;
    }
    QCOMPARE(s.error().kind, failure);
    QCOMPARE(ok, failure == HttpFailure::None);
    if (failure == HttpFailure::None) {
        QCOMPARE(all, test::body_bytes(declared >= 0 ? 4000 : 1500));
    } else {
        QCOMPARE(s.error().phase, HttpPhase::Body);
        // After a reset the system may discard bytes that were received but not yet read, so how
        // many arrive is open. Those that do must be the true beginning of the body.
        QVERIFY(test::body_bytes(1500).startsWith(all));
    }
}

void TestHttpClient::timeout_during_read_keeps_the_bytes_that_came() {
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(100000);
    route.stop_after = 1000;
    route.ending = HttpRoute::Ending::Hang;
    server.set_route("/s", route);
    HttpStream s(request_for(server.url("/s"), 1.0));
    QVERIFY(s.open());
    QByteArray chunk;
    // The read asks for 65536 bytes, gets 1000 and then silence. It returns false and still fills
    // the chunk, so a caller who drops the chunk on failure loses data.
    QVERIFY(!s.read(65536, chunk));
    QCOMPARE(s.error().kind, HttpFailure::Timeout);
    QCOMPARE(s.error().phase, HttpPhase::Body);
    QCOMPARE(chunk, test::body_bytes(1000));
}

void TestHttpClient::deadline_bounds_a_trickling_body() {
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(100000);
    route.trickle_bytes = 10;
    route.trickle_interval_ms = 100;
    server.set_route("/s", route);
    HttpRequest r = request_for(server.url("/s"), 5.0);
    // Ten bytes every 100 ms never leave a wait near 5 s, and the whole body would take 1000 s.
    // Only the deadline can end this read, after roughly 300 bytes.
    r.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    HttpStream s(r);
    QVERIFY(s.open());
    QByteArray chunk;
    QVERIFY(!s.read(65536, chunk));
    QCOMPARE(s.error().kind, HttpFailure::Timeout);
    QVERIFY(s.error().deadline_reached);
    QVERIFY(!chunk.isEmpty());
}

void TestHttpClient::capped_get_is_bounded_as_a_whole() {
    // Ten bytes every 100 ms keep every wait of 1 s short; the body would take 20 s. A fetch
    // capped at 64 KiB is allowed (4 + 1) waits of 1 s in all.
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(2000);
    route.trickle_bytes = 10;
    route.trickle_interval_ms = 100;
    server.set_route("/s", route);
    HttpRequest r = request_for(server.url("/s"), 1.0);
    // Setting the cap is what gives this fetch a limit as a whole. The body is far smaller than 64
    // KiB, so the cap itself is never reached.
    r.max_body_bytes = 64 * 1024;
    const GetResult got = get(r);
    QVERIFY(!got.ok);
    QCOMPARE(got.error.kind, HttpFailure::Timeout);
    QCOMPARE(got.error.phase, HttpPhase::Body);
    QVERIFY(got.error.deadline_reached);
    QVERIFY2(qAbs(got.error.allowed_seconds - 5.0) < 0.1,
             qPrintable(QString::number(got.error.allowed_seconds)));
    // Some bytes had arrived by then, but http_get() does not hand over a partial body after a
    // time-out. HttpStream::read() does, as the two tests above show.
    QVERIFY(got.response.body.isEmpty());
    QCOMPARE(fetch_budget(64 * 1024, 1.0), std::chrono::milliseconds(5000));
    // One byte over 64 KiB begins a second block, which adds one more wait: (4 + 2) * 1 s = 6 s.
    QCOMPARE(fetch_budget(64 * 1024 + 1, 1.0), std::chrono::milliseconds(6000));
}

void TestHttpClient::read_until_returns_at_its_time_with_what_came() {
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(100000);
    route.trickle_bytes = 10;
    route.trickle_interval_ms = 100;
    server.set_route("/s", route);
    HttpStream s(request_for(server.url("/s"), 5.0));
    QVERIFY(s.open());
    using std::chrono::steady_clock;
    QByteArray first;
    const auto t0 = steady_clock::now();
    // The time given to a read is not a deadline: when it comes, the read succeeds with what it
    // has, and the stream stays usable. A request's deadline makes the read fail.
    QVERIFY(s.read(65536, first, t0 + std::chrono::milliseconds(500)));
    const auto waited = steady_clock::now() - t0;
    QVERIFY(waited >= std::chrono::milliseconds(490));
    QVERIFY(waited < std::chrono::milliseconds(1500));
    QVERIFY(!first.isEmpty());
    // At ten bytes every 100 ms about 50 bytes come in 500 ms, so the limit of 1000 leaves ample
    // room and still shows that the read returned early.
    QVERIFY(first.size() < 1000);
    QVERIFY(!s.at_end());
    // The stream goes on where the early return left it; a point already passed returns at
    // once with whatever is buffered.
    QByteArray second;
    QVERIFY(s.read(65536, second, steady_clock::now() + std::chrono::milliseconds(300)));
    QVERIFY(!second.isEmpty());
    QByteArray third;
    QVERIFY(s.read(65536, third, steady_clock::now() - std::chrono::milliseconds(1)));
    // The third chunk may be empty. Joined together, the pieces must equal the start of the body,
    // so no byte was lost or repeated between the reads.
    QCOMPARE(first + second + third, test::body_bytes(first.size() + second.size() + third.size()));
}

void TestHttpClient::fast_body_read_slowly_arrives_whole_data() {
    QTest::addColumn<qint64>("piece");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("small reads") << qint64(1000) << false;
    QTest::newRow("small reads, chunked") << qint64(1000) << true;
    QTest::newRow("reads larger than the held bytes") << qint64(1 << 20) << false;
}
void TestHttpClient::fast_body_read_slowly_arrives_whole() {
    // The server sends 3 MiB at once while the reader takes its time: receiving pauses while
    // the client holds enough and resumes as the reads take bytes, without losing or repeating
    // any.
    QFETCH(qint64, piece);
    QFETCH(bool, chunked);
    const qint64 size = 3 << 20;
    HttpTestServer server;
    HttpRoute route = HttpRoute::sized(size);
    if (chunked)
        route.framing = HttpRoute::Framing::Chunked;
    server.set_route("/s", route);
    HttpStream s(request_for(server.url("/s"), 5.0));
    QVERIFY(s.open());
    QByteArray body;
    QByteArray chunk;
    int reads = 0;
    while (!s.at_end()) {
        QVERIFY2(s.read(piece, chunk), qPrintable(s.error().message));
        body += chunk;
        // Pauses after reads 1, 65, 129 and so on. With 1000 byte pieces that is 50 pauses in 3146
        // reads, about one second in all; with 1 MiB pieces the pause after the first read is what
        // counts.
        if (++reads % 64 == 1)
            QThread::msleep(20); // let the server fill whatever the client will take
    }
    QCOMPARE(body.size(), size);
    QVERIFY(body == test::body_bytes(size));
}

void TestHttpClient::cancel_from_another_thread() {
    HttpTestServer server;
    HttpRoute route;
    route.hang_after_accept = true;
    server.set_route("/hang", route);
    auto cancel = std::make_shared<HttpCancel>();
    HttpRequest r = request_for(server.url("/hang"), 30.0);
    r.cancel = cancel;
    std::thread canceller([&server, cancel] {
        // Waits for the request to arrive, so that the cancel meets a fetch under way and not one
        // that has yet to start.
        server.wait_for_requests(1);
        cancel->cancel();
    });
    const GetResult got = get(r);
    canceller.join();
    QVERIFY(!got.ok);
    QCOMPARE(got.error.kind, HttpFailure::Cancelled);
    // Well below the 30 s time-out, so it was the cancel that ended the wait.
    QVERIFY(got.seconds < 20.0);
    // A cancelled switch stops later requests before they start.
    QCOMPARE(get(r).error.kind, HttpFailure::Cancelled);
    // The second get() reused the same request, whose switch stays cancelled, and nothing more
    // reached the server.
    QCOMPARE(server.request_count(), 1);
}

void TestHttpClient::refused_addresses_send_nothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpFailure>("failure");
    QTest::newRow("blank") << QStringLiteral("/a b") << HttpFailure::Refused;
    // Sent as it stands, the line break would end the request line and turn the rest into a header
    // of its own.
    QTest::newRow("CR LF") << QStringLiteral("/a\r\nX-Injected: 1") << HttpFailure::Refused;
    QTest::newRow("tab") << QStringLiteral("/a\tb") << HttpFailure::Refused;
    QTest::newRow("NUL") << QStringLiteral("/a") + QChar(0) << HttpFailure::Refused;
    QTest::newRow("DEL") << QStringLiteral("/a\x7f") << HttpFailure::Refused;
    QTest::newRow("non-ASCII") << QStringLiteral("/频道") << HttpFailure::Refused;
    // Without a host after "//" nothing is sent, though a lenient reading would find one.
    QTest::newRow("one slash") << QStringLiteral("http:/127.0.0.1:%1/x") << HttpFailure::Refused;
    QTest::newRow("three slashes")
        << QStringLiteral("http:///127.0.0.1:%1/x") << HttpFailure::Refused;
    QTest::newRow("no host before the port")
        << QStringLiteral("http://:%1/x") << HttpFailure::Refused;
    QTest::newRow("user and port only")
        << QStringLiteral("http://user@:%1/x") << HttpFailure::Refused;
    QTest::newRow("empty brackets") << QStringLiteral("http://[]:%1/x") << HttpFailure::Refused;
}

void TestHttpClient::refused_addresses_send_nothing() {
    QFETCH(QString, path);
    QFETCH(HttpFailure, failure);
    HttpTestServer server;
    // A row is a path on the server, or a whole address with %1 for the server's port.
    const QString url = path.startsWith(u'/') ? server.url(path) : path.arg(server.port());
    const GetResult r = get(request_for(url));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.kind, failure);
    QVERIFY(!r.error.message.isEmpty());
    // Give a stray request every chance to show up before counting.
    QVERIFY(!server.wait_for_requests(1, 200));
}

void TestHttpClient::answers_that_are_not_http() {
    HttpTestServer server;
    HttpRoute garbage;
    // The answer does not begin with an HTTP status line, so it counts as Malformed although the
    // connection itself worked.
    garbage.raw_response = "SSH-2.0-OpenSSH\r\n\r\nnonsense";
    server.set_route("/garbage", garbage);
    HttpRoute reset;
    reset.reset_after_request = true;
    server.set_route("/reset", reset);

    QCOMPARE(get(request_for(server.url("/garbage"))).error.kind, HttpFailure::Malformed);
    const GetResult r = get(request_for(server.url("/reset")));
    QCOMPARE(r.error.kind, HttpFailure::Network);
    // The reset comes after the request was sent and before any answer, so the phase is Waiting
    // and the kind is Network, not Connect.
    QCOMPARE(r.error.phase, HttpPhase::Waiting);

    const GetResult bad_port = get(request_for(QStringLiteral("http://127.0.0.1:port/")));
    QCOMPARE(bad_port.error.kind, HttpFailure::Refused);
    const GetResult ftp = get(request_for(QStringLiteral("ftp://127.0.0.1/")));
    // An address the client cannot accept is Refused, like the port that is not a number. This one
    // is well formed but has a scheme the client does not serve, and that is reported as Connect.
    QCOMPARE(ftp.error.kind, HttpFailure::Connect);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
