// Whether a web server serves byte ranges: a file server that does, one that answers every range
// with the whole file, HLS playlists (always whole, and jumpable by their segments) and a server
// that answers with an error.

#include "core/net/http_ranges.h"
#include "support/http_test_server.h"

#include <QtTest>

using namespace qorvel;

Q_DECLARE_METATYPE(qorvel::RangeSupport)

class TestHttpRanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
};

void TestHttpRanges::answers_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<RangeSupport>("expected");
    using R = RangeSupport;
    QTest::newRow("file server with ranges")
        << "/song.mp3" << 200 << true << QByteArray("audio/mpeg") << R::Served;
    QTest::newRow("file server without ranges")
        << "/song.mp3" << 200 << false << QByteArray("audio/mpeg") << R::NotServed;
    QTest::newRow("HLS playlist by its type")
        << "/live/index" << 200 << false << QByteArray("application/vnd.apple.mpegurl")
        << R::Served;
    QTest::newRow("HLS playlist by its name")
        << "/vod/index.m3u8" << 200 << false << QByteArray("application/octet-stream") << R::Served;
    QTest::newRow("not found") << "/gone.mp3" << 404 << false << QByteArray("text/plain")
                               << R::Unknown;
}

void TestHttpRanges::answers() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(bool, ranges);
    QFETCH(QByteArray, content_type);
    QFETCH(RangeSupport, expected);
    test::HttpTestServer server;
    test::HttpRoute route = test::HttpRoute::text(test::body_bytes(4096), content_type);
    route.status = status;
    route.serve_ranges = ranges;
    server.set_route(target.toLatin1(), route);
    QCOMPARE(http_range_support(server.url(target), 5.0), expected);
    // One request, and it asked for a range.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).header("Range"), QByteArray("bytes=1-1"));
}

QTEST_GUILESS_MAIN(TestHttpRanges)
#include "test_http_ranges.moc"
