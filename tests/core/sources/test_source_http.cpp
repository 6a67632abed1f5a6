// The HTTP behaviour of both source readers (web folder listing and IPTV list download) against
// the loopback test server: every finished failure text, time-outs, redirects, caps and headers.

#include "core/net/http_failure_text.h"
#include "core/sources/iptv.h"
#include "core/sources/net_scan.h"
#include "support/http_test_server.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;

// addColumn and QFETCH can carry the type only once it is a metatype; the declaration has to stand
// at global scope, before its first use.
Q_DECLARE_METATYPE(HttpRoute)
Q_DECLARE_METATYPE(HttpFailure)

namespace {

// Which reader a row goes through.
enum class Reader { Listing, Iptv };

// Runs one reader on `url` and returns the text of its finished failure, "" when it succeeded,
// or "ordinary: <text>" for a failure that has no message of its own.
QString failure_of(Reader reader, const QString& url, double timeout) {
    try {
        if (reader == Reader::Listing)
            (void)list_http(url, timeout);
        else
            (void)read_source_text(url, timeout);
        return QString();
    } catch (const SourceError& e) {
        // Both readers' errors share SourceError, so the cast checks that each reader throws its
        // own type; a mix-up comes back as text that no expected value matches.
        const bool right_type = reader == Reader::Listing
                                    ? dynamic_cast<const HttpScanError*>(&e) != nullptr
                                    : dynamic_cast<const IptvError*>(&e) != nullptr;
        return right_type ? e.message() : QStringLiteral("wrong error type: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("ordinary: ") + QString::fromStdString(e.what());
    }
}

// Adds the same case once per reader, in the column order reader, route, timeout, expected, which
// a calling data slot must declare first. The reader travels as an int and is cast back in the
// test.
void add_reader_rows(const char* name, const HttpRoute& route, double timeout,
                     const QString& expected) {
    for (const auto& [reader, tag] :
         {std::pair{Reader::Listing, "listing"}, std::pair{Reader::Iptv, "iptv"}})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(tag, name)))
            << static_cast<int>(reader) << route << timeout << expected;
}

HttpRoute hang_after_headers() {
    // An empty body with a known length would be complete at once; with Close framing its end is
    // the end of the connection, so the client keeps waiting for data.
    HttpRoute r = HttpRoute::text("", "text/html");
    r.framing = HttpRoute::Framing::Close; // the body would follow the headers
    r.hang_after_headers = true;
    return r;
}

} // namespace

class TestSourceHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failure_texts_data();
    void failure_texts();
    void timeout_numbers_data();
    void timeout_numbers();
    void silence_after_headers_times_out_after_about_the_timeout();
    void dribbling_body_succeeds();
    void closed_port_is_a_connection_failure();
    void trickling_page_is_cut_at_the_whole_fetch_bound();
    void addresses_without_a_host_send_nothing_data();
    void addresses_without_a_host_send_nothing();
    void redirects_data();
    void redirects();
    void caps_are_counted_by_the_server_data();
    void caps_are_counted_by_the_server();
    void request_headers();
};

void TestSourceHttp::failure_texts_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("expected"); // a prefix
    add_reader_rows("401", HttpRoute::with_status(401), 5.0, "服务器返回 401（需要账号密码）");
    add_reader_rows("403", HttpRoute::with_status(403), 5.0, "服务器返回 403（需要账号密码）");
    add_reader_rows("404", HttpRoute::with_status(404), 5.0, "服务器返回 404（无法访问）");
    add_reader_rows("500", HttpRoute::with_status(500), 5.0, "服务器返回 500（无法访问）");
    add_reader_rows("308 is not followed", HttpRoute::redirect(308, "/elsewhere"), 5.0,
                    "服务器返回 308（无法访问）");
    HttpRoute reset;
    reset.reset_after_request = true;
    add_reader_rows("reset after the request", reset, 5.0,
                    QStringLiteral("连接失败：") +
                        QString::fromLocal8Bit(std::strerror(ECONNRESET)));
    // Only the prefix is expected: this failure has no finished message, and the wording after the
    // prefix is left open.
    HttpRoute garbage;
    garbage.raw_response = "NOT-HTTP garbage\r\n\r\n";
    add_reader_rows("not HTTP", garbage, 5.0, "ordinary: ");
}

void TestSourceHttp::failure_texts() {
    QFETCH(int, reader);
    QFETCH(HttpRoute, route);
    QFETCH(double, timeout);
    QFETCH(QString, expected);
    HttpTestServer server;
    // The listing asks for /src/ when given /src; with both spellings routed, either reader finds
    // the same answer.
    server.set_route("/src/", route);
    server.set_route("/src", route);
    const QString got = failure_of(static_cast<Reader>(reader), server.url("/src"), timeout);
    QVERIFY2(got.startsWith(expected), qPrintable(got));
    // Texts that end in a fullwidth colon or a blank are only a beginning; the others must match
    // to the last character, as the reset row with its strerror text does.
    if (!expected.endsWith(u'：') && !expected.endsWith(u' '))
        QCOMPARE(got, expected);
}

