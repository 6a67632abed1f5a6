// scripts/check-plain-text on small source trees: every raw call that could show outside text
// as markup is named by file, line and rule, and the calls through our helpers pass.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An exit code of -1 means that the script did not finish, which matches neither of the codes the
// tests expect, 0 and 1.
struct CheckRun {
    int exit_code = -1;
    QStringList lines;
};

// The folder to check is the script's argument, so the same script runs on the real sources and on
// the small trees made here.
CheckRun run_check(const QString& root) {
    QProcess p;
    p.start(QStringLiteral("bash"),
            {QStringLiteral(QORVEL_SOURCE_DIR "/scripts/check-plain-text"), root});
    CheckRun run;
    // A script that cannot start or takes more than 60 s leaves the default result, with no lines.
    if (!p.waitForFinished(60000))
        return run;
    run.exit_code = p.exitCode();
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

bool write_source(const QString& root, const QString& path, const QByteArray& text) {
    const QString full = root + u'/' + path;
    // The parent folders, such as src/ui, do not exist yet in a fresh temporary tree.
    if (!QDir().mkpath(QFileInfo(full).path()))
        return false;
    QFile f(full);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

// Runs the script on the project itself and then on trees of a single file, where the expected
// reports are known line by line.
class TestCheckPlainText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_repository_passes();
    void breaks_data();
    void breaks();
};

void TestCheckPlainText::the_repository_passes() {
    const CheckRun run = run_check(QStringLiteral(QORVEL_SOURCE_DIR));
    // The script's own lines become the failure message, so a break in the sources can be found
    // from the test output.
    QVERIFY2(run.exit_code == 0, qPrintable(run.lines.join(u'\n')));
}

void TestCheckPlainText::breaks_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("reports"); // "LINE: WHAT" of each break, in order

    // The last tooltip call has its wrapped argument on the following line, and the raw calls at
    // the end stand in a comment and in a string; none of these may be reported.
    QTest::newRow("helpers pass")
        << "src/ui/a.cpp"
        << QByteArray("auto* l = new_plain_label(name);\n"
                      "set_plain_tooltip(b, address);\n"
                      "b->setToolTip(plain_tooltip(address));\n"
                      "QToolTip::showText(pos,\n    plain_tooltip(name), view);\n"
                      "show_plain_warning(this, title, message);\n"
                      "// QMessageBox::warning(this, t, x); in a comment\n"
                      "auto s = \"new QLabel(\"; // a string, then a comment\n")
        << QStringList{};
    QTest::newRow("message boxes")
        << "src/ui/b.cpp"
        << QByteArray("#include <QMessageBox>\n\nQMessageBox::warning(this, t, msg);\n"
                      "QMessageBox box;\n")
        << QStringList{"1: QMessageBox", "3: QMessageBox", "4: QMessageBox"};
    QTest::newRow("labels")
        << "src/ui/c.cpp"
        << QByteArray("auto* a = new QLabel(name);\nQLabel b(name);\nauto* c = new QLabel;\n")
        << QStringList{"1: a label made directly", "2: a label made directly",
                       "3: a label made directly"};
    QTest::newRow("label classes")
        << "src/ui/d.cpp"
        << QByteArray("Good::Good(const QString& t)\n    : QLabel(t) {\n"
                      "    setTextFormat(Qt::PlainText);\n}\n\n"
                      "Bad::Bad(const QString& t)\n    : QLabel(t)\n    , _x(1) {\n"
                      "    setWordWrap(true);\n}\n")
        << QStringList{"7: a class derived from QLabel"};
    // A fixed text in setToolTip is reported as well. For a call or a role check that spans two
    // lines, the report names the first.
    QTest::newRow("tooltips")
        << "src/ui/e.cpp"
        << QByteArray("b->setToolTip(address);\nb->setToolTip(QStringLiteral(\"x\"));\n"
                      "QToolTip::showText(pos,\n    name, view);\n"
                      "if (role == Qt::ToolTipRole)\n    return entry.name;\n"
                      "if (role == Qt::ToolTipRole)\n    return plain_tooltip(entry.name);\n")
        << QStringList{"1: setToolTip", "2: setToolTip", "3: QToolTip::showText",
                       "5: Qt::ToolTipRole"};
    QTest::newRow("rich text")
        << "src/ui/f.cpp"
        << QByteArray("l->setTextFormat(Qt::RichText);\nl->setTextFormat(Qt::AutoText);\n"
                      "// check-plain-text: rich, built from escaped parts\n"
                      "l->setTextFormat(Qt::RichText);\n"
                      "m->setTextFormat(Qt::RichText); // check-plain-text: rich, escaped\n")
        << QStringList{"1: rich text", "2: rich text"};
    QTest::newRow("text views")
        << "src/ui/g.cpp"
        << QByteArray("auto* v = new QTextBrowser;\nauto* e = new QTextEdit(this);\n"
                      "class V : public QTextBrowser {\n"
                      "doc->setHtml(notes);\nv->setMarkdown(notes);\n"
                      "bool typing = qobject_cast<const QTextEdit*>(w);\n")
        << QStringList{"1: a text view made directly", "2: a text view made directly",
                       "3: a text view made directly", "4: a document filled from HTML or Markdown",
                       "5: a document filled from HTML or Markdown"};
    QTest::newRow("Qt's rich dialogs")
        << "src/ui/h.cpp"
        << QByteArray("QProgressDialog p(label, {}, 0, 1);\nQInputDialog::getText(this, t, l);\n"
                      "w->setWhatsThis(help);\n")
        << QStringList{"1: a dialog with rich texts", "2: a dialog with rich texts",
                       "3: a dialog with rich texts"};
    // The same label and message box are breaks in the rows above; here the path of the file
    // exempts them.
    QTest::newRow("the helper itself may")
        << "src/ui/plain_text.cpp"
        << QByteArray("auto* l = new QLabel(parent);\nauto* b = new QMessageBox;\n"
                      "w->setToolTip(plain_tooltip(t));\n")
        << QStringList{};
}

void TestCheckPlainText::breaks() {
    QFETCH(QString, file);
    QFETCH(QByteArray, source);
    QFETCH(QStringList, reports);
    QTemporaryDir root;
    QVERIFY(write_source(root.path(), file, source));
    const CheckRun run = run_check(root.path());
    QCOMPARE(run.exit_code, reports.isEmpty() ? 0 : 1);
    QStringList got;
    for (const QString& line : run.lines) {
        // Lines that are not about the file, such as the closing summary, are left out of the
        // comparison.
        if (!line.startsWith(file + u':'))
            continue;
        // "FILE:LINE: WHAT: RULE" read as "LINE: WHAT"; the rule is named too.
        const QStringList parts = line.mid(file.size() + 1).split(QStringLiteral(": "));
        // For "src/ui/b.cpp:3: QMessageBox: RULE" the parts are "3", "QMessageBox" and the rule,
        // which gives "3: QMessageBox". Splitting at a colon with a space keeps names like
        // Qt::ToolTipRole whole.
        QVERIFY2(parts.size() >= 3 && !parts.last().isEmpty(), qPrintable(line));
        got << parts[0] + QStringLiteral(": ") + parts[1];
    }
    QCOMPARE(got, reports);
    // A run with breaks must end with a line in the script's own name.
    if (!reports.isEmpty())
        QVERIFY(run.lines.last().startsWith(QStringLiteral("check-plain-text:")));
}

QTEST_GUILESS_MAIN(TestCheckPlainText)
#include "test_check_plain_text.moc"
