// The text view for outside text: it never loads a resource by itself. A picture named by the
// text (a local path, a file: or data: address, a web address) is answered with a transparent
// pixel, so neither Qt's document nor its picture handler falls back to reading the file; only
// the pictures built into the program are read.

#include "support/markup_probe.h"
#include "ui/dialogs/safe_links.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace qorvel;

class TestSafeLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictures_named_by_the_text_data();
    void pictures_named_by_the_text();
    void built_in_pictures_load();
};

void TestSafeLinks::pictures_named_by_the_text_data() {
    // %1 stands for the watched file's path, %2 for its name.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("address"); // the picture's address as the document asks for it
    QTest::newRow("absolute path") << "![p](%1)"
                                   << "%1";
    QTest::newRow("file address") << "![p](file://%1)"
                                  << "file://%1";
    QTest::newRow("relative to the working folder") << "![p](%2)"
                                                    << "%2";
    QTest::newRow("data address") << "![p](data:image/png;base64,iVBORw0KGgo=)"
                                  << "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("web address") << "![p](http://127.0.0.1:9/p.png)"
                                 << "http://127.0.0.1:9/p.png";
}

void TestSafeLinks::pictures_named_by_the_text() {
    QFETCH(QString, markdown);
    QFETCH(QString, address);
    QTemporaryDir dir;
    test::OpenWatch picture(dir.filePath(QStringLiteral("notes-picture.png")));
    QVERIFY(picture.valid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString name = QFileInfo(picture.path()).fileName();

    SafeTextBrowser browser;
    browser.resize(400, 300);
    browser.set_markdown_text(QStringLiteral("# notes\n\n") + markdown.arg(picture.path(), name));
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.viewport()->repaint();
    // Asked again directly: the answer is a transparent pixel, so nothing falls back to
    // reading the file; any other kind of resource is an empty value.
    const QUrl url(address.arg(picture.path(), name));
    const QVariant answer = browser.document()->resource(QTextDocument::ImageResource, url);
    const QImage image = answer.value<QImage>();
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const QVariant sheet = browser.document()->resource(QTextDocument::StyleSheetResource, url);
    QVERIFY(sheet.isValid() && !sheet.isNull());
    QVERIFY(sheet.toByteArray().isEmpty());
    QVERIFY(!picture.opened());
}

void TestSafeLinks::built_in_pictures_load() {
    SafeTextBrowser browser;
    browser.set_markdown_text(QStringLiteral("![plus](qrc:/qorvel/spin_plus.svg)"));
    const QVariant answer = browser.document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("qrc:/qorvel/spin_plus.svg")));
    const QImage image = answer.value<QImage>();
    QCOMPARE(image.size(), QSize(10, 10)); // the picture itself, not the stand-in pixel
}

QTEST_MAIN(TestSafeLinks)
#include "test_safe_links.moc"