// Seconds are rounded half to even: 2.5 gives 2 and 3.5 gives 4, where rounding half up would give
// 3 and 4.
void TestSourceHttp::timeout_numbers_data() {
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("text");
    QTest::newRow("15.0") << 15.0 << "连接超时（超过 15 秒）";
    QTest::newRow("2.5 rounds to even") << 2.5 << "连接超时（超过 2 秒）";
    QTest::newRow("3.5 rounds to even") << 3.5 << "连接超时（超过 4 秒）";
    QTest::newRow("10.0") << 10.0 << "连接超时（超过 10 秒）";
    QTest::newRow("1.4") << 1.4 << "连接超时（超过 1 秒）";
}

void TestSourceHttp::timeout_numbers() {
    QFETCH(double, timeout);
    QFETCH(QString, text);
    // The error is filled in by hand, so the texts are checked without waiting. The same object is
    // changed step by step, so each block builds on the fields left by the one before.
    HttpError error;
    error.kind = HttpFailure::Timeout;
    error.phase = HttpPhase::Waiting;
    error.timed_out = true;
    QCOMPARE(http_failure_text(error, timeout), std::optional<QString>(text));
    // timed_out is still set from above, yet kind decides: a connection that took too long is
    // reported as failed, with the client's message.
    error.kind = HttpFailure::Connect;
    error.message = "Connection timed out after 1000 milliseconds";
    QCOMPARE(http_failure_text(error, timeout),
             std::optional<QString>(QStringLiteral("连接失败：") + error.message));
    // The bound of the whole fetch names its own number of seconds.
    error.kind = HttpFailure::Timeout;
    error.phase = HttpPhase::Body;
    // With the deadline reached, the number comes from allowed_seconds, 1320.4 shown as 1320, and
    // not from the timeout argument.
    error.deadline_reached = true;
    error.allowed_seconds = 1320.4;
    QCOMPARE(http_failure_text(error, timeout),
             std::optional<QString>(QStringLiteral("连接超时（传输超过 1320 秒仍未完成）")));
}

void TestSourceHttp::silence_after_headers_times_out_after_about_the_timeout() {
    for (const Reader reader : {Reader::Listing, Reader::Iptv}) {
        HttpTestServer server;
        server.set_route("/quiet/", hang_after_headers());
        server.set_route("/quiet", hang_after_headers());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failure_of(reader, server.url("/quiet"), 1.0),
                 QStringLiteral("连接超时（超过 1 秒）"));
        const qint64 ms = clock.elapsed();
        // The lower bound leaves 100 ms of slack below the timeout of 1 s; the upper one is wide,
        // to prove only that the wait ends even on a busy machine.
        QVERIFY2(ms >= 900 && ms < 15000, qPrintable(QString::number(ms)));
    }
}

void TestSourceHttp::dribbling_body_succeeds() {
    // A slow but steady answer never waits a whole second for data, though it takes longer.
    QByteArray page = "<a href=\"a.mp3\">a</a>";
    // The page is 21 + 40 = 61 bytes, sent in 8 pieces of at most 8 bytes. Seven gaps of 250 ms
    // between them give about 1.75 s, longer than the timeout of 1.0 s, while each single gap is a
    // quarter of it.
    page += QByteArray(40, ' ');
    HttpRoute route = HttpRoute::text(page, "text/html");
    route.trickle_bytes = 8;
    route.trickle_interval_ms = 250;
    HttpTestServer server;
    server.set_route("/slow/", route);
    QElapsedTimer clock;
    clock.start();
    const QList<MediaEntry> entries = list_http(server.url("/slow/"), 1.0);
    QVERIFY(clock.elapsed() > 1000);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(read_source_text(server.url("/slow/"), 1.0), QString::fromLatin1(page));
}

