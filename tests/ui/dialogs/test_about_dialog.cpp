/*
 * Drives the about box and the licence viewer through real clicks and key presses, and checks what
 * they show, how they close and which addresses they pass on. Around each test, init() installs an
 * opener that records addresses in _opened, and cleanup() puts the earlier one back, so a click
 * under test is recorded there. Licence files are written into temporary folders and read back
 * through license_text(). The last test starts a copy of this very program, and an environment
 * variable tells that child to take the other branch of the same function.
 */
#include "core/app/theme.h"
#include "support/markup_probe.h"
#include "support/modal_watch.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/safe_links.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <unistd.h>

using namespace qorvel;
using qorvel::test::label_texts;
using qorvel::test::ModalWatch;

namespace {

// The checks here return from this helper alone: on failure the test is marked as failed, but its
// caller goes on. The file is flushed and closed when f goes out of scope, so the caller can read
// it at once.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Clicks the text `anchor_text` shown in `browser` with the mouse.
void click_text(QTextBrowser* browser, const QString& anchor_text) {
    // The search starts at the top of the document, so the first match is used; no match gives a
    // null cursor.
    QTextCursor cursor = browser->document()->find(anchor_text);
    QVERIFY2(!cursor.isNull(), qPrintable(anchor_text));
    // The middle of the found text, inside the anchor.
    cursor.setPosition(cursor.selectionStart() + int(anchor_text.size() / 2));
    // cursorRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the browser itself. For "local file", 10 characters long, the caret stands 5 characters
    // into the link.
    const QPoint at = browser->cursorRect(cursor).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// QtTest finds the tests through the private slots and runs them in the order declared. A slot
// ending in _data supplies the rows of its namesake, and init() and cleanup() run around each row.
class TestAboutDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void about_box_texts_and_look();
    void about_link_opens_the_site_only();
    void about_runs_modally_and_closes();
    void license_text_choice_data();
    void license_text_choice();
    void license_markdown_rendering();
    void license_links_open_only_web_addresses();
    void license_loads_no_pictures();
    void license_viewer_runs_modally_and_closes();
    void beside_the_executable();

private:
    QList<QUrl> _opened;
    // What set_url_opener() returned in init(). It has to go back in cleanup(), because the
    // recording opener captures this object.
    UrlOpener _previous;
};

void TestAboutDialog::init() {
    _opened.clear();
    _previous = set_url_opener([this](const QUrl& url) { _opened << url; });
}

// QtTest calls this after a failed or skipped test too, so the recording opener does not outlast
// the test.
void TestAboutDialog::cleanup() {
    set_url_opener(_previous);
}

void TestAboutDialog::about_box_texts_and_look() {
    AboutBox box(nullptr);
    // Only the two flags asked about are compared, so further window flags do not matter.
    QCOMPARE(box.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
             Qt::Dialog | Qt::FramelessWindowHint);
    QVERIFY(box.isModal());
    QCOMPARE(box.minimumSize(), QSize(R::px(380), R::px(470)));
    QCOMPARE(box.maximumSize(), box.minimumSize());
    QCOMPARE(box.styleSheet(), QStringLiteral("QDialog { background: #111a2e; }"));

    const QStringList texts = label_texts(&box);
    // The count comes first because a failed comparison leaves the function, which keeps the
    // indexes below in range. A label added to the box shifts them.
    QCOMPARE(texts.size(), 9);
    QCOMPARE(texts[0], QStringLiteral("▶"));
    QCOMPARE(texts[1], QStringLiteral("Qorvel Player"));
    // No version file beside the test executable: the fall-back version.
    QCOMPARE(texts[2], QStringLiteral("版本 0.0.0"));
    QCOMPARE(box.version_label()->text(), texts[2]);
    QCOMPARE(texts[3], QStringLiteral("开源致谢"));
    // Both credit rows must read as a name followed by a licence in full-width brackets:
    // "Name（MIT）" would pass, while "（MIT）" alone or a second opening bracket would not.
    for (const QString& row : {texts[4], texts[5]}) {
        QVERIFY2(row.endsWith(u'）') && row.count(u'（') == 1 && !row.startsWith(u'（'),
                 qPrintable(row));
    }
    QVERIFY(texts[5].startsWith(QStringLiteral("Qt 6")));
    QVERIFY(texts[5].endsWith(QStringLiteral("（LGPLv3 / GPLv3）")));
    QCOMPARE(texts[6], QStringLiteral("Norlune"));
    QCOMPARE(texts[7], QStringLiteral("<a href=\"http://www.qorvel.example\" "
                                      "style=\"color:#4D8DFF; text-decoration:none;\">"
                                      "www.qorvel.example</a>"));
    QCOMPARE(texts[8], QStringLiteral("© Qorvel 版权所有"));

    QLabel* link = box.link_label();
    QCOMPARE(link->textFormat(), Qt::RichText);
    // With this off, QLabel emits linkActivated instead of opening the address itself, which
    // leaves the choice to the box's own handler.
    QVERIFY(!link->openExternalLinks());
    QCOMPARE(link->textInteractionFlags(), Qt::LinksAccessibleByMouse);
    QCOMPARE(box.ok_button()->text(), QStringLiteral("确定"));
    QCOMPARE(box.ok_button()->height(), R::px(40));
}

void TestAboutDialog::about_link_opens_the_site_only() {
    AboutBox box(nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel* link = box.link_label();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The whole list is compared, so a click that opened the address twice would fail as well.
    QCOMPARE(_opened, QList<QUrl>{QUrl(QStringLiteral("http://www.qorvel.example"))});

    // Whatever a label's link says, only web addresses leave the player.
    _opened.clear();
    // The signal is emitted by hand because the label's own markup holds just the web address;
    // this reaches the handler with addresses no click could produce.
    Q_EMIT link->linkActivated(QStringLiteral("file:///etc/passwd"));
    Q_EMIT link->linkActivated(QStringLiteral("javascript:alert(1)"));
    QVERIFY(_opened.isEmpty());
    QVERIFY(box.isVisible());
}

void TestAboutDialog::about_runs_modally_and_closes() {
    // "确定" closes it ...
    {
        // The watch must exist before show_about() is called, since that call returns only after
        // the dialog has been closed, here from inside the callback.
        ModalWatch watch([](QDialog* d) { qobject_cast<AboutBox*>(d)->ok_button()->click(); });
        show_about(nullptr);
        QCOMPARE(watch.seen().size(), 1);
        QCOMPARE(watch.seen()[0].class_name, QStringLiteral("qorvel::AboutBox"));
    }
    // ... and so does Escape.
    {
        ModalWatch watch([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        show_about(nullptr);
        QCOMPARE(watch.seen().size(), 1);
    }
}

// The layout column is a list of words split at blanks, each naming one thing to put into the
// folder. The rows fix the order of choice: a readable LICENSE.md file, then LICENSE, then the
// built-in text.
void TestAboutDialog::license_text_choice_data() {
    QTest::addColumn<QString>(
        "layout"); // md: LICENSE.md file, dir: LICENSE.md folder, txt: LICENSE
    QTest::addColumn<QString>("expected");
    QTest::newRow("both: the Markdown one") << "md txt"
                                            << "# MD";
    QTest::newRow("only LICENSE") << "txt"
                                  << "PLAIN";
    QTest::newRow("a folder named LICENSE.md") << "dir txt"
                                               << "PLAIN";
    // Being present is not enough: a LICENSE.md that cannot be opened gives way to LICENSE, just
    // as a folder of that name does.
    QTest::newRow("unreadable LICENSE.md") << "locked txt"
                                           << "PLAIN";
    QTest::newRow("none") << "" << QString::fromUtf8(NO_LICENSE_TEXT);
    QTest::newRow("only a folder") << "dir" << QString::fromUtf8(NO_LICENSE_TEXT);
}

void TestAboutDialog::license_text_choice() {
    QFETCH(QString, layout);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // Skipping empty parts turns the empty layout into an empty list, so nothing is created for
    // that row.
    const QStringList parts = layout.split(u' ', Qt::SkipEmptyParts);
    if (parts.contains(u"md"))
        write_file(dir.filePath("LICENSE.md"), "# MD");
    if (parts.contains(u"dir"))
        QVERIFY(QDir(dir.path()).mkdir("LICENSE.md"));
    if (parts.contains(u"locked")) {
        // Permission bits do not stop root, so the file would be read and the row would fail. The
        // skip covers this row alone.
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        write_file(dir.filePath("LICENSE.md"), "# MD");
        // The permissions go last, as the file could not be opened for writing without them. The
        // temporary folder can still delete it, because deleting depends on the folder's
        // permissions.
        QVERIFY(QFile::setPermissions(dir.filePath("LICENSE.md"), {}));
    }
    if (parts.contains(u"txt"))
        write_file(dir.filePath("LICENSE"), "PLAIN");
    QCOMPARE(license_text(dir.path()), expected);
}

void TestAboutDialog::license_markdown_rendering() {
    const QString text = QStringLiteral("# 许可\n\n"
                                        "first line\nsecond line\n\n"
                                        "third <b>bold</b> <img src=\"file:///etc/hostname\">\n");
    LicenseViewer viewer(nullptr, text);
    QTextDocument* doc = viewer.browser()->document();
    // Heading, joined lines and the line with HTML make one block each.
    QCOMPARE(doc->blockCount(), 3);
    QCOMPARE(doc->findBlockByNumber(0).text(), QStringLiteral("许可"));
    QVERIFY(doc->findBlockByNumber(0).blockFormat().headingLevel() == 1);
    // Single line breaks flow into one paragraph.
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("first line second line"));
    // Raw HTML is shown as the text it is, not rendered.
    QCOMPARE(doc->findBlockByNumber(2).text(),
             QStringLiteral("third <b>bold</b> <img src=\"file:///etc/hostname\">"));
    // toHtml() writes a literal "<" as an entity, so "<img" could appear here only if the document
    // held a real picture.
    QVERIFY(!doc->toHtml().contains(QStringLiteral("<img")));

    QCOMPARE(viewer.size(), QSize(R::px(560), R::px(640)));
    QCOMPARE(viewer.close_button()->size(), QSize(R::px(32), R::px(32)));
    QCOMPARE(viewer.close_button()->iconSize(),
             QSize(R::px(44) - R::px(12), R::px(44) - R::px(12)));
    QCOMPARE(viewer.close_button()->toolTip(), QStringLiteral("关闭"));
}

void TestAboutDialog::license_links_open_only_web_addresses() {
    LicenseViewer viewer(nullptr, QStringLiteral("[local file](file:///etc/passwd)\n\n"
                                                 "[custom](qorvel-evil:run)\n\n"
                                                 "[web site](https://www.example.org/licence)\n"));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Kept to show later that no click replaced the page: by default a text browser would try to
    // load the clicked address in place.
    const QString before = viewer.browser()->toPlainText();

    click_text(viewer.browser(), QStringLiteral("local file"));
    click_text(viewer.browser(), QStringLiteral("custom"));
    QVERIFY(_opened.isEmpty());
    // The view did not follow the link either.
    QCOMPARE(viewer.browser()->toPlainText(), before);
    QVERIFY(viewer.browser()->source().isEmpty());

    // This click also proves that click_text() hits links at all; without it, the empty list above
    // could just mean that the clicks missed.
    click_text(viewer.browser(), QStringLiteral("web site"));
    QCOMPARE(_opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.org/licence"))});
    QCOMPARE(viewer.browser()->toPlainText(), before);
}

// A licence file beside the program that names local pictures: the viewer shows it without
// ever opening them.
void TestAboutDialog::license_loads_no_pictures() {
    QTemporaryDir dir;
    test::OpenWatch picture(dir.filePath(QStringLiteral("licence-picture.png")));
    QVERIFY(picture.valid());
    // The picture's path goes in as encoded file name bytes, so the Markdown names exactly the
    // watched file.
    write_file(dir.filePath("LICENSE.md"),
               "# Licence\n\n![logo](" + QFile::encodeName(picture.path()) + ")\n\nterms\n");
    LicenseViewer viewer(nullptr, license_text(dir.path()));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Paints at once instead of waiting for the event loop, so a picture fetched only while
    // drawing would be caught by the check below.
    viewer.browser()->viewport()->repaint();
    // The word stands after the picture in the text, so the document was read past it and the view
    // is not simply empty.
    QVERIFY(viewer.browser()->toPlainText().contains(QStringLiteral("terms")));
    QVERIFY(!picture.opened());
}

void TestAboutDialog::license_viewer_runs_modally_and_closes() {
    // No licence file beside the test executable: the viewer says so.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/LICENSE.md"));
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/LICENSE"));
    QString shown;
    {
        ModalWatch watch([&shown](QDialog* d) {
            auto* viewer = qobject_cast<LicenseViewer*>(d);
            // The text is copied while the dialog is still open, and before the click that ends
            // it.
            shown = viewer->browser()->toPlainText();
            viewer->close_button()->click();
        });
        show_license(nullptr);
        QCOMPARE(watch.seen().size(), 1);
        QCOMPARE(watch.seen()[0].texts.first(), QStringLiteral("许可协议"));
    }
    // This also needs NO_LICENSE_TEXT to come through the Markdown rendering unchanged.
    QCOMPARE(shown, QString::fromUtf8(NO_LICENSE_TEXT));
    {
        ModalWatch watch([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        show_license(nullptr);
        QCOMPARE(watch.seen().size(), 1);
    }
}

// A copy of this test program in a folder of its own, with a version file and licence files
// beside it, reads them from there.
void TestAboutDialog::beside_the_executable() {
    // The child's branch. Without the check, each child would start another copy of itself.
    if (qEnvironmentVariableIsSet("QORVEL_ABOUT_CHILD")) {
        AboutBox box(nullptr);
        QCOMPARE(box.version_label()->text(), QStringLiteral("版本 2.5.1-test"));
        // license_text() gives the raw file with its "# " and line end; the viewer further down
        // shows the same line as a heading, without either.
        QCOMPARE(license_text(), QStringLiteral("# Shipped licence\n"));
        QString shown;
        ModalWatch watch([&shown](QDialog* d) {
            shown = qobject_cast<LicenseViewer*>(d)->browser()->toPlainText();
            d->reject();
        });
        show_license(nullptr);
        QCOMPARE(shown, QStringLiteral("Shipped licence"));
        return;
    }
    QTemporaryDir dir;
    const QString exe = dir.filePath("test_about_dialog");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
    // A UTF-8 byte order mark, a blank and a line end surround the version; the child expects
    // "2.5.1-test", so the reader has to drop all three.
    write_file(dir.filePath("version.txt"), "\xEF\xBB\xBF 2.5.1-test\n");
    write_file(dir.filePath("LICENSE.md"), "# Shipped licence\n");
    // Both licence files are present, so the child also checks that LICENSE.md wins.
    write_file(dir.filePath("LICENSE"), "plain licence\n");
    QProcess child;
    // setProcessEnvironment() replaces the whole environment, so it starts from the current one to
    // keep library paths and the display platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QORVEL_ABOUT_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument limits the child to this one test function.
    child.start(exe, {"beside_the_executable"});
    QVERIFY(child.waitForFinished(120000));
    // A QtTest program exits with the number of failed tests, so 0 means that the child's checks
    // held; a crash shows in exitStatus().
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().constData());
}

QTEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"
