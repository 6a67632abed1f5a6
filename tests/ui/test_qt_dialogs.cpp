// Qt's own dialogs as the player shows them: in Simplified Chinese, dark, and with the file
// chooser's columns wide enough for their texts.

#include "core/app/theme.h"
#include "ui/qt_dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace qorvel;

namespace {

bool dark(const QColor& c) {
    return c.lightness() < 80;
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void message_box();
    void file_chooser();
};

void TestQtDialogs::initTestCase() {
    // As the program starts.
    register_font_substitutions();
    QApplication::setFont(app_font(13));
    qApp->setStyleSheet(global_qss());
    QVERIFY2(install_qt_translations(*qApp), "qt6-translations-l10n is not installed");
    install_dialog_look(*qApp);
    // Qt's file dialog keeps its column widths in Qt's own settings between runs: start from
    // none.
    QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    qt.remove(QStringLiteral("FileDialog"));
    qt.sync();
}

void TestQtDialogs::message_box() {
    // As the main window warns.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("无法打开"),
                    QStringLiteral("无法打开：/mnt/media\n文件夹不存在"), QMessageBox::Ok);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    const QImage shown = box.grab().toImage();
    QCOMPARE(shown.pixelColor(2, 2), SURFACE);
    // The button is dark too, with light text.
    const QRect button = ok->geometry();
    QVERIFY(dark(shown.pixelColor(button.left() + 3, button.center().y())));
    QCOMPARE(ok->palette().color(QPalette::ButtonText), TEXT_MAIN);
}

void TestQtDialogs::file_chooser() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<std::pair<QString, qint64>> files{{QStringLiteral("晚间新闻.mp4"), 97'665'024LL},
                                                  {QStringLiteral("演唱会.mkv"), 4'294'967'296LL},
                                                  {QStringLiteral("说明.txt"), 2'048LL}};
    for (const auto& [name, size] : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size)); // sparse: nothing is written
    }
    // As the player's "打开文件" opens it.
    QFileDialog dialog(nullptr, QStringLiteral("打开文件"), dir.path(),
                       QStringLiteral("所有文件 (*.*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Chinese labels and buttons.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QVERIFY(buttons->button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")));
    auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(look_in);
    QVERIFY(look_in->text().startsWith(QStringLiteral("查找范围")));

    // Dark, and every size, type and name shown whole once the folder is listed.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree);
    QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), int(files.size()));
    QCoreApplication::processEvents();
    QVERIFY(dark(dialog.grab().toImage().pixelColor(3, 3)));
    QVERIFY(dark(tree->viewport()->grab().toImage().pixelColor(tree->viewport()->width() - 3,
                                                               tree->viewport()->height() - 3)));
    for (int row = 0; row < int(files.size()); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QModelIndex index = tree->model()->index(row, column, tree->rootIndex());
            QVERIFY(!index.data().toString().isEmpty());
            // What the cell needs for its icon, text and margins.
            const int needed =
                static_cast<QAbstractItemView*>(tree)->sizeHintForIndex(index).width();
            const int shown = tree->header()->sectionSize(column);
            QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1: %2 px in a %3 px column")
                                                     .arg(index.data().toString())
                                                     .arg(needed)
                                                     .arg(shown)));
        }
    }
    // All of them within the view: no sideways scrolling to reach them.
    int total = 0;
    for (int column = 0; column < 3; ++column)
        total += tree->header()->sectionSize(column);
    QVERIFY(total <= tree->viewport()->width());
}

QTEST_MAIN(TestQtDialogs)
#include "test_qt_dialogs.moc"
