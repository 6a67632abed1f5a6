// The helpers through which every label, tooltip and message box of the player shows outside
// text: the text shows as written and a picture its markup names is never opened.

#include "support/markup_probe.h"
#include "support/modal_watch.h"
#include "support/no_load_document.h"
#include "ui/plain_text.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

using namespace qorvel;

using test::NoLoadDocument;

namespace {

// The text a tooltip label shows for `tip`, read as the label reads it.
QString tooltip_shows(const QString& tip) {
    // Stands in for a label with automatic format: text that Qt does not take for rich text is
    // shown as it is, newlines and runs of spaces included.
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Rich text goes through a document that counts its requests for resources. One request is
    // enough to return the marker string, which equals none of the test texts, so the caller's
    // comparison fails.
    NoLoadDocument doc;
    doc.setHtml(tip);
    return doc.asked == 0 ? doc.toPlainText() : QStringLiteral("(asked for a resource)");
}

// Qt keeps its tooltip label class private, so it is looked up by class name among the top-level
// windows. Null means none is visible yet, which is why callers poll with QTRY_VERIFY before using
// the result.
QWidget* shown_tooltip_label() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void labels();
    void tooltips_data();
    void tooltips();
    void tooltip_shown_on_screen();
    void long_tooltip_fits_the_screen_data();
    void long_tooltip_fits_the_screen();
    void warning_box();
    void warning_box_keys_data();
    void warning_box_keys();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<test::OpenWatch> _picture;
    QString _markup; // an <img> naming the watched picture
};

// QtTest runs this before each test function and each data row, so every opened() check starts
// with a new folder and a new watch.
void TestPlainText::init() {
    _dir = std::make_unique<QTemporaryDir>();
    _picture = std::make_unique<test::OpenWatch>(_dir->filePath(QStringLiteral("picture.png")));
    QVERIFY(_picture->valid());
    _markup = QStringLiteral("<img src=\"%1\">").arg(_picture->path());
}

void TestPlainText::labels() {
    std::unique_ptr<QLabel> label(new_plain_label(_markup));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), _markup);
    label->setWordWrap(true);
    label->show();
    QVERIFY(QTest::qWaitForWindowExposed(label.get()));
    label->repaint();
    // A leading tag is what would turn an automatic label rich. Setting it after construction
    // shows that the plain format outlasts a text change, and sizeHint() and repaint() make the
    // label lay out and paint at once.
    label->setText(QStringLiteral("<b>") + _markup);
    (void)label->sizeHint();
    label->repaint();
    QVERIFY(test::rich_markup_leaks().isEmpty());
    QVERIFY(!_picture->opened());

    QWidget parent;
    QLabel* child = new_plain_label(QString(), &parent);
    QCOMPARE(child->parent(), &parent);
    QCOMPARE(child->textFormat(), Qt::PlainText);
}

// "unchanged" says whether plain_tooltip may hand the text back as it came. Qt's rich text test
// stops at the first line break, so a tag on a later line needs no treatment, while a tag or
// "&lt;" on the first line does.
void TestPlainText::tooltips_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("plain") << "网络文件夹（点击打开）\nhttp://h/a b" << true;
    QTest::newRow("a tag on the first line") << "<b>x</b> <img src=\"/dev/zero\">" << false;
    QTest::newRow("a reference on the first line") << "a &lt;b&gt;  c" << false;
    QTest::newRow("markup only on a later line") << "IPTV\n<img src=\"/dev/zero\">" << true;
    // HTML folds line breaks and repeated spaces into one space, so the converted text has to keep
    // them by other means.
    QTest::newRow("lines and spaces kept") << "<i>1</i>\n  two  spaces" << false;
}

void TestPlainText::tooltips() {
    QFETCH(QString, text);
    QFETCH(bool, unchanged);
    const QString tip = plain_tooltip(text);
    QCOMPARE(tip == text, unchanged);
    // Read as the tooltip label reads it, the text is there as written.
    QCOMPARE(tooltip_shows(tip), text);

    QWidget w;
    set_plain_tooltip(&w, text);
    QCOMPARE(w.toolTip(), tip);
}

void TestPlainText::tooltip_shown_on_screen() {
    QWidget w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    set_plain_tooltip(&w, _markup);
    // showText takes global coordinates. The label is then polled for and repainted, so that a
    // picture it wanted would have been opened before the check.
    QToolTip::showText(w.mapToGlobal(QPoint(10, 10)), w.toolTip(), &w);
    QTRY_VERIFY(shown_tooltip_label() != nullptr);
    shown_tooltip_label()->repaint();
    QVERIFY(test::rich_markup_leaks().isEmpty());
    QVERIFY(!_picture->opened());
    QToolTip::hideText();
}

