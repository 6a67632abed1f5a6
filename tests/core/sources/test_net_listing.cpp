/*
 * Runs list_http against a loopback HttpTestServer and checks what the listing makes of whole
 * pages, addresses and answers. A test installs a route on its server, asks for the address and
 * compares names, paths or failure text; names() and error_of() flatten the entries and the
 * exceptions into strings for that. The address checks start no server. In the redirect test the
 * number of requests a server saw tells where the fetch really went.
 */
#include "core/sources/net_scan.h"
#include "support/http_test_server.h"

#include <QtTest>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;

namespace {

// The slash marks folders, so one list comparison covers name, kind and order at once.
QStringList names(const QList<MediaEntry>& list) {
    QStringList out;
    for (const MediaEntry& e : list)
        out << e.name + (e.is_dir ? "/" : "");
    return out;
}

// Returns an empty string when the listing succeeds. Only an HttpScanError yields its bare
// message; other exceptions get the prefix "ordinary: ", so comparing the text also checks the
// error type.
QString error_of(const QString& url, double timeout = 5.0,
                 std::chrono::milliseconds time_limit = MAX_LISTING_TIME) {
    try {
        (void)list_http(url, timeout, nullptr, time_limit);
    } catch (const HttpScanError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("ordinary: ") + QString::fromStdString(e.what());
    }
    return QString();
}

} // namespace

class TestNetListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void automatic_index_page();
    void media_address_needs_no_request();
    void invalid_addresses_data();
    void invalid_addresses();
    void content_types_data();
    void content_types();
    void charsets();
    void entry_cap();
    void redirects_data();
    void redirects();
    void trickling_page_is_bounded_as_a_whole();
};

void TestNetListing::automatic_index_page() {
    HttpTestServer server;
    const QString other = QStringLiteral("http://localhost:%1/m/far.mp3").arg(server.port());
    // arg() fills the lowest numbered marker, %1, and leaves the %20 of b%20side/ alone.
    const QByteArray page = QStringLiteral(R"(<html><body><h1>Index of /m</h1>
        <a href="?C=N;O=D">Name</a> <a href="?C=M;O=A">Date</a> <a href="../">Parent</a>
        <a href="/m">self</a> <a href="/m/">self</a>
        <a href="b%20side/">b side/</a> <a href="Alpha">Alpha</a> <a href="v1.0/">v1.0/</a>
        <a href="v2.0">v2.0</a> <a href="z.MP3">z</a> <a href="z.MP3#t=5">again</a>
        <a href="y.mkv?a=1&amp;b=2">y1</a> <a href="y.mkv?a=2">y2</a> <a href="cover.jpg">jpg</a>
        <a href="sub.srt">srt</a> <a href="deep/er/x.mp4">deep</a> <a href="/other/o.mp3">o</a>
        <a href="%1">far</a> <a href="https://127.0.0.1/m/s.mp3">tls</a>
        <a href="mailto:me@x">me</a> <a href="Y.mkv">Y</a></body></html>)")
                                .arg(other)
                                .toUtf8();
    server.set_route("/m/", HttpRoute::text(page, "text/html; charset=utf-8"));

    const QList<MediaEntry> got = list_http(server.url("/m"));
    QCOMPARE(server.requests().at(0).target, QByteArray("/m/")); // "/" appended
    // Folders come first, then files, both ordered without regard to case. Alpha has neither slash
    // nor extension and is taken for a folder; v2.0 without its slash is left out. z.MP3 and
    // z.MP3#t=5 differ only in the fragment and become one entry, while the two y.mkv queries stay
    // apart.
    QCOMPARE(names(got), (QStringList{"Alpha/", "b side/", "v1.0/", "x.mp4", "y.mkv", "y.mkv",
                                      "Y.mkv", "z.MP3"}));
    QCOMPARE(got[0].path, server.url("/m/Alpha/"));
    QCOMPARE(got[1].path, server.url("/m/b%20side/"));
    // A link may skip levels: the path keeps deep/er/, the name is the last segment alone.
    QCOMPARE(got[3].path, server.url("/m/deep/er/x.mp4"));
    QCOMPARE(got[4].path, server.url("/m/y.mkv?a=1&b=2"));
    QCOMPARE(got[5].path, server.url("/m/y.mkv?a=2"));
    QVERIFY(got[4].is_video && !got[7].is_video);
    for (const MediaEntry& e : got)
        QVERIFY(!e.subtitle_path && e.alt_paths.isEmpty());
}

