/*
 * Table-driven tests that pin how a URL text is cut into scheme, authority, path, query and
 * fragment, and how those parts are joined again. Each slot ending in _data fills rows that Qt
 * Test feeds one by one to the slot of the same name without the ending, so a new case is usually
 * just a new row. Splitting leaves percent escapes as written; decoding them is a separate call
 * with its own table. The slots share no state and do not depend on their order.
 */
#include "core/url_split.h"

#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

class TestUrlSplit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void components_data();
    void components();
    void unsplittable_data();
    void unsplittable();
    void join_writes_only_present_parts();
    void percent_decoding_data();
    void percent_decoding();
    void host_in_authority_data();
    void host_in_authority();
};

void TestUrlSplit::components_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fragment");
    // The scheme comes back in lower case while the authority keeps its capitals. The first ?
    // opens the query and the first # the fragment; later ones are plain text, so "y=?" and "f#g"
    // stay whole.
    QTest::newRow("full") << "HTTP://u:p@Host:8080/a%20b/c.mp4?x=1&y=?#f#g"
                          << "http"
                          << "u:p@Host:8080"
                          << "/a%20b/c.mp4"
                          << "x=1&y=?"
                          << "f#g";
    // The authority ends at the ? as well as at a slash, so the path is empty and the slash in
    // "q=/x" belongs to the query.
    QTest::newRow("query before slash") << "http://h?q=/x"
                                        << "http"
                                        << "h"
                                        << ""
                                        << "q=/x"
                                        << "";
    // A ? behind the # must not open a query. Looking for the ? first would give the path "/p#a"
    // and the query "b".
    QTest::newRow("fragment holds ?") << "http://h/p#a?b"
                                      << "http"
                                      << "h"
                                      << "/p"
                                      << ""
                                      << "a?b";
    QTest::newRow("no scheme, authority") << "//nas/share"
                                          << ""
                                          << "nas"
                                          << "/share"
                                          << ""
                                          << "";
    // Plus, minus and dot are allowed inside a scheme. With no "//" behind the colon there is no
    // authority, and the rest is path.
    QTest::newRow("scheme characters") << "a+b-c.d:rest"
                                       << "a+b-c.d"
                                       << ""
                                       << "rest"
                                       << ""
                                       << "";
    // A scheme has to begin with a letter. Here the colon therefore separates nothing, and as the
    // text does not start with "//" either, all of it is path.
    QTest::newRow("scheme starts with digit") << "1a://h/x"
                                              << ""
                                              << ""
                                              << "1a://h/x"
                                              << ""
                                              << "";
    // A bare host and port cannot be told from a scheme: "nas" is taken as one and the port lands
    // in the path. Callers that accept such input must handle it themselves.
    QTest::newRow("host and port without scheme") << "nas:8080/media"
                                                  << "nas"
                                                  << ""
                                                  << "8080/media"
                                                  << ""
                                                  << "";
    QTest::newRow("empty scheme") << ":x"
                                  << ""
                                  << ""
                                  << ":x"
                                  << ""
                                  << "";
    QTest::newRow("opaque") << "mailto:a@b"
                            << "mailto"
                            << ""
                            << "a@b"
                            << ""
                            << "";
    // Tabs and line breaks are dropped before anything is cut, so "ht\ttp" is still found to be
    // http, and the host broken over two lines is whole again.
    QTest::newRow("tab CR LF removed") << "ht\ttp://h\r\nost/p\tq"
                                       << "http"
                                       << "host"
                                       << "/pq"
                                       << ""
                                       << "";
    QTest::newRow("nothing decoded") << "http://h/%E4%B8%AD?%20#%41"
                                     << "http"
                                     << "h"
                                     << "/%E4%B8%AD"
                                     << "%20"
                                     << "%41";
    // Colons inside the brackets belong to the address. The port stays part of the authority and
    // is not split off.
    QTest::newRow("bracketed host") << "http://[::1]:80/x"
                                    << "http"
                                    << "[::1]:80"
                                    << "/x"
                                    << ""
                                    << "";
    // U+FF45 folds to a plain "e", which separates nothing, so the host is accepted and returned
    // unfolded. Compare the refused characters in unsplittable_data.
    QTest::newRow("harmless non-ASCII host")
        << u"http://\uff45x.com/"_s << "http" << u"\uff45x.com"_s << "/"
        << ""
        << "";
    // An empty text splits successfully into five empty parts; it is not an error.
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << ""
                           << ""
                           << "";
}

void TestUrlSplit::components() {
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    QFETCH(QString, authority);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, fragment);
    QString why;
    const std::optional<UrlParts> parts = split_url(url, &why);
    QVERIFY2(parts.has_value(), qPrintable(why));
    QCOMPARE(parts->scheme, scheme);
    QCOMPARE(parts->authority, authority);
    QCOMPARE(parts->path, path);
    QCOMPARE(parts->query, query);
    QCOMPARE(parts->fragment, fragment);
    // The scheme lookup must agree with the full split on every row, those without a scheme
    // included.
    QCOMPARE(url_scheme(url), scheme);
}

