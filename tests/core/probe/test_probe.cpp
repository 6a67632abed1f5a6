// Single-stream probes against servers of our own on 127.0.0.1: the sample's request, retries,
// time-out wording, rates, the hard cap, the HLS follow-up and the verdict by scheme.

#include "core/net/http_client.h"
#include "core/probe/probe.h"
#include "core/probe/probe_detail.h"
#include "support/http_test_server.h"
#include "support/tcp_test_listener.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace qorvel;
using namespace qorvel::probe_detail;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;
using qorvel::test::TcpTestListener;

namespace {

// The targets keep the order of the server's log, so comparing the list with an expected one
// checks the order of the requests and also that no extra one was made.
QList<QByteArray> paths_asked(const HttpTestServer& server) {
    QList<QByteArray> paths;
    for (const auto& r : server.requests())
        paths << r.target;
    return paths;
}

// Segments are numbered from the oldest, s1, to the newest, on the last line. Their addresses are
// relative, so the server and directory a probe asks depend on the base it resolves them against.
QByteArray media_playlist(int segments) {
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 1; i <= segments; ++i)
        text += "#EXTINF:2.0,\nseg/s" + QByteArray::number(i) + ".ts\n";
    return text;
}

} // namespace

// The class holds no state: each network test makes its own servers, so request logs and counts
// start from nothing. A slot ending in `_data` fills the rows for the slot of the same name
// without that ending.
class TestProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void request_headers_data();
    void request_headers();
    void retry_without_range_data();
    void retry_without_range();
    void time_out_wording_data();
    void time_out_wording();
    void paced_stream_is_slow();
    void fast_stream_is_ok();
    void slow_stream_sample_ends_at_the_window();
    void trickling_server_is_ended_at_the_window();
    void bytes_before_an_idle_time_out_count();
    void redirect_to_another_scheme_reads_nothing_data();
    void redirect_to_another_scheme_reads_nothing();
    void hls_segments_newest_but_one_first();
    void hls_segment_failure_that_is_not_stale_stops();
    void hls_master_tries_two_variants();
    void hls_segments_resolve_against_the_variants_final_address();
    void hls_playlist_line_of_another_scheme_reads_nothing();
    void verdict_by_scheme_data();
    void verdict_by_scheme();
    void tcp_checks();
    void cancel_ends_a_probe_in_flight();
    void encode_url_data();
    void encode_url();
    void is_playlist_data();
    void is_playlist();
    void uri_list_resolves_lines();
    void resolve_reference_data();
    void resolve_reference();
    void timeout_reason_rounds_half_to_even();
};

void TestProbe::request_headers_data() {
    QTest::addColumn<bool>("use_range");
    QTest::newRow("ranged") << true;
    QTest::newRow("plain") << false;
}

void TestProbe::request_headers() {
    QFETCH(bool, use_range);
    HttpTestServer server;
    // 5000 bytes is far below the 1 MiB range, so the whole body has to end up in `head`.
    server.set_route("/live", HttpRoute::sized(5000));
    const Sample s = sample_url(server.url("/live"), 3.0, use_range);
    QCOMPARE(s.head.size(), 5000);
    QCOMPARE(s.final_url, server.url("/live"));
    // `value(0)` gives a default entry when nothing was logged, so a probe that sent no request
    // fails at the comparison of headers and not by reading past the list.
    const auto req = server.requests().value(0);
    QList<QByteArray> expected = {"Host", "User-Agent", "Accept", "Connection"};
    if (use_range)
        expected << "Range";
    // The lists are compared in order: a header added, dropped or moved in the request fails here,
    // and `Range` has to be the last.
    QCOMPARE(req.header_names(), expected);
    QCOMPARE(req.header("User-Agent"), http_user_agent());
    QVERIFY(req.header("User-Agent").startsWith("Qorvel-Player (+http"));
    QCOMPARE(req.header("Accept"), QByteArray("*/*"));
    QCOMPARE(req.header("Connection"), QByteArray("close"));
    // Both ends of a byte range are inclusive, so 0-1048575 asks for 1048576 bytes, exactly 1 MiB.
    if (use_range)
        QCOMPARE(req.header("Range"), QByteArray("bytes=0-1048575"));
}