// No server is started: the extension alone marks a media file, and the address becomes the single
// entry after trimming, lowering the scheme and dropping the fragment. The query stays in the path
// but not in the name.
void TestNetListing::media_address_needs_no_request() {
    const QList<MediaEntry> got =
        list_http(QStringLiteral(" HTTP://127.0.0.1:9/a/%E6%AD%8C.FLAC?x=1#f "));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].path, QStringLiteral("http://127.0.0.1:9/a/%E6%AD%8C.FLAC?x=1"));
    QCOMPARE(got[0].name, QStringLiteral("歌.FLAC"));
    QVERIFY(!got[0].is_video);
}

void TestNetListing::invalid_addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    // Text without a usable http(s) form gets the first message; a web scheme lacking its two
    // slashes gets the second.
    const QString invalid = QStringLiteral("地址不是有效的 http(s) 链接");
    const QString no_host = QStringLiteral("地址缺少主机名，请求未发送");
    QTest::newRow("empty") << "" << invalid;
    QTest::newRow("blank") << " \u3000 " << invalid;
    QTest::newRow("ftp") << "ftp://127.0.0.1/m/" << invalid;
    QTest::newRow("no host") << "http:///m/" << invalid;
    // Not the address of a host named "http": refused before any name is looked up.
    QTest::newRow("one slash after the scheme") << "http:/127.0.0.1:9/m/" << no_host;
    QTest::newRow("no slash after the scheme") << " HTTPS:127.0.0.1:9/m/" << no_host;
}

void TestNetListing::invalid_addresses() {
    QFETCH(QString, url);
    QFETCH(QString, message);
    QCOMPARE(error_of(url), message);
}

void TestNetListing::content_types_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("page");
    QTest::newRow("none") << QByteArray() << true;
    QTest::newRow("text/plain") << QByteArray("text/plain") << true;
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << true;
    QTest::newRow("upper case") << QByteArray("TEXT/HTML") << true;
    QTest::newRow("json") << QByteArray("application/json") << false;
    QTest::newRow("video") << QByteArray("video/mp4") << false;
}

void TestNetListing::content_types() {
    QFETCH(QByteArray, type);
    QFETCH(bool, page);
    HttpTestServer server;
    server.set_route("/m/", HttpRoute::text("<a href=\"a.mp3\">a</a>", type));
    QCOMPARE(error_of(server.url("/m/")),
             page ? QString() : QStringLiteral("该地址不是目录列表页面（返回内容不是网页）"));
}

void TestNetListing::charsets() {
    const QString chinese = QStringLiteral("电影");
    // These four bytes are the GBK form of the two characters above and are not valid UTF-8, so
    // they tell the decoders apart.
    const QByteArray gbk = "<a href=\"" + QByteArray("\xB5\xE7\xD3\xB0") + "/\">x</a>";
    HttpTestServer server;
    server.set_route("/gbk/", HttpRoute::text(gbk, "text/html; charset=GBK"));
    server.set_route("/none/", HttpRoute::text("<meta charset=gbk>" + gbk, "text/html"));
    server.set_route("/odd/", HttpRoute::text(gbk, "text/html; charset=\"gbk\""));

    const QList<MediaEntry> decoded = list_http(server.url("/gbk/"));
    QCOMPARE(decoded.size(), 1);
    QCOMPARE(decoded[0].name, chinese);
    // Without a charset in the header the page is UTF-8, whatever it declares itself.
    const QList<MediaEntry> replaced = list_http(server.url("/none/"));
    QCOMPARE(replaced.size(), 1);
    QVERIFY(replaced[0].name.contains(QChar(0xFFFD)));
    // A quoted or unknown name is an ordinary failure with the decoder's text.
    QVERIFY(error_of(server.url("/odd/")).startsWith(u"ordinary: "));
}