void TestUrlSplit::unsplittable_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    // Unpaired brackets make the split fail, yet the scheme column is filled: url_scheme does not
    // depend on the authority being valid.
    QTest::newRow("[ without ]") << "http://[::1/x"
                                 << "http";
    QTest::newRow("] without [") << "https://::1]/x"
                                 << "https";
    QTest::newRow("no scheme") << "//[nas/share"
                               << "";
    // U+FF0F (fullwidth solidus) and U+2100 (account of) fold to texts holding "/".
    QTest::newRow("fullwidth solidus") << u"http://ex\uff0fample.com/"_s << "http";
    QTest::newRow("account of") << u"http://a\u2100b/"_s << "http";
    // Folded, this host would read "h:80" and so gain a port that the written text does not have.
    QTest::newRow("fullwidth colon") << u"http://h\uff1a80/"_s << "http";
}

void TestUrlSplit::unsplittable() {
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    QString why;
    QVERIFY(!split_url(url, &why).has_value());
    // Only the fixed start of the message is pinned, so the detail behind it may change freely.
    QVERIFY(why.startsWith(u"地址无法解析："));
    QVERIFY(!split_url(url).has_value()); // no reason asked for
    QCOMPARE(url_scheme(url), scheme);
}

void TestUrlSplit::join_writes_only_present_parts() {
    QCOMPARE(join_url({"http", "h", "", "", ""}), u"http://h"_s);
    // A path without a leading slash gets one after an authority; otherwise "h" and "a/b" would
    // run together into the host "ha".
    QCOMPARE(join_url({"http", "h", "a/b", "", ""}), u"http://h/a/b"_s);
    QCOMPARE(join_url({"https", "u@h:1", "/p", "q=1", "f"}), u"https://u@h:1/p?q=1#f"_s);
    QCOMPARE(join_url({"http", "h", "/p", "", "f"}), u"http://h/p#f"_s);
    const QString text = u"http://h/a%20b?x#y"_s;
    QCOMPARE(join_url(*split_url(text)), text);
}

void TestUrlSplit::percent_decoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "abc"
                           << "abc";
    // A plus stays a plus: this is not form decoding, where it would mean a blank.
    QTest::newRow("blank and plus") << "a+b%20c"
                                    << "a+b c";
    QTest::newRow("lower-case hex") << "%e4%b8%ad" << u"\u4e2d"_s;
    QTest::newRow("multi-byte") << "%E4%B8%AD%E6%96%87.mp4" << u"\u4e2d\u6587.mp4"_s;
    QTest::newRow("four bytes") << "%F0%9F%8E%B5" << u"\U0001F3B5"_s;
    QTest::newRow("invalid byte") << "a%FFb" << u"a\ufffdb"_s;
    // E4 B8 is a proper start of a three-byte character, so the cut piece counts as one error and
    // gives one U+FFFD, not two.
    QTest::newRow("cut sequence is one replacement") << "a%E4%B8.mp4" << u"a\ufffd.mp4"_s;
    // 41 cannot continue E4, so it ends the broken sequence and is still decoded as "A" instead of
    // being swallowed.
    QTest::newRow("cut sequence before escape") << "%E4%41" << u"\ufffdA"_s;
    // A0 may not follow ED in UTF-8, so no two of these bytes form a valid start and each is
    // replaced on its own.
    QTest::newRow("encoded surrogate") << "%ED%A0%80" << u"\ufffd\ufffd\ufffd"_s;
    // The overlong form of a slash must never come out as "/".
    QTest::newRow("overlong") << "%C0%AF" << u"\ufffd\ufffd"_s;
    QTest::newRow("lone percent") << "100%"
                                  << "100%";
    QTest::newRow("one hex digit") << "a%2"
                                   << "a%2";
    // Malformed escapes are kept as written, also when the text ends in the middle of one.
    QTest::newRow("not hex") << "%zz%4"
                             << "%zz%4";
    QTest::newRow("non-ASCII kept") << u"\u4e2d%20"_s << u"\u4e2d "_s;
}

void TestUrlSplit::percent_decoding() {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(percent_decode(text), decoded);
}

void TestUrlSplit::host_in_authority_data() {
    QTest::addColumn<QString>("authority");
    QTest::addColumn<bool>("host");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("host") << "nas" << true;
    QTest::newRow("host and port") << "nas:8801" << true;
    QTest::newRow("port alone") << ":8801" << false;
    QTest::newRow("user and host") << "u:p@nas" << true;
    QTest::newRow("user alone") << "u:p@" << false;
    // With the user part and the port taken away nothing is left, so a non-empty authority can
    // still lack a host.
    QTest::newRow("user and port") << "u@:80" << false;
    QTest::newRow("bracketed address") << "[::1]:8801" << true;
    // Brackets alone do not count as a host; there has to be something between them.
    QTest::newRow("empty brackets") << "[]:8801" << false;
}

void TestUrlSplit::host_in_authority() {
    QFETCH(QString, authority);
    QFETCH(bool, host);
    QCOMPARE(authority_has_host(authority), host);
}

QTEST_GUILESS_MAIN(TestUrlSplit)
#include "test_url_split.moc"
