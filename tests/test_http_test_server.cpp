// The loopback test server itself: many connections at once, pacing, the request log and the
// bare TCP listener, checked with plain sockets so that no client logic is involved.

#include "support/http_test_server.h"
#include "support/posix_fd.h"
#include "support/tcp_test_listener.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <poll.h>
#include <vector>

using namespace qorvel::test;

namespace {

// Returns a socket connected to the loopback address, or an invalid one when connecting fails.
// With `blocking` false the connection may still be under way on return.
PosixFd connect_to(quint16 port, bool blocking = true) {
    PosixFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const int rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A non-blocking connect reports EINPROGRESS while the handshake runs, which is no failure;
    // the socket is kept so that the caller can poll it.
    if (rc != 0 && !(errno == EINPROGRESS && !blocking))
        fd.reset();
    return fd;
}

// One send is enough for these short requests, and a partial one counts as failure. MSG_NOSIGNAL
// turns a closed connection into an error instead of a SIGPIPE that would end the test program.
bool send_all(int fd, const QByteArray& data) {
    return ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
}

// Everything the server sends until it closes (or `time_ms` pass).
QByteArray read_all(int fd, int time_ms = 10000) {
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Polling in steps of 100 ms lets the time limit take effect even when the server stays
    // silent. What has arrived by then is returned.
    while (timer.elapsed() < time_ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means that the server closed the connection, a negative value an error; both end
        // the reading and keep the bytes so far.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

// The two extra headers differ in case and are not in alphabetical order, so the log test can tell
// whether order and spelling are kept.
QByteArray get_line(const QByteArray& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-B: 2\r\nx-a: 1\r\n\r\n";
}

} // namespace

// Each test starts its own server, so routes, logs and counts do not carry over. Answers are read
// up to the close of the connection, which is why a test sends one request per socket.
class TestHttpTestServer : public QObject {
    Q_OBJECT

private slots:
    void serves_256_connections_at_once();
    void logs_requests_with_headers_in_order();
    void paced_body_keeps_its_rate();
    void chunked_and_unknown_routes();
    void gate_holds_answers_until_opened();
    void byte_ranges_data();
    void byte_ranges();
    void tcp_listener_modes();
};

void TestHttpTestServer::serves_256_connections_at_once() {
    HttpTestServer server;
    // Every answer waits for the gate, opened once all the connections are open together.
    auto gate = std::make_shared<HttpGate>();
    HttpRoute slow = HttpRoute::text("ok");
    // The test holds on to the gate as well, so that it can open it after the route is in use.
    slow.gate = gate;
    server.set_route("/slow", slow);
    std::vector<PosixFd> clients;
    for (int i = 0; i < 256; ++i) {
        // The vector keeps the sockets open to the end of the test, so that the 256 connections
        // overlap.
        clients.push_back(connect_to(server.port()));
        QVERIFY(clients.back().valid());
        // The differing queries still lead to the one route, and are counted together under
        // "/slow" below.
        QVERIFY(send_all(clients.back().get(), get_line("/slow?n=" + QByteArray::number(i))));
    }
    // Opening the gate earlier could let the first connections finish before the last were
    // accepted, and the peak would stay below 256.
    QVERIFY(server.wait_for_requests(256));
    gate->open();
    for (const PosixFd& fd : clients) {
        const QByteArray answer = read_all(fd.get());
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
        QVERIFY(answer.endsWith("\r\n\r\nok"));
    }
    QCOMPARE(server.request_count("/slow"), 256);
    QVERIFY(server.peak_connections() >= 256);
    QVERIFY(server.wait_finished(256));
}

void TestHttpTestServer::logs_requests_with_headers_in_order() {
    HttpTestServer server;
    // A route with a query wins over one with the bare path: x=1 gets "exact", while x=2 has no
    // route of its own and falls back to "/a".
    server.set_route("/a?x=1", HttpRoute::text("exact"));
    server.set_route("/a", HttpRoute::text("by path"));
    PosixFd one = connect_to(server.port());
    QVERIFY(send_all(one.get(), get_line("/a?x=1")));
    QVERIFY(read_all(one.get()).endsWith("exact"));
    PosixFd two = connect_to(server.port());
    QVERIFY(send_all(two.get(), get_line("/a?x=2")));
    QVERIFY(read_all(two.get()).endsWith("by path"));
    const auto log = server.requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].target, QByteArray("/a?x=1"));
    // Names are logged as they were sent, in that order, but looked up without regard to case:
    // "X-A" finds "x-a".
    QCOMPARE(log[0].header_names(), (QList<QByteArray>{"Host", "X-B", "x-a"}));
    QCOMPARE(log[0].header("X-A"), QByteArray("1"));
    // Counting by path takes in both requests, whatever their query and whichever route answered.
    QCOMPARE(server.request_count("/a"), 2);
    // The flags are read after both answers have finished. Each client read to the end, so neither
    // may be marked as gone.
    QVERIFY(server.wait_finished(2));
    QVERIFY(!server.requests()[0].peer_gone);
    QVERIFY(!server.requests()[1].peer_gone);
}

