/*
 * Checks the string functions that recognise, clean and take apart web addresses, and the two that
 * build a MediaEntry from one. No network is used. An address that cannot be split or accepted
 * comes back as an empty string, except from is_http_url, which gives a plain yes or no from the
 * scheme. The table-driven tests cover one function each, and the last test compares finished
 * entries for files, streams and folders.
 */
#include "core/sources/net_scan.h"

#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

class TestNetScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void is_http_url_data();
    void is_http_url();
    void normalize_data();
    void normalize();
    void ext_data();
    void ext();
    void name_data();
    void name();
    void directory_data();
    void directory();
    void entries();
};

// Only the scheme decides: "http:" alone and an unclosed bracket pass although normalize_http_url
// rejects both, so a true here is no promise that the address is usable.
void TestNetScan::is_http_url_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("web");
    QTest::newRow("null") << QString() << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << u" \u3000\t"_s << false;
    QTest::newRow("scheme alone") << "http:" << true;
    QTest::newRow("upper case") << "HTTPS://x" << true;
    QTest::newRow("blanks around") << u"\u3000 http://x \u3000"_s << true;
    QTest::newRow("ftp") << "ftp://x" << false;
    QTest::newRow("rtsp") << "rtsp://x/y" << false;
    // The colon must follow directly after http or https; a longer word with the same start fails.
    QTest::newRow("longer scheme") << "httpx://x" << false;
    QTest::newRow("no scheme") << "nas/share" << false;
    QTest::newRow("unsplittable authority") << "http://[::1/x" << true;
}

void TestNetScan::is_http_url() {
    QFETCH(QString, text);
    QFETCH(bool, web);
    // Without the qualification the name would find this slot and not the free function.
    QCOMPARE(qorvel::is_http_url(text), web);
}

// An empty result means the address is refused. QCOMPARE holds a null and an empty QString for
// equal, so the rows do not settle which one is returned.
void TestNetScan::normalize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("null") << QString() << "";
    QTest::newRow("blanks") << u" \u3000 "_s << "";
    QTest::newRow("ideographic space around") << u"\u3000 http://nas/a \u3000"_s << "http://nas/a";
    QTest::newRow("leading //") << "//nas/share"
                                << "http://nas/share";
    QTest::newRow("host, port, path") << "nas:8080/media/x"
                                      << "http://nas:8080/media/x";
    QTest::newRow("bare host") << "www.example.com"
                               << "http://www.example.com/";
    // Only the scheme is lowered; the host keeps its case.
    QTest::newRow("scheme case") << "HtTpS://Nas.Local/Media"
                                 << "https://Nas.Local/Media";
    QTest::newRow("ftp") << "ftp://host/x"
                         << "";
    QTest::newRow("rtsp") << "rtsp://host/x"
                          << "";
    QTest::newRow("authority missing") << "http://"
                                       << "";
    QTest::newRow("three slashes") << "http:///path"
                                   << "";
    // With :// anywhere in it the text counts as having a scheme of its own, and what stands
    // before it here is not a web one.
    QTest::newRow(":// only in query") << "host/a?next=http://x"
                                       << "";
    QTest::newRow("root path added") << "http://nas"
                                     << "http://nas/";
    QTest::newRow("fragment dropped") << "http://nas/a#frag"
                                      << "http://nas/a";
    QTest::newRow("query kept") << "http://nas/a?x=1#f"
                                << "http://nas/a?x=1";
    QTest::newRow("empty query dropped") << "http://nas/a?"
                                         << "http://nas/a";
    QTest::newRow("user info and port") << "http://user:pw@Nas:8080/a"
                                        << "http://user:pw@Nas:8080/a";
    // Nothing is escaped or unescaped; blanks here and the escapes in the next row pass through as
    // they are.
    QTest::newRow("blanks inside stay") << "http://nas/a b/c d?q r"
                                        << "http://nas/a b/c d?q r";
    QTest::newRow("escapes stay") << "http://nas/%E4%B8%AD"
                                  << "http://nas/%E4%B8%AD";
    QTest::newRow("bracketed host") << "http://[::1]:8080/x"
                                    << "http://[::1]:8080/x";
    QTest::newRow("tab inside removed") << "http://na\ts/a"
                                        << "http://nas/a";
    QTest::newRow("backslash separators") << "http:\\\\nas\\share"
                                          << "http://nas/share";
    // Backslashes turn into slashes up to the query, and the one inside the query stays.
    QTest::newRow("mixed separators") << "HTTPS:/\\nas\\share?x=a\\b"
                                      << "https://nas/share?x=a\\b";
    QTest::newRow("unbalanced bracket") << "http://[::1/x"
                                        << "";
    QTest::newRow("unbalanced bracket, no scheme") << "[::1/x"
                                                   << "";
    // U+FF0F becomes a plain slash under NFKC and would cut the host into ex and a path, so such a
    // host is refused.
    QTest::newRow("NFKC folds to /") << u"http://ex\uff0fample.com/"_s << "";
    // A web scheme without its "//" names no host: no second "http://" makes one of "http:".
    QTest::newRow("one slash after the scheme") << "http:/127.0.0.1:8080/x"
                                                << "";
    QTest::newRow("no slash after the scheme") << "HTTPS:127.0.0.1/x"
                                               << "";
    QTest::newRow("scheme alone") << "http:"
                                  << "";
}

void TestNetScan::normalize() {
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(normalize_http_url(text), normalized);
}