void TestNetListing::entry_cap() {
    QByteArray page;
    // With 2000 folders sorted first, index 1999 holds the last folder and 2000 the first file;
    // the cut to MAX_LISTING_ENTRIES therefore takes away files only.
    for (int i = 0; i < 2000; ++i)
        page += QByteArray("<a href=\"f") + QByteArray::number(i) + "/\">";
    for (int i = 0; i < 1001; ++i)
        page += QByteArray("<a href=\"") + QByteArray::number(i) + ".mp3\">";
    HttpTestServer server;
    server.set_route("/m/", HttpRoute::text(page, "text/html"));
    const QList<MediaEntry> got = list_http(server.url("/m/"));
    QCOMPARE(got.size(), MAX_LISTING_ENTRIES);
    QVERIFY(got[1999].is_dir);
    QVERIFY(!got[2000].is_dir);
}

void TestNetListing::redirects_data() {
    QTest::addColumn<QByteArray>("page"); // of the target; "$T" stands for its server's address
    QTest::addColumn<bool>("other_host");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("paths"); // on the target's server
    // old.mp4 lies in the folder first asked for but outside the one the redirect leads to, so it
    // is dropped along with the links to the folder itself and its parent.
    const QByteArray page = R"(<a href="ok.mp4">ok</a> <a href="sub/">sub</a> <a href="./">self</a>
        <a href="../">up</a> <a href="/redir/9/old.mp4">old</a> <a href="$T/redir/0/abs.mp3">abs</a>)";
    // The page's links are relative to where it was found: the folder of the last redirect.
    QTest::newRow("same server") << page << false << QStringList{"sub/", "abs.mp3", "ok.mp4"}
                                 << QStringList{"/redir/0/sub/", "/redir/0/abs.mp3",
                                                "/redir/0/ok.mp4"};
    // Another server's folder is not the one asked for: nothing of it is listed.
    QTest::newRow("other server") << page << true << QStringList() << QStringList();
}

void TestNetListing::redirects() {
    QFETCH(QByteArray, page);
    QFETCH(bool, other_host);
    QFETCH(QStringList, names);
    QFETCH(QStringList, paths);
    HttpTestServer target;
    HttpTestServer first;
    HttpTestServer& landing = other_host ? target : first;
    // The port is known only once the server runs, so the address is put in here and not in the
    // data slot.
    page.replace("$T", "http://127.0.0.1:" + QByteArray::number(landing.port()));
    landing.set_route("/redir/0/", HttpRoute::text(page, "text/html"));
    const QByteArray location = other_host ? target.url("/redir/0/").toUtf8() : "/redir/0/";
    first.set_route("/redir/9/", HttpRoute::redirect(302, location));

    const QList<MediaEntry> got = list_http(first.url("/redir/9/"));
    // The leading :: reaches the helper function, which the local list of the same name hides.
    QCOMPARE(::names(got), names);
    QStringList got_paths;
    for (const MediaEntry& e : got)
        got_paths << e.path;
    QStringList expected_paths;
    for (const QString& path : paths)
        expected_paths << landing.url(path);
    QCOMPARE(got_paths, expected_paths);
    // One server sees both the redirect and its target, hence 2; a separate target sees 1, which
    // proves the other server was asked although nothing of it is listed.
    QCOMPARE(landing.request_count(), other_host ? 1 : 2);
}

void TestNetListing::trickling_page_is_bounded_as_a_whole() {
    // Two bytes a second: every wait is short, yet the page takes 12 s to come; the listing
    // ends at its own bound and says how long it was allowed.
    HttpTestServer server;
    HttpRoute slow = HttpRoute::text(R"(<a href="song.mp3">song</a>)", "text/html");
    slow.trickle_bytes = 1;
    slow.trickle_interval_ms = 500;
    server.set_route("/m/", slow);
    // Each gap of 500 ms stays well below the 5 s allowed for a wait, so only the limit of 1000 ms
    // for the whole listing can end it.
    QCOMPARE(error_of(server.url("/m/"), 5.0, std::chrono::milliseconds(1000)),
             QStringLiteral("连接超时（传输超过 1 秒仍未完成）"));
}

QTEST_GUILESS_MAIN(TestNetListing)
#include "test_net_listing.moc"
