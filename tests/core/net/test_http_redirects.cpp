// The HTTP client's redirect rules on their own: Location resolution and which targets are
// followed, how often.

#include "core/net/http_redirects.h"

#include <QtTest>

using namespace qorvel;

class TestHttpRedirects : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolution_data();
    void resolution();
    void repeats_and_targets_are_limited();
};

void TestHttpRedirects::resolution_data() {
    QTest::addColumn<QByteArray>("location"); // the header's bytes
    QTest::addColumn<QString>("target");      // empty: not followed
    QTest::newRow("relative") << QByteArray("../x/y.mp3") << "http://127.0.0.1:8080/x/y.mp3";
    QTest::newRow("absolute path") << QByteArray("/z?q=1") << "http://127.0.0.1:8080/z?q=1";
    QTest::newRow("other host") << QByteArray("https://cdn.example/p") << "https://cdn.example/p";
    QTest::newRow("blank in the path") << QByteArray("/a b/c") << "http://127.0.0.1:8080/a%20b/c";
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << QString();
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/x") << QString();
    // Found by fuzzing: a fragment kept its blanks (the next request was then refused), and a
    // NUL cut the Location short on its way into curl.
    QTest::newRow("fragment dropped")
        << QByteArray("/p#frag with blanks") << "http://127.0.0.1:8080/p";
    QTest::newRow("NUL") << QByteArray("http://127.0.0.1:8080/ok\0/evil", 30) << QString();
    QTest::newRow("line break") << QByteArray("/p\r\nX-Injected: 1") << QString();
    QTest::newRow("tab") << QByteArray("/p\tq") << QString();
    // Bytes outside ASCII are encoded once, as they came (UTF-8 here, as servers send it).
    QTest::newRow("UTF-8 path") << QByteArray("/\xE7\x94\xB5\xE5\xBD\xB1/a b")
                                << "http://127.0.0.1:8080/%e7%94%b5%e5%bd%b1/a%20b";
}

void TestHttpRedirects::resolution() {
    QFETCH(QByteArray, location);
    QFETCH(QString, target);
    RedirectGuard guard;
    QCOMPARE(guard.follow(QStringLiteral("http://127.0.0.1:8080/a/b?c=d"), location), target);
}

void TestHttpRedirects::repeats_and_targets_are_limited() {
    const QString from = QStringLiteral("http://h/start");
    RedirectGuard loop;
    for (int i = 0; i < RedirectGuard::MAX_REPEATS; ++i)
        QCOMPARE(loop.follow(from, "/again"), QStringLiteral("http://h/again"));
    QCOMPARE(loop.follow(from, "/again"), QString());

    RedirectGuard chain;
    for (int i = 0; i < RedirectGuard::MAX_TARGETS; ++i)
        QVERIFY(!chain.follow(from, "/t" + QByteArray::number(i)).isEmpty());
    QCOMPARE(chain.follow(from, "/one-more"), QString());
}

QTEST_GUILESS_MAIN(TestHttpRedirects)
#include "test_http_redirects.moc"