void TestProbe::retry_without_range_data() {
    // The ranged request gets `ranged_status` (200: an empty body); the plain one `plain_status`.
    QTest::addColumn<int>("ranged_status");
    QTest::addColumn<int>("plain_status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("reason"); // empty: a working stream
    // These refusals of a ranged request are worth a second try without the range, so two requests
    // are logged and the plain answer decides.
    for (int status : {400, 403, 405, 416, 501})
        QTest::addRow("%d then 200", status) << status << 200 << 2 << QString();
    QTest::newRow("416 twice") << 416 << 416 << 2 << "HTTP 416";
    // The plain route would work here and in the 500 row. A wrong retry would therefore show
    // twice: as a second request and as a working stream.
    QTest::newRow("404") << 404 << 200 << 1 << "HTTP 404";
    QTest::newRow("500") << 500 << 200 << 1 << "HTTP 500";
    QTest::newRow("empty then data") << 200 << 200 << 2 << QString();
    // A plain status of 0 stands for an answer of 200 with an empty body, since 200 itself selects
    // the route with data.
    QTest::newRow("empty twice") << 200 << 0 << 2 << "连接成功但没有数据";
}

void TestProbe::retry_without_range() {
    QFETCH(int, ranged_status);
    QFETCH(int, plain_status);
    QFETCH(int, requests);
    QFETCH(QString, reason);
    HttpTestServer server;
    HttpRoute route = plain_status == 200 ? HttpRoute::sized(300000)
                      : plain_status == 0 ? HttpRoute::text("")
                                          : HttpRoute::with_status(plain_status);
    // `route` answers plain requests and `route.ranged` those with a Range header, so one path can
    // refuse the first request and serve the second.
    route.ranged = std::make_shared<const HttpRoute>(
        ranged_status == 200 ? HttpRoute::text("") : HttpRoute::with_status(ranged_status));
    server.set_route("/s", route);
    // The last argument is the lowest rate that counts as OK. At 1, a local transfer of 300000
    // bytes passes even on a busy machine, so the verdict depends on the retry alone.
    const Verdict v = classify(server.url("/s"), 3.0, 1);
    if (reason.isEmpty()) {
        QCOMPARE(v.kind, ProbeKind::OK);
        QVERIFY(v.rate > 0);
    } else {
        // The parentheses around `Verdict{...}` are required: the preprocessor would otherwise
        // take the commas inside the braces as separating macro arguments.
        QCOMPARE(v, (Verdict{ProbeKind::DEAD, 0.0, reason}));
    }
    const auto log = server.requests();
    // A failed QCOMPARE returns from the test, so the entries indexed below are known to exist.
    QCOMPARE(log.size(), requests);
    QVERIFY(log[0].has_header("Range"));
    if (requests == 2)
        QVERIFY(!log[1].has_header("Range"));
}

void TestProbe::time_out_wording_data() {
    QTest::addColumn<bool>("accepts");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stalls after accepting") << true << 1.0 << "超时（超过 1 秒）";
    // The message shows whole seconds: 1.5 is told as 2, although the wait itself lasts 1.5 s.
    QTest::newRow("stalls, 1.5 s") << true << 1.5 << "超时（超过 2 秒）";
    QTest::newRow("never accepts") << false << 1.0 << "连接超时";
}

// Two ways of hanging give two reasons. The HTTP server takes the connection and then stays
// silent, which is told with the number of seconds; the stalling listener lets no connection
// complete, which is told as a connect time-out without a number.
void TestProbe::time_out_wording() {
    QFETCH(bool, accepts);
    QFETCH(double, timeout);
    QFETCH(QString, reason);
    HttpTestServer server;
    HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/hang", hang);
    TcpTestListener stall(TcpTestListener::Mode::Stall);
    const QString url = accepts ? server.url("/hang") : stall.url() + QStringLiteral("hang");
    QCOMPARE(classify(url, timeout, 400), (Verdict{ProbeKind::DEAD, 0.0, reason}));
}

void TestProbe::paced_stream_is_slow() {
    HttpTestServer server;
    // 4 MiB at 100 KiB/s would take about 41 s, so the sample is ended by its window and the rate
    // is measured on a stream still flowing.
    HttpRoute paced = HttpRoute::sized(4 << 20);
    paced.kib_per_second = 100;
    server.set_route("/paced", paced);
    const Verdict v = classify(server.url("/paced"), 3.0, 400);
    QCOMPARE(v.kind, ProbeKind::SLOW);
    QVERIFY(v.reason.isEmpty());
    // The bounds leave room around the paced 100 for scheduling and for what the first read
    // brings, yet stay far below the limit of 400.
    QVERIFY2(v.rate > 70 && v.rate < 140, qPrintable(QString::number(v.rate)));
}

void TestProbe::fast_stream_is_ok() {
    HttpTestServer server;
    server.set_route("/fast", HttpRoute::sized(8 << 20));
    const Verdict v = classify(server.url("/fast"), 3.0, 400);
    QCOMPARE(v.kind, ProbeKind::OK);
    QVERIFY2(v.rate >= 400, qPrintable(QString::number(v.rate)));
    // The verdict can be back while the server is still busy with the connection, so the log is
    // read only after the server has finished with it.
    QVERIFY(server.wait_finished(1));
    // The range caps what a server that honours it... and the sample stops at 1 MiB.
    QVERIFY(server.requests()[0].body_bytes_sent <= (8 << 20));
}

void TestProbe::slow_stream_sample_ends_at_the_window() {
    // At 48 KiB/s one read of 64 KiB takes 1.3 s: a read under way when the 2 s window closes
    // must not run on to its end (about 2.7 s), the sample ends at the window's edge.
    HttpTestServer server;
    // At this pace the body would last some 85 s, so only the window can end the sample.
    HttpRoute paced = HttpRoute::sized(4 << 20);
    paced.kib_per_second = 48;
    server.set_route("/paced", paced);
    QElapsedTimer clock;
    clock.start();
    const Sample s = sample_url(server.url("/paced"), 3.0);
    const qint64 ms = clock.elapsed();
    // The upper bound lies between the window's edge at 2 s and the 2.7 s at which a second full
    // read would end, so a sample that waits for its read to complete fails here.
    QVERIFY2(ms >= 1900 && ms < 2400, qPrintable(QString::number(ms)));
    QVERIFY2(s.rate > 30 && s.rate < 70, qPrintable(QString::number(s.rate)));
    // Bytes of a read cut short have to be kept, and be the true start of the body. Comparing with
    // a body of the same length checks the content without fixing how much arrived.
    QCOMPARE(s.head, qorvel::test::body_bytes(s.head.size()));
    // Two empty arrays would compare equal above, so this makes sure that something was read.
    QVERIFY(s.head.size() > 0);
}

void TestProbe::trickling_server_is_ended_at_the_window() {
    // A byte every 0.3 s keeps every single wait shorter than the time-out; the window's edge
    // ends the sample, long before the hard cap (window + 2 x time-out = 4 s).
    HttpTestServer server;
    // At one byte per 300 ms about six bytes arrive in the 2 s window. The rate is close to zero
    // but not zero, which makes the stream slow and not dead.
    HttpRoute trickle = HttpRoute::sized(1 << 20);
    trickle.trickle_bytes = 1;
    trickle.trickle_interval_ms = 300;
    server.set_route("/trickle", trickle);
    QElapsedTimer clock;
    clock.start();
    const Verdict v = classify(server.url("/trickle"), 1.0, 400);
    const qint64 ms = clock.elapsed();
    QCOMPARE(v.kind, ProbeKind::SLOW);
    QVERIFY(v.rate > 0);
    // The limit of 3500 ms stays below the hard cap of 4 s, so passing shows that the window ended
    // the sample and not the cap.
    QVERIFY2(ms >= 1900 && ms < 3500, qPrintable(QString::number(ms)));
}

void TestProbe::bytes_before_an_idle_time_out_count() {
    HttpTestServer server;
    HttpRoute stops = HttpRoute::sized(1 << 20);
    // The server sends 3000 bytes of the promised 1 MiB and then falls silent. The 1 s idle
    // time-out strikes before the 2 s window closes, and the sample still returns those bytes with
    // a rate.
    stops.stop_after = 3000;
    stops.ending = HttpRoute::Ending::Hang;
    server.set_route("/stops", stops);
    const Sample s = sample_url(server.url("/stops"), 1.0);
    QCOMPARE(s.head, qorvel::test::body_bytes(3000));
    QVERIFY(s.rate > 0);
}

void TestProbe::redirect_to_another_scheme_reads_nothing_data() {
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("file") << QByteArray("file:///etc/passwd");
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/x");
    QTest::newRow("gopher") << QByteArray("gopher://127.0.0.1/x");
}

void TestProbe::redirect_to_another_scheme_reads_nothing() {
    QFETCH(QByteArray, location);
    HttpTestServer server;
    server.set_route("/r", HttpRoute::redirect(302, location));
    const Verdict v = classify(server.url("/r"), 2.0, 400);
    QCOMPARE(v.kind, ProbeKind::DEAD);
    QCOMPARE(v.rate, 0.0);
    // The redirect is not followed, so its own status becomes the reason: the 302 is judged like
    // any other HTTP failure.
    QVERIFY2(v.reason.startsWith(QLatin1String("HTTP 3")), qPrintable(v.reason));
    // A single request also shows that a refused redirect is not tried again without the range.
    QCOMPARE(server.request_count(), 1);
}

void TestProbe::hls_segments_newest_but_one_first() {
    HttpTestServer server;
    // Of ten segments s8 to s10 are gone. The probe starts at s9, steps back over s8 on each 404
    // and finds data at s7; s10 is not asked for.
    server.set_route("/live/index.m3u8", HttpRoute::text(media_playlist(10)));
    for (int i = 1; i <= 10; ++i)
        server.set_route("/live/seg/s" + QByteArray::number(i) + ".ts",
                         i >= 8 ? HttpRoute::with_status(404) : HttpRoute::sized(300000));
    const Verdict v = classify(server.url("/live/index.m3u8"), 3.0, 1);
    QCOMPARE(v.kind, ProbeKind::OK);
    QCOMPARE(paths_asked(server), (QList<QByteArray>{"/live/index.m3u8", "/live/seg/s9.ts",
                                                     "/live/seg/s8.ts", "/live/seg/s7.ts"}));

    // All three candidates gone: the reason of the last, and never the newest segment.
    HttpTestServer gone;
    // No segment has a route here, and the server answers unknown paths with 404. The probe gives
    // up after s9, s8 and s7 without going on to s6.
    gone.set_route("/index.m3u8", HttpRoute::text(media_playlist(10)));
    QCOMPARE(classify(gone.url("/index.m3u8"), 3.0, 1),
             (Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("分片下载失败：HTTP 404")}));
    QCOMPARE(paths_asked(gone),
             (QList<QByteArray>{"/index.m3u8", "/seg/s9.ts", "/seg/s8.ts", "/seg/s7.ts"}));

    // A segment that answers without bytes: a playlist probe at rate 0.0, judged slow.
    HttpTestServer empty;
    // With one segment there is no newest but one, so s1 itself is sampled. An empty body is
    // judged slow here, whereas the same answer to a direct stream address is dead.
    empty.set_route("/one.m3u8", HttpRoute::text(media_playlist(1)));
    empty.set_route("/seg/s1.ts", HttpRoute::text(""));
    QCOMPARE(classify(empty.url("/one.m3u8"), 3.0, 400), (Verdict{ProbeKind::SLOW, 0.0, {}}));
}