void TestNetScan::ext_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ext");
    QTest::newRow("upper-case") << "http://h/Movie.MKV"
                                << "mkv";
    // The closing slash is skipped before the last segment is read, so a folder name can have an
    // extension too.
    QTest::newRow("dotted folder") << "http://h/dir.d/"
                                   << "d";
    QTest::newRow("trailing dot") << "http://h/clip."
                                  << "";
    QTest::newRow("name in query") << "http://h/play?file=a.mp4"
                                   << "";
    QTest::newRow("leading dot counts") << "http://h/.mkv"
                                        << "mkv";
    QTest::newRow("fragment not read") << "http://h/a.mp4#x.avi"
                                       << "mp4";
    QTest::newRow("dot in host") << "http://h.example/"
                                 << "";
    // The dot is looked for in the raw path, so %2E does not start an extension, though url_name
    // decodes such escapes.
    QTest::newRow("not decoded") << "http://h/a%2Emp3"
                                 << "";
    QTest::newRow("other scheme") << "rtsp://h/live.SDP"
                                  << "sdp";
    QTest::newRow("no scheme") << "movies/x.ts"
                               << "ts";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unsplittable") << "http://[h/x.mp4"
                                  << "";
}

void TestNetScan::ext() {
    QFETCH(QString, url);
    QFETCH(QString, ext);
    QCOMPARE(url_ext(url), ext);
}

void TestNetScan::name_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("decoded") << "http://h/d/%E4%B8%AD%E6%96%87.mp4" << u"\u4e2d\u6587.mp4"_s;
    // %FF cannot be UTF-8; it becomes U+FFFD and the rest of the name survives.
    QTest::newRow("invalid sequence") << "http://h/a%FF.mp3" << u"a\ufffd.mp3"_s;
    QTest::newRow("folder") << "http://h/Movies/"
                            << "Movies";
    QTest::newRow("folder, several slashes") << "http://h/a/b//"
                                             << "b";
    // With no path segment the host stands in as the name, with its port but without user name and
    // password.
    QTest::newRow("empty path") << "http://user:pw@h:8080"
                                << "h:8080";
    // The last @ ends the user information, so a@b is dropped and h is left.
    QTest::newRow("root path") << "http://a@b@h/"
                               << "h";
    QTest::newRow("query and fragment ignored") << "http://h/x?name=y#z"
                                                << "x";
    QTest::newRow("plus stays") << "http://h/a+b%20c"
                                << "a+b c";
    QTest::newRow("stream address") << "rtmp://h/live/ch1"
                                    << "ch1";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unsplittable") << "http://h]/x.mp4"
                                  << "";
}

void TestNetScan::name() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(url_name(url), name);
}

// What follows the last slash is cut off, together with query and fragment; the result ends in a
// slash unless the address cannot be split.
void TestNetScan::directory_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("directory");
    QTest::newRow("file below root") << "http://h/a.mp4"
                                     << "http://h/";
    QTest::newRow("folder with query and fragment") << "http://h/dir/?q=1#f"
                                                    << "http://h/dir/";
    QTest::newRow("file in folder") << "https://u@h:81/a/b.mp4?x"
                                    << "https://u@h:81/a/";
    QTest::newRow("empty path") << "http://h"
                                << "http://h/";
    // The slashes before b shrink to one, but a path that already ends in slashes, as in the next
    // row, is left alone.
    QTest::newRow("run of slashes") << "http://h/a//b"
                                    << "http://h/a/";
    QTest::newRow("folder kept as is") << "http://h/a/b//"
                                       << "http://h/a/b//";
    QTest::newRow("unsplittable") << "http://[h/a"
                                  << "";
}

void TestNetScan::directory() {
    QFETCH(QString, url);
    QFETCH(QString, directory);
    QCOMPARE(directory_of(url), directory);
}

void TestNetScan::entries() {
    // An address without an extension is taken for a stream and counts as video; the mp3 and txt
    // addresses below do not.
    const MediaEntry stream = entry_from_url(u"http://h/live/stream"_s);
    QCOMPARE(
        stream,
        (MediaEntry{.path = u"http://h/live/stream"_s, .name = u"stream"_s, .is_video = true}));
    QVERIFY(stream.alt_paths.isEmpty());
    QVERIFY(!stream.subtitle_path.has_value());
    QVERIFY(!entry_from_url(u"http://h/a.MP3?x=1"_s).is_video);
    QVERIFY(!entry_from_url(u"http://h/a.txt"_s).is_video);
    QVERIFY(entry_from_url(u"http://h/a.Mkv"_s).is_video);
    QCOMPARE(entry_from_url(u"http://h/a.Mkv"_s).path, u"http://h/a.Mkv"_s);

    // A folder's path gets a closing slash when it lacks one, but no second one, so that relative
    // links resolve inside it. The path keeps its escapes while the name is decoded.
    const MediaEntry folder = dir_entry_from_url(u"http://h/%E9%9F%B3%E4%B9%90"_s);
    QCOMPARE(folder, (MediaEntry{.path = u"http://h/%E9%9F%B3%E4%B9%90/"_s,
                                 .name = u"\u97f3\u4e50"_s,
                                 .is_video = false,
                                 .is_dir = true}));
    QCOMPARE(dir_entry_from_url(u"http://h/a/"_s).path, u"http://h/a/"_s);
    QCOMPARE(dir_entry_from_url(u"http://h/a/"_s).name, u"a"_s);
}

QTEST_GUILESS_MAIN(TestNetScan)
#include "test_net_scan.moc"