void TestHttpTestServer::paced_body_keeps_its_rate() {
    HttpTestServer server;
    HttpRoute paced = HttpRoute::sized(256 * 1024);
    paced.kib_per_second = 512;
    server.set_route("/paced", paced);
    PosixFd fd = connect_to(server.port());
    QElapsedTimer timer;
    // Started before the request is sent, so the measured time covers the whole transfer.
    timer.start();
    QVERIFY(send_all(fd.get(), get_line("/paced")));
    const QByteArray answer = read_all(fd.get());
    // 256 KiB at 512 KiB/s cannot arrive in less than half a second.
    QVERIFY2(timer.elapsed() >= 450, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(answer.endsWith(body_bytes(256 * 1024)));
    QVERIFY(server.wait_finished(1));
    QCOMPARE(server.requests()[0].body_bytes_sent, 256 * 1024);
}

void TestHttpTestServer::chunked_and_unknown_routes() {
    HttpTestServer server;
    HttpRoute chunked = HttpRoute::text("hello world");
    chunked.framing = HttpRoute::Framing::Chunked;
    // Pieces of 5 bytes cut the 11 bytes of "hello world" into 5, 5 and 1; a chunk of length 0
    // ends the body.
    chunked.trickle_bytes = 5;
    server.set_route("/c", chunked);
    PosixFd fd = connect_to(server.port());
    QVERIFY(send_all(fd.get(), get_line("/c")));
    QVERIFY(read_all(fd.get()).endsWith("\r\n\r\n5\r\nhello\r\n5\r\n worl\r\n1\r\nd\r\n0\r\n\r\n"));

    PosixFd missing = connect_to(server.port());
    QVERIFY(send_all(missing.get(), get_line("/nothing")));
    QVERIFY(read_all(missing.get()).startsWith("HTTP/1.1 404 Not Found\r\n"));
}

void TestHttpTestServer::gate_holds_answers_until_opened() {
    HttpTestServer server;
    auto gate = std::make_shared<HttpGate>();
    HttpRoute held = HttpRoute::text("late");
    held.gate = gate;
    server.set_route("/held", held);
    PosixFd fd = connect_to(server.port());
    QVERIFY(send_all(fd.get(), get_line("/held")));
    QVERIFY(server.wait_for_requests(1));
    // Logged, but nothing answered while the gate is closed.
    pollfd p{fd.get(), POLLIN, 0};
    // Zero from poll means that the time ran out. A closed connection would count as readable too,
    // so this also shows that the server has not hung up.
    QCOMPARE(::poll(&p, 1, 300), 0);
    gate->open();
    QVERIFY(read_all(fd.get()).endsWith("\r\n\r\nlate"));
    QVERIFY(server.wait_finished(1));
}

void TestHttpTestServer::byte_ranges_data() {
    QTest::addColumn<QByteArray>("range"); // the Range header's value; empty: none
    QTest::addColumn<QByteArray>("status_line");
    QTest::addColumn<QByteArray>("content_range"); // empty: none
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no range") << QByteArray() << QByteArray("HTTP/1.1 200 OK") << QByteArray()
                              << QByteArray("0123456789");
    // Both ends of a range are included, so 2-4 is three bytes; the number after the slash is the
    // full size of 10.
    QTest::newRow("first-last") << QByteArray("bytes=2-4")
                                << QByteArray("HTTP/1.1 206 Partial Content")
                                << QByteArray("bytes 2-4/10") << QByteArray("234");
    QTest::newRow("open end") << QByteArray("bytes=7-")
                              << QByteArray("HTTP/1.1 206 Partial Content")
                              << QByteArray("bytes 7-9/10") << QByteArray("789");
    // An end beyond the file is cut to the last byte, 9.
    QTest::newRow("last past the end")
        << QByteArray("bytes=8-100") << QByteArray("HTTP/1.1 206 Partial Content")
        << QByteArray("bytes 8-9/10") << QByteArray("89");
    // Without a first number the value counts from the end: the last 3 of 10 bytes are 7 to 9.
    QTest::newRow("suffix") << QByteArray("bytes=-3") << QByteArray("HTTP/1.1 206 Partial Content")
                            << QByteArray("bytes 7-9/10") << QByteArray("789");
    // Offsets run from 0 to 9, so 10 is the first start that cannot be served. The answer names
    // the size and has no body.
    QTest::newRow("start past the end")
        << QByteArray("bytes=10-") << QByteArray("HTTP/1.1 416 Range Not Satisfiable")
        << QByteArray("bytes */10") << QByteArray();
    // Several ranges, like a backwards one, get the whole file with status 200 and not an error.
    QTest::newRow("two ranges: ignored")
        << QByteArray("bytes=0-1,4-5") << QByteArray("HTTP/1.1 200 OK") << QByteArray()
        << QByteArray("0123456789");
    QTest::newRow("backwards: ignored") << QByteArray("bytes=5-2") << QByteArray("HTTP/1.1 200 OK")
                                        << QByteArray() << QByteArray("0123456789");
}

void TestHttpTestServer::byte_ranges() {
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, status_line);
    QFETCH(QByteArray, content_range);
    QFETCH(QByteArray, body);
    HttpTestServer server;
    HttpRoute file = HttpRoute::text("0123456789", "video/mp4");
    file.serve_ranges = true;
    server.set_route("/file.mp4", file);
    PosixFd fd = connect_to(server.port());
    QByteArray request = "GET /file.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // An empty value stands for a request without the header, not for a header with nothing in it.
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    QVERIFY(send_all(fd.get(), request + "\r\n"));
    const QByteArray answer = read_all(fd.get());
    const qsizetype head_end = answer.indexOf("\r\n\r\n");
    QVERIFY2(head_end > 0, answer.constData());
    // Splitting at the newline leaves a carriage return on each line, which trimmed() removes
    // before the comparisons.
    const QList<QByteArray> head = answer.left(head_end).split('\n');
    QCOMPARE(head.first().trimmed(), status_line);
    QByteArray got_range;
    QByteArray accept;
    QByteArray length;
    for (const QByteArray& line : head) {
        if (line.startsWith("Content-Range: "))
            got_range = line.mid(15).trimmed();
        else if (line.startsWith("Accept-Ranges: "))
            accept = line.mid(15).trimmed();
        else if (line.startsWith("Content-Length: "))
            length = line.mid(16).trimmed();
    }
    QCOMPARE(got_range, content_range);
    // Expected in each row, also when the range was ignored or could not be served.
    QCOMPARE(accept, QByteArray("bytes"));
    QCOMPARE(answer.mid(head_end + 4), body);
    // The length is that of the part sent, not of the file: 3 for "234" and 0 for the 416 answer.
    QCOMPARE(length, QByteArray::number(body.size()));
}

void TestHttpTestServer::tcp_listener_modes() {
    TcpTestListener refuse(TcpTestListener::Mode::Refuse);
    // The blocking connect fails at once on a refused port, and the helper then returns an invalid
    // socket.
    QVERIFY(!connect_to(refuse.port()).valid());

    TcpTestListener hold(TcpTestListener::Mode::Hold);
    PosixFd held = connect_to(hold.port());
    QVERIFY(held.valid());
    QVERIFY(send_all(held.get(), "hello"));
    pollfd p{held.get(), POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 300), 0); // nothing comes back, and the connection stays open

    TcpTestListener stall(TcpTestListener::Mode::Stall);
    // A blocking connect would hang here, so the socket is made non-blocking. It counts as valid
    // while the handshake is pending, and would become writable once connected.
    PosixFd pending = connect_to(stall.port(), false);
    QVERIFY(pending.valid());
    pollfd w{pending.get(), POLLOUT, 0};
    QCOMPARE(::poll(&w, 1, 500), 0); // the handshake does not complete
}

QTEST_GUILESS_MAIN(TestHttpTestServer)
#include "test_http_test_server.moc"