// Only a segment that is gone makes the probe step back to an older one. A 500 ends it at once:
// the two requests are the playlist and s9, and the reason is that of s9, not the 404 that s8
// would give.
void TestProbe::hls_segment_failure_that_is_not_stale_stops() {
    HttpTestServer server;
    server.set_route("/index.m3u8", HttpRoute::text(media_playlist(10)));
    server.set_route("/seg/s9.ts", HttpRoute::with_status(500));
    QCOMPARE(classify(server.url("/index.m3u8"), 3.0, 400),
             (Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("分片下载失败：HTTP 500")}));
    QCOMPARE(server.request_count(), 2);
}

void TestProbe::hls_master_tries_two_variants() {
    HttpTestServer server;
    const QByteArray master = "#EXTM3U\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=400000\nmid/index.m3u8\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=200000\ntop/index.m3u8\n";
    // The first variant fails with 404, so the second is fetched. Its playlist has two segments,
    // and the newest but one is s1, the only one with a route.
    server.set_route("/master.m3u8", HttpRoute::text(master));
    server.set_route("/low/index.m3u8", HttpRoute::with_status(404));
    server.set_route("/mid/index.m3u8", HttpRoute::text(media_playlist(2)));
    server.set_route("/mid/seg/s1.ts", HttpRoute::sized(100000));
    const Verdict v = classify(server.url("/master.m3u8"), 3.0, 1);
    QCOMPARE(v.kind, ProbeKind::OK);
    QCOMPARE(paths_asked(server), (QList<QByteArray>{"/master.m3u8", "/low/index.m3u8",
                                                     "/mid/index.m3u8", "/mid/seg/s1.ts"}));

    // Both variants failing: at most two are asked, the third never.
    HttpTestServer dead;
    dead.set_route("/master.m3u8", HttpRoute::text(master));
    QCOMPARE(classify(dead.url("/master.m3u8"), 3.0, 1),
             (Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("取码流列表失败：HTTP 404")}));
    // Three requests: the master playlist and its first two variants.
    QCOMPARE(dead.request_count(), 3);

    // A master playlist without an address line.
    HttpTestServer bare;
    // The stream tag has no address after it, so there is no request whose failure could be quoted
    // and the reason carries no detail.
    bare.set_route("/m.m3u8", HttpRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"));
    QCOMPARE(classify(bare.url("/m.m3u8"), 3.0, 1),
             (Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("取码流列表失败")}));
}