void TestSourceHttp::closed_port_is_a_connection_failure() {
    quint16 port = 0;
    {
        // The server takes a port and gives it back at the end of the block, so the address names
        // a port where nothing listens any more.
        HttpTestServer gone;
        port = gone.port();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/x/").arg(port);
    // The reason is the system's own text for the refusal, not the client's sentence.
    const QString expected =
        QStringLiteral("连接失败：") + QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    for (const Reader reader : {Reader::Listing, Reader::Iptv})
        QCOMPARE(failure_of(reader, url, 2.0), expected);
}

void TestSourceHttp::trickling_page_is_cut_at_the_whole_fetch_bound() {
    // Ten bytes every 50 ms never let a wait of 0.15 s run out, so only the bound of the whole
    // fetch ends it: (4 + 8 MiB / 64 KiB) waits of 0.15 s, about 20 s, where the page would
    // take 30 s.
    HttpRoute route = HttpRoute::text(QByteArray(6000, ' '), "text/html");
    route.trickle_bytes = 10;
    route.trickle_interval_ms = 50;
    HttpTestServer server;
    server.set_route("/slow/", route);
    const QString got = failure_of(Reader::Listing, server.url("/slow/"), 0.15);
    // A loaded machine may also let a single wait run out first; either way the fetch ended.
    QVERIFY2(got.startsWith(u"连接超时（"), qPrintable(got));
    // The record is read only after the server is done with the request; peer_gone then shows that
    // the client hung up before the page was through.
    QVERIFY(server.wait_finished(1));
    QVERIFY(server.requests().at(0).peer_gone);
}

void TestSourceHttp::addresses_without_a_host_send_nothing_data() {
    QTest::addColumn<QString>("pattern"); // %1: the server's port
    QTest::newRow("one slash") << "http:/127.0.0.1:%1/list/";
    QTest::newRow("three slashes") << "http:///127.0.0.1:%1/list/";
    QTest::newRow("port only") << "http://:%1/list/";
    QTest::newRow("user only") << "http://u@:%1/list/";
}

void TestSourceHttp::addresses_without_a_host_send_nothing() {
    QFETCH(QString, pattern);
    HttpTestServer server;
    // A valid list is waiting, so a request that did go out would succeed and change the result
    // below.
    server.set_route("/list/", HttpRoute::text("#EXTM3U\n#EXTINF:-1,a\nhttp://h/a\n"));
    const QString url = pattern.arg(server.port());
    // The IPTV reader passes this refusal on without an IptvError, hence the prefix.
    QCOMPARE(failure_of(Reader::Iptv, url, 2.0),
             QStringLiteral("ordinary: 地址缺少主机名，请求未发送"));
    // Gives a stray request 200 ms to arrive before concluding that none was sent.
    QVERIFY(!server.wait_for_requests(1, 200));
}

void TestSourceHttp::redirects_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("expected");
    // Each redirect that is not followed to an end is reported by its own status, as if it were
    // the final answer.
    add_reader_rows("loop", HttpRoute::redirect(302, "/loop/"), 5.0, "服务器返回 302（无法访问）");
    add_reader_rows("to a local file", HttpRoute::redirect(301, "file:///etc/passwd"), 5.0,
                    "服务器返回 301（无法访问）");
    add_reader_rows("to another scheme", HttpRoute::redirect(307, "ftp://127.0.0.1/x"), 5.0,
                    "服务器返回 307（无法访问）");
}

void TestSourceHttp::redirects() {
    QFETCH(int, reader);
    QFETCH(HttpRoute, route);
    QFETCH(double, timeout);
    QFETCH(QString, expected);
    HttpTestServer server;
    // The address already ends in a slash, so both readers ask for the same target and the loop
    // leads back to exactly it.
    server.set_route("/loop/", route);
    QCOMPARE(failure_of(static_cast<Reader>(reader), server.url("/loop/"), timeout), expected);
    QVERIFY(server.request_count() <= 5); // a loop ends at the fifth visit of the same target
}

void TestSourceHttp::caps_are_counted_by_the_server_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<qint64>("cap");
    QTest::newRow("listing, 8 MiB") << static_cast<int>(Reader::Listing) << MAX_PAGE_BYTES;
    QTest::newRow("iptv, 32 MiB") << static_cast<int>(Reader::Iptv) << MAX_SOURCE_BYTES;
}

void TestSourceHttp::caps_are_counted_by_the_server() {
    QFETCH(int, reader);
    QFETCH(qint64, cap);
    // The body must be far larger than the limit checked below: for the 8 MiB cap it is 32 MiB
    // against 24 MiB, for the 32 MiB cap 80 against 48. A reader that took everything would go
    // past it.
    const qint64 size = cap * 2 + 16 * 1024 * 1024;
    HttpRoute route = HttpRoute::text("", "text/html");
    route.body = QByteArray(size, 'a');
    HttpTestServer server;
    server.set_route("/big/", route);
    if (static_cast<Reader>(reader) == Reader::Listing) {
        QVERIFY(list_http(server.url("/big/"), 10.0).isEmpty()); // read and listed, no failure
    } else {
        // Text beyond the cap is cut, not refused; the body is ASCII, so characters and bytes
        // count alike.
        QCOMPARE(read_source_text(server.url("/big/"), 10.0).size(), cap);
    }
    QVERIFY(server.wait_finished(1));
    const qint64 sent = server.requests().at(0).body_bytes_sent;
    // What the kernel's socket buffers hold beyond the cap is never read.
    QVERIFY2(sent >= cap && sent < cap + 16 * 1024 * 1024, qPrintable(QString::number(sent)));
}

void TestSourceHttp::request_headers() {
    HttpTestServer server;
    server.set_route("/h/", HttpRoute::text("<a href=x.mp3>", "text/html"));
    (void)list_http(server.url("/h/"));
    (void)read_source_text(server.url("/h/"));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header("Accept"), QByteArray("text/html,*/*"));
    QCOMPARE(requests[1].header("Accept"), QByteArray("*/*"));
    for (const auto& r : requests) {
        QVERIFY(r.header("User-Agent").startsWith("Qorvel-Player (+http"));
        // No compressed form may be asked for: the header is absent or says identity.
        QVERIFY(!r.has_header("Accept-Encoding") || r.header("Accept-Encoding") == "identity");
    }
}

QTEST_GUILESS_MAIN(TestSourceHttp)
#include "test_source_http.moc"