void TestPlainText::long_tooltip_fits_the_screen_data() {
    QTest::addColumn<QString>("text");
    // No space to break at: a line of 300 letters has to be broken inside the word.
    QTest::newRow("unbroken name") << QString(300, u'W');
    QTest::newRow("unbroken wide characters") << QString(300, QChar(0x6C49));
    QTest::newRow("words") << QStringLiteral("Wide words ").repeated(60);
    QTest::newRow("markup, then a long line")
        << QStringLiteral("<b>x</b>\n") + QString(300, u'M') + QStringLiteral("\nend");
    // Each repeat is two UTF-16 units, 400 in all, so a break after an odd number of units would
    // cut a pair.
    QTest::newRow("emoji pairs") << QString::fromUtf8("\xF0\x9F\x8E\xAC").repeated(200);
}

void TestPlainText::long_tooltip_fits_the_screen() {
    // A tooltip stays within the screen's available width; the lines it is broken into hold the
    // text as written, and no character (a surrogate pair) is split.
    QFETCH(QString, text);
    QWidget w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    set_plain_tooltip(&w, text);
    const QString shown = tooltip_shows(w.toolTip());
    // Line breaks are dropped on both sides because added breaks are the one difference allowed;
    // this also covers the row whose text has its own.
    QCOMPARE(QString(shown).remove(u'\n'), QString(text).remove(u'\n'));
    QVERIFY(!shown.contains(QChar(0xFFFD)));
    const QRect screen = w.screen()->availableGeometry();
    QToolTip::showText(screen.topLeft() + QPoint(10, 10), w.toolTip(), &w);
    QTRY_VERIFY(shown_tooltip_label() != nullptr);
    const int width = shown_tooltip_label()->width();
    QToolTip::hideText();
    QVERIFY2(
        width <= screen.width(),
        qPrintable(QStringLiteral("%1 px on a screen of %2 px").arg(width).arg(screen.width())));
    // A name that fits is left alone.
    QCOMPARE(plain_tooltip(text.left(8), w.screen()), plain_tooltip(text.left(8)));
    // Eight units stay whole in every row: four emoji pairs, or exactly "<b>x</b>", which ends
    // just before that row's first line break.
    QVERIFY(!plain_tooltip(text.left(8)).contains(u'\n'));
}

void TestPlainText::warning_box() {
    {
        // Format, opened and default_ok start with the values that fail, so a callback that never
        // ran cannot pass. The results are copied out because the box is examined while it runs
        // and compared after the call.
        QWidget parent;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QString title;
        QStringList leaks;
        bool opened = true;
        bool default_ok = false;
        test::ModalWatch watch([&](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            QVERIFY(box);
            box->repaint();
            text = box->text();
            format = box->textFormat();
            title = box->windowTitle();
            leaks = test::rich_markup_leaks();
            opened = _picture->opened();
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            // Return presses OK wherever the focus is inside the box.
            default_ok = box->defaultButton() != nullptr &&
                         box->defaultButton() == box->button(QMessageBox::Ok);
            // Ends the box's modal loop; show_plain_warning returns only after that.
            box->accept();
        });
        show_plain_warning(&parent, QStringLiteral("播放错误"),
                           _markup + QStringLiteral("\n\n说明"));
        QCOMPARE(watch.seen().size(), 1);
        QCOMPARE(title, QStringLiteral("播放错误"));
        QCOMPARE(text, _markup + QStringLiteral("\n\n说明"));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
        QVERIFY(!opened);
        QVERIFY(!_picture->opened());
        QVERIFY(default_ok);
    }
    // A parent destroyed while the box runs takes the box with it; the call still returns.
    auto* doomed = new QWidget;
    // The parent is on the heap because the callback deletes it from inside the box's own event
    // loop. Nothing may use it after the call.
    test::ModalWatch closer([&](QDialog*) { delete doomed; });
    show_plain_warning(doomed, QStringLiteral("t"), QStringLiteral("x"));
    QCOMPARE(closer.seen().size(), 1);
}

void TestPlainText::warning_box_keys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("escape") << int(Qt::Key_Escape);
}

void TestPlainText::warning_box_keys() {
    QFETCH(int, key);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    bool closed_by_key = false;
    int code = -1;
    test::ModalWatch watch([&](QDialog* d) {
        (void)QTest::qWaitForWindowActive(d); // the key is sent all the same
        // The key comes as from the keyboard: to the box's window.
        QTest::keyClick(d->windowHandle(), Qt::Key(key));
        // keyClick delivers the key before it returns, so the box's state can be read straight
        // away.
        closed_by_key = !d->isVisible();
        code = d->result();
        // A box the key did not close would keep the call from returning; rejecting it lets the
        // checks below report the failure.
        if (!closed_by_key)
            d->reject();
    });
    show_plain_warning(&parent, QStringLiteral("t"), QStringLiteral("x"));
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY(closed_by_key);
    // Escape gives OK too: with a single button, QMessageBox treats that button as its escape
    // button.
    QCOMPARE(code, int(QMessageBox::Ok));
}

QTEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