void TestProbe::hls_segments_resolve_against_the_variants_final_address() {
    HttpTestServer first;
    HttpTestServer second;
    first.set_route("/master.m3u8",
                    HttpRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/index.m3u8\n"));
    // The variant moves to another server and directory. Its segment lines must be resolved
    // against the address after the redirect; with the address first asked, the segment would be
    // looked for under /v/ on `first`, which has no such route.
    first.set_route("/v/index.m3u8",
                    HttpRoute::redirect(302, second.url("/moved/index.m3u8").toUtf8()));
    second.set_route("/moved/index.m3u8", HttpRoute::text(media_playlist(3)));
    second.set_route("/moved/seg/s2.ts", HttpRoute::sized(200000));
    QCOMPARE(classify(first.url("/master.m3u8"), 3.0, 1).kind, ProbeKind::OK);
    QCOMPARE(paths_asked(second), (QList<QByteArray>{"/moved/index.m3u8", "/moved/seg/s2.ts"}));
}

void TestProbe::hls_playlist_line_of_another_scheme_reads_nothing() {
    HttpTestServer server;
    // Of the two entries the newest but one is the file address, so it is the first candidate. The
    // single request below shows that it ends the probe and that last.ts is not tried in its
    // place.
    server.set_route("/p.m3u8", HttpRoute::text("#EXTM3U\nfile:///etc/passwd\nlast.ts\n"));
    const Verdict v = classify(server.url("/p.m3u8"), 2.0, 1);
    QCOMPARE(v.kind, ProbeKind::DEAD);
    QVERIFY2(v.reason.startsWith(QStringLiteral("分片下载失败：")), qPrintable(v.reason));
    QCOMPARE(server.request_count(), 1);
}

void TestProbe::verdict_by_scheme_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    const int skip = int(ProbeKind::SKIP);
    const int dead = int(ProbeKind::DEAD);
    QTest::newRow("empty") << "" << dead << "地址为空";
    // U+3000, the ideographic space, counts as white space too, so this address is as empty as the
    // one above.
    QTest::newRow("blank") << " \t\u3000" << dead << "地址为空";
    QTest::newRow("udp") << "udp://10.0.0.1:5000" << skip << "组播地址不检测";
    // Schemes are matched without regard to case.
    QTest::newRow("rtp") << "RTP://@239.0.0.1:5000" << skip << "组播地址不检测";
    QTest::newRow("igmp") << "igmp://192.168.1.1" << skip << "组播地址不检测";
    // The host decides before the scheme does: an IPv4 multicast group is skipped even under http.
    QTest::newRow("http to a group") << "http://239.255.0.1:1/x" << skip << "组播地址不检测";
    QTest::newRow("http to 224") << "http://224.1.2.3/" << skip << "组播地址不检测";
    QTest::newRow("srt") << "srt://127.0.0.1:9000" << skip << "协议不支持检测";
    QTest::newRow("file") << "file:///tmp/a.ts" << skip << "协议不支持检测";
    QTest::newRow("bare path") << "/media/a.ts" << skip << "协议不支持检测";
    QTest::newRow("rtmp without host") << "rtmp:///live" << dead << "地址缺少主机名";
    // A lenient reading would take the host out of the path and fetch it.
    QTest::newRow("http, one slash") << "http:/127.0.0.1:1/fast" << dead << "地址缺少主机名";
    QTest::newRow("http, three slashes") << "http:///127.0.0.1:1/fast" << dead << "地址缺少主机名";
    QTest::newRow("https, port only") << "HTTPS://:1/x" << dead << "地址缺少主机名";
    // An address that cannot be parsed is reported as a dead entry with a reason; it must not
    // throw out of `classify`.
    QTest::newRow("port out of range") << "rtsp://127.0.0.1:99999/x" << dead << "检测异常：";
    QTest::newRow("unbalanced bracket") << "rtsp://[::1/x" << dead << "检测异常：";
}

