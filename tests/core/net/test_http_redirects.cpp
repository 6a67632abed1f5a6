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
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("target"); // empty: not followed
    QTest::newRow("relative") << "../x/y.mp3"
                              << "http://127.0.0.1:8080/x/y.mp3";
    QTest::newRow("absolute path") << "/z?q=1"
                                   << "http://127.0.0.1:8080/z?q=1";
    QTest::newRow("other host") << "https://cdn.example/p"
                                << "https://cdn.example/p";
    QTest::newRow("blank in the path") << "/a b/c"
                                       << "http://127.0.0.1:8080/a%20b/c";
    QTest::newRow("file") << "file:///etc/passwd" << QString();
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << QString();
    // Found by fuzzing: a fragment kept its blanks (the next request was then refused), and a
    // NUL cut the Location short on its way into curl.
    QTest::newRow("fragment dropped") << "/p#frag with blanks"
                                      << "http://127.0.0.1:8080/p";
    QTest::newRow("NUL") << QStringLiteral("http://127.0.0.1:8080/ok") + QChar(0) + "/evil"
                         << QString();
    QTest::newRow("line break") << "/p\r\nX-Injected: 1" << QString();
    QTest::newRow("tab") << "/p\tq" << QString();
}

void TestHttpRedirects::resolution() {
    QFETCH(QString, location);
    QFETCH(QString, target);
    RedirectGuard guard;
    QCOMPARE(guard.follow(QStringLiteral("http://127.0.0.1:8080/a/b?c=d"), location), target);
}

void TestHttpRedirects::repeats_and_targets_are_limited() {
    const QString from = QStringLiteral("http://h/start");
    RedirectGuard loop;
    for (int i = 0; i < RedirectGuard::MAX_REPEATS; ++i)
        QCOMPARE(loop.follow(from, QStringLiteral("/again")), QStringLiteral("http://h/again"));
    QCOMPARE(loop.follow(from, QStringLiteral("/again")), QString());

    RedirectGuard chain;
    for (int i = 0; i < RedirectGuard::MAX_TARGETS; ++i)
        QVERIFY(!chain.follow(from, QStringLiteral("/t%1").arg(i)).isEmpty());
    QCOMPARE(chain.follow(from, QStringLiteral("/one-more")), QString());
}

QTEST_GUILESS_MAIN(TestHttpRedirects)
#include "test_http_redirects.moc"