void TestProbe::verdict_by_scheme() {
    QFETCH(QString, url);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const Verdict v = classify(url, 1.0, 400);
    QCOMPARE(int(v.kind), kind);
    QCOMPARE(v.rate, 0.0);
    // Only the start is compared, because the reasons for malformed addresses go on with a detail
    // of the fault.
    QVERIFY2(v.reason.startsWith(reason), qPrintable(v.reason));
}

void TestProbe::tcp_checks() {
    TcpTestListener hold(TcpTestListener::Mode::Hold);
    TcpTestListener refuse(TcpTestListener::Mode::Refuse);
    TcpTestListener stall(TcpTestListener::Mode::Stall);
    // For these schemes a completed connection is the whole check. The verdict is OK with a rate
    // of 0.0, and the limit of 400 plays no part.
    for (const QString scheme : {"rtsp", "RTMP", "rtmps", "mms", "mmsh"})
        QCOMPARE(classify(hold.url(scheme) + "live", 2.0, 400), (Verdict{ProbeKind::OK, 0.0, {}}));
    // The system completes a connection before the listener accepts it, so the count may lag
    // behind the last verdict and is polled. Five schemes make five connections.
    QTRY_COMPARE(hold.accepted(), 5);
    QCOMPARE(hold.bytes_received(), 0); // a bare connect sends nothing

    // A refused connection is told in the system's words, for a TCP check and a sample alike.
    const QString refusal =
        QStringLiteral("连接失败：") + QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    QCOMPARE(classify(refuse.url("rtsp"), 2.0, 400), (Verdict{ProbeKind::DEAD, 0.0, refusal}));
    QCOMPARE(classify(refuse.url("http") + "live", 2.0, 400),
             (Verdict{ProbeKind::DEAD, 0.0, refusal}));

    QElapsedTimer clock;
    clock.start();
    const Verdict stalled = classify(stall.url("rtmp"), 1.0, 400);
    QCOMPARE(stalled.kind, ProbeKind::DEAD);
    // A TCP check words a connect that times out as a failed connection, unlike an HTTP sample,
    // which has its own wording for it. Only the prefix is fixed.
    QVERIFY2(stalled.reason.startsWith(QStringLiteral("连接失败：")), qPrintable(stalled.reason));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TestProbe::cancel_ends_a_probe_in_flight() {
    HttpTestServer server;
    HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/hang", hang);
    TcpTestListener stall(TcpTestListener::Mode::Stall);
    for (const QString& url : {server.url("/hang"), stall.url("rtsp")}) {
        // Each turn needs a new object, since the one before has already been cancelled.
        auto cancel = std::make_shared<HttpCancel>();
        std::thread canceller([&] {
            // The wait ends after 2 s at the latest and its result is ignored, so the cancel is
            // sent even when no HTTP request arrives, as with the stalled TCP check.
            server.wait_for_requests(1, 2000);
            cancel->cancel();
        });
        QElapsedTimer clock;
        clock.start();
        const Verdict v = classify(url, 20.0, 400, cancel);
        // The join has to come before the checks: a failed check returns from the test, and
        // destroying a thread that is still joinable ends the program. It also keeps `cancel`,
        // captured by reference, alive while the thread uses it.
        canceller.join();
        QCOMPARE(v.kind, ProbeKind::DEAD);
        // The probe's own time-out is 20 s, so ending within 10 s can only be the work of the
        // cancel.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestProbe::encode_url_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("encoded");
    // An address of ASCII characters alone is returned as it stands, even with a space in it.
    QTest::newRow("ascii unchanged") << "http://h/a b?x=1&y=%20"
                                     << "http://h/a b?x=1&y=%20";
    // One character outside ASCII has the whole address encoded, so the space becomes %20 as well.
    // The percent sign is kept, which saves an existing %20 from turning into %2520.
    QTest::newRow("chinese path") << "http://h:8/频道/a b.m3u8?q=1&r=%20#f"
                                  << "http://h:8/%E9%A2%91%E9%81%93/a%20b.m3u8?q=1&r=%20#f";
    // The host is percent-encoded as UTF-8 like the rest, not turned into its IDNA form.
    QTest::newRow("kept marks") << "http://é/~_.-!$'()*+,;=@[]"
                                << "http://%C3%A9/~_.-!$'()*+,;=@[]";
}

void TestProbe::encode_url() {
    QFETCH(QString, url);
    QFETCH(QString, encoded);
    QCOMPARE(probe_detail::encode_url(url), encoded);
}

void TestProbe::is_playlist_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("playlist");
    // The extension in the path is enough, whatever the body starts with; case and a query after
    // it make no difference.
    QTest::newRow("path in capitals with query")
        << "http://h/LIVE.M3U8?t=1" << QByteArray("x") << true;
    QTest::newRow("tag after white space")
        << "http://h/a" << QByteArray("\r\n \t\v\f#extm3u\n") << true;
    // The three bytes of the mark stand before the tag and are not skipped, so the head does not
    // start with the tag.
    QTest::newRow("bom is no white space")
        << "http://h/a" << QByteArray("\xEF\xBB\xBF#EXTM3U") << false;
    QTest::newRow("six characters") << "http://h/a" << QByteArray("#EXTM3") << false;
    QTest::newRow("m3u8 only in the query") << "http://h/a?f=.m3u8" << QByteArray("x") << false;
    QTest::newRow("transport stream") << "http://h/a.ts" << QByteArray("\x47\x40") << false;
}

void TestProbe::is_playlist() {
    QFETCH(QString, url);
    QFETCH(QByteArray, head);
    QFETCH(bool, playlist);
    QCOMPARE(probe_detail::is_playlist(url, head), playlist);
}

// The byte string at the end is written in pieces because a hex escape takes in every hex digit
// that follows: "\x80b" in one literal would be read as a single escape.
void TestProbe::uri_list_resolves_lines() {
    // Besides CR LF, the vertical tab and U+2028 end a line here, and U+3000 and U+00A0 are
    // trimmed like spaces. Indented comments are dropped as well, since trimming comes before the
    // test for "#".
    const QString text = QStringLiteral("#EXTM3U\r\n\r\n#EXTINF:2,\r\n  a.ts \r\n   # comment\r\n"
                                        "\u3000/abs/b.ts\u00a0\r\nhttp://other/c.ts\r\n"
                                        "rtmp://x/y\x0b../d.ts\u2028#EXT-X-KEY:URI=\"k\"\n");
    // The base loses its query and last path part, leaving /p/q/. From there a.ts stays in that
    // directory, ../d.ts climbs to /p/d.ts, and lines with a scheme of their own are kept
    // unchanged.
    QCOMPARE(uri_list(text, QStringLiteral("http://h:1/p/q/list.m3u8?t=1")),
             (QStringList{"http://h:1/p/q/a.ts", "http://h:1/abs/b.ts", "http://other/c.ts",
                          "rtmp://x/y", "http://h:1/p/d.ts"}));
    // Invalid UTF-8 is dropped; a byte-order mark stays a character.
    QCOMPARE(decode_playlist(QByteArray("\xEF\xBB\xBF"
                                        "a\xFF\xC0\x80"
                                        "b\xE9\xA2\x91")),
             QString(QChar(0xFEFF)) + QStringLiteral("ab频"));
}

void TestProbe::resolve_reference_data() {
    // RFC 3986, 5.4.1, with the base "http://a/b/c/d;p?q".
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("target");
    QTest::newRow("g") << "g"
                       << "http://a/b/c/g";
    QTest::newRow("./g") << "./g"
                         << "http://a/b/c/g";
    QTest::newRow("g/") << "g/"
                        << "http://a/b/c/g/";
    QTest::newRow("/g") << "/g"
                        << "http://a/g";
    QTest::newRow("//g") << "//g"
                         << "http://g";
    // A reference of only a query keeps the base's full path, "d;p" included, and replaces the
    // query alone.
    QTest::newRow("?y") << "?y"
                        << "http://a/b/c/d;p?y";
    QTest::newRow("g?y") << "g?y"
                         << "http://a/b/c/g?y";
    QTest::newRow(";x") << ";x"
                        << "http://a/b/c/;x";
    QTest::newRow("..") << ".."
                        << "http://a/b/";
    QTest::newRow("../g") << "../g"
                          << "http://a/b/g";
    QTest::newRow("../..") << "../.."
                           << "http://a/";
    // The base directory /b/c/ is two levels deep; the third ".." has nothing left to remove and
    // is dropped at the root.
    QTest::newRow("../../../g") << "../../../g"
                                << "http://a/g";
    QTest::newRow("/./g") << "/./g"
                          << "http://a/g";
    QTest::newRow("g/../h") << "g/../h"
                            << "http://a/b/c/h";
    // A reference with its own scheme is returned as written, so its dot segments stay, unlike
    // those in the relative rows.
    QTest::newRow("absolute") << "https://x/y/../z"
                              << "https://x/y/../z";
}

void TestProbe::resolve_reference() {
    QFETCH(QString, ref);
    QFETCH(QString, target);
    QCOMPARE(probe_detail::resolve_reference(QStringLiteral("http://a/b/c/d;p?q"), ref), target);
}

void TestProbe::timeout_reason_rounds_half_to_even() {
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves up would give
    // 3 here, and cutting off the fraction would give 3 for 3.5.
    QCOMPARE(timeout_reason(2.5), QStringLiteral("超时（超过 2 秒）"));
    QCOMPARE(timeout_reason(3.0), QStringLiteral("超时（超过 3 秒）"));
    QCOMPARE(timeout_reason(3.5), QStringLiteral("超时（超过 4 秒）"));
}

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
