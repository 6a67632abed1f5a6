#include "core/app/theme.h"
#include "support/markup_probe.h"
#include "ui/plain_text.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/playlist/playlist_row_delegate.h"

#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace qorvel;

namespace {

MediaEntry file(const QString& name, bool video = false) {
    return MediaEntry{.path = "/media/" + name, .name = name, .is_video = video};
}

MediaEntry folder(const QString& name) {
    return MediaEntry{.path = "/media/" + name, .name = name, .is_dir = true};
}

// Builds a list from a compact spec: "F" a folder, "A".."Z" files named by the letter; a
// trailing digit makes equal copies distinguishable only by position ("E1", "E2" are equal).
QList<MediaEntry> make_list(const QStringList& names) {
    QList<MediaEntry> out;
    for (const QString& n : names) {
        if (n.startsWith(u'F'))
            out.append(folder(n));
        else if (n.startsWith(u'E'))
            out.append(file(QStringLiteral("E")));
        else
            out.append(file(n));
    }
    return out;
}

int row_count(const PlaylistPanel& panel) {
    return panel.list()->model()->rowCount();
}

QModelIndex row_index(const PlaylistPanel& panel, int row) {
    return panel.list()->model()->index(row, 0);
}

// The entry a row shows, none for the empty-state row.
std::optional<MediaEntry> row_entry(const PlaylistPanel& panel, int row) {
    const QVariant v = row_index(panel, row).data(PlaylistModel::EntryRole);
    if (!v.isValid())
        return std::nullopt;
    return v.value<MediaEntry>();
}

// Rows painted as the current item (badge and raised background).
QList<int> badged_rows(const PlaylistPanel& panel) {
    QList<int> rows;
    for (int r = 0; r < row_count(panel); ++r) {
        if (row_index(panel, r).data(PlaylistModel::CurrentRole).toBool())
            rows.append(r);
    }
    return rows;
}

QWidget* empty_row_widget(const PlaylistPanel& panel) {
    return panel.list()->indexWidget(row_index(panel, 0));
}

bool shows_empty_row(const PlaylistPanel& panel) {
    return row_count(panel) == 1 && !row_entry(panel, 0) &&
           row_index(panel, 0).data(PlaylistModel::EmptyStateRole).toBool() &&
           empty_row_widget(panel) != nullptr;
}

// The viewport as painted.
QImage viewport_image(const PlaylistPanel& panel) {
    return panel.list()->viewport()->grab().toImage();
}

// Bounding box of the pixels inside `area` that `match` accepts.
template <typename Match>
QRect ink(const QImage& image, const QRect& area, Match match) {
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (match(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Name text (TEXT_MAIN, also where it blends with the raised background).
bool name_ink(const QColor& c) {
    return c.red() > 150 && c.green() > 150 && c.blue() > 150;
}

// The badge (ACCENT).
bool badge_ink(const QColor& c) {
    return c.red() < 90 && c.green() > 150 && c.blue() > 150;
}

QString name_of(const std::optional<MediaEntry>& e) {
    return e ? e->name : QStringLiteral("none");
}

// Records the regions that a widget paints.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

// The application's own look (font substitutions and style sheet) for the tests that look at
// pixels.
class AppLook {
public:
    AppLook() {
        register_font_substitutions();
        qApp->setStyleSheet(global_qss());
    }
    ~AppLook() { qApp->setStyleSheet(QString()); }
    AppLook(const AppLook&) = delete;
    AppLook& operator=(const AppLook&) = delete;
};

// The tooltip that a row shows; empty for none.
QString row_tooltip(const PlaylistPanel& panel, int row) {
    QToolTip::hideText();
    QWidget* viewport = panel.list()->viewport();
    const QPoint at = panel.list()->visualRect(row_index(panel, row)).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    const QString text = help.isAccepted() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

// A parent that records the keys its child passes on.
class KeySink : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

} // namespace

class TestPlaylistPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void new_panel();
    void count_line_data();
    void count_line();
    void count_tooltip_when_cut();
    void empty_state_row_once();
    void add_entries_skips_known_paths();
    void current_row_survives_additions();
    void browse_bar();
    void markup_in_paths_names_and_notes_shows_as_text();
    void width_rules();
    void row_look_data();
    void row_look();
    void long_names_data();
    void long_names();
    void moving_current_updates_two_rows();
    void stepping_data();
    void stepping();
    void removal_data();
    void removal();
    void removal_of_the_unseen_current_row();
    void double_click_data();
    void double_click();
    void delete_key_data();
    void delete_key();
    void arrow_keys_move_current_silently();
    void mark_current_scrolls_into_view();
    void refilled_list_starts_at_top();
    void focus_back_from_a_dialog_data();
    void focus_back_from_a_dialog();
    void list_has_no_look_of_its_own();
};

void TestPlaylistPanel::new_panel() {
    PlaylistPanel panel;
    QCOMPARE(panel.count_label()->text(), QStringLiteral("0 个文件"));
    QVERIFY(panel.count_label()->toolTip().isEmpty());
    QCOMPARE(row_count(panel), 0);
    QVERIFY(panel.browse_bar()->isHidden());
    QCOMPARE(panel.current_index(), -1);
    QVERIFY(!panel.current_entry());
}

void TestPlaylistPanel::count_line_data() {
    QTest::addColumn<int>("dirs");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");
    QTest::newRow("files only") << 0 << 3 << ""
                                << "3 个文件";
    QTest::newRow("folders and files") << 2 << 3 << ""
                                       << "2 个文件夹 · 3 个文件";
    QTest::newRow("folders only") << 2 << 0 << ""
                                  << "2 个文件夹 · 0 个文件";
    QTest::newRow("note stripped") << 0 << 3 << " \t已剔除 5 个\u3000"
                                   << "3 个文件 · 已剔除 5 个";
    QTest::newRow("blank note") << 0 << 3 << " \u3000 "
                                << "3 个文件";
    QTest::newRow("note with folders") << 1 << 1 << "缓存"
                                       << "1 个文件夹 · 1 个文件 · 缓存";
}

void TestPlaylistPanel::count_line() {
    QFETCH(int, dirs);
    QFETCH(int, files);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    QList<MediaEntry> entries;
    for (int i = 0; i < dirs; ++i)
        entries.append(folder(QStringLiteral("dir%1").arg(i)));
    for (int i = 0; i < files; ++i)
        entries.append(file(QStringLiteral("f%1.mp3").arg(i)));
    PlaylistPanel panel;
    panel.set_entries(entries);
    QCOMPARE(row_count(panel), dirs + files);
    panel.set_count_note(note);
    QCOMPARE(panel.count_label()->text(), expected);

    // The main window's own text stays until the count is refreshed.
    panel.count_label()->setText(QStringLiteral("正在检测…"));
    panel.refresh_count();
    QCOMPARE(panel.count_label()->text(), expected);

    // A new listing drops the note; the clear button keeps it.
    panel.set_count_note(QStringLiteral("注"));
    panel.set_entries(entries);
    QVERIFY(!panel.count_label()->text().contains(QStringLiteral("注")));
    panel.set_count_note(QStringLiteral("注"));
    panel.clear_btn()->click();
    QCOMPARE(panel.count_label()->text(), QStringLiteral("0 个文件 · 注"));
}

void TestPlaylistPanel::count_tooltip_when_cut() {
    PlaylistPanel panel;
    panel.resize(panel.minimumWidth(), 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.set_entries({file(QStringLiteral("a.mp3"))});
    QVERIFY(panel.count_label()->toolTip().isEmpty());

    const QString note = QStringLiteral("很长的统计说明").repeated(20);
    panel.set_count_note(note);
    const QString line = QStringLiteral("1 个文件 · ") + note;
    QCOMPARE(panel.count_label()->text(), line);
    // The tooltip holds the whole line, broken where it would be wider than the screen.
    QCOMPARE(panel.count_label()->toolTip(), plain_tooltip(line, panel.count_label()->screen()));
    QCOMPARE(panel.count_label()->toolTip().remove(u'\n'), line);
    // The long line neither widens the label's claim on the header nor the panel.
    QCOMPARE(panel.width(), panel.minimumWidth());
}

void TestPlaylistPanel::empty_state_row_once() {
    PlaylistPanel panel;
    panel.set_entries({});
    QVERIFY(shows_empty_row(panel));
    QWidget* hint = empty_row_widget(panel);
    // As high as the whole hint.
    QVERIFY(panel.list()->visualRect(row_index(panel, 0)).height() >= hint->sizeHint().height());
    QStringList texts;
    for (const QLabel* l : hint->findChildren<QLabel*>())
        texts << l->text();
    QCOMPARE(texts,
             (QStringList{QStringLiteral("🎬"), QStringLiteral("播放列表为空"),
                          QStringLiteral("点击右上角打开文件或文件夹\n也可以直接拖放文件到窗口")}));

    panel.set_entries({});
    QVERIFY(shows_empty_row(panel));
    panel.clear_btn()->click();
    QVERIFY(shows_empty_row(panel));
    QVERIFY(panel.add_entries({}).isEmpty());
    QVERIFY(shows_empty_row(panel));

    // Appending to the empty list replaces the empty-state row and drops the note.
    panel.set_count_note(QStringLiteral("注"));
    const QList<MediaEntry> added = panel.add_entries({file(QStringLiteral("a.mp3"))});
    QCOMPARE(added.size(), 1);
    QCOMPARE(row_count(panel), 1);
    QCOMPARE(row_entry(panel, 0).value_or(MediaEntry{}), added.first());
    QCOMPARE(panel.count_label()->text(), QStringLiteral("1 个文件"));

    // Removing the last entry brings the row back, once.
    panel.mark_current(0);
    panel.remove_entry(added.first());
    QVERIFY(shows_empty_row(panel));
    QCOMPARE(panel.current_index(), -1);
    QCOMPARE(panel.count_label()->text(), QStringLiteral("0 个文件"));
    panel.clear_btn()->click();
    QVERIFY(shows_empty_row(panel));
}

void TestPlaylistPanel::add_entries_skips_known_paths() {
    PlaylistPanel panel;
    panel.set_entries({file(QStringLiteral("a.mp3")), file(QStringLiteral("b.mp3"))});
    const MediaEntry p1{.path = QStringLiteral("/media/new.mp3"), .name = QStringLiteral("new")};
    const MediaEntry p2{.path = QStringLiteral("/media/new.mp3"), .name = QStringLiteral("again")};
    const MediaEntry upper{.path = QStringLiteral("/media/A.mp3"), .name = QStringLiteral("A")};
    const QList<MediaEntry> added =
        panel.add_entries({file(QStringLiteral("a.mp3")), p1, p2, upper});
    // Known paths are judged against the list before the call: both new ones go in.
    QCOMPARE(added, (QList<MediaEntry>{p1, p2, upper}));
    QCOMPARE(panel.entries().size(), 5);
    QCOMPARE(row_count(panel), 5);
    QCOMPARE(row_entry(panel, 3).value_or(MediaEntry{}), p2);
    QCOMPARE(panel.count_label()->text(), QStringLiteral("5 个文件"));
    QVERIFY(panel.add_entries({p1}).isEmpty());
    QCOMPARE(row_count(panel), 5);
}

void TestPlaylistPanel::current_row_survives_additions() {
    PlaylistPanel panel;
    panel.set_entries(make_list({"A", "B", "C", "D"}));
    panel.mark_current(3);
    panel.add_entries({file(QStringLiteral("X")), file(QStringLiteral("Y"))});
    QCOMPARE(panel.current_index(), 3);
    QCOMPARE(badged_rows(panel), QList<int>{3});
    QCOMPARE(name_of(panel.next_entry()), QStringLiteral("X"));
}

void TestPlaylistPanel::browse_bar() {
    PlaylistPanel panel;
    QSignalSpy back(&panel, &PlaylistPanel::back_requested);
    const QString path = QStringLiteral("/srv/media/<b>very</b>/long/folder");
    panel.set_source(path, true);
    QVERIFY(!panel.browse_bar()->isHidden());
    QVERIFY(!panel.btn_back()->isHidden());
    QCOMPARE(panel.path_label()->text(), path);
    // A path that looks like markup is still shown as written.
    QVERIFY(panel.path_label()->toolTip().contains(QStringLiteral("&lt;b&gt;very&lt;/b&gt;")));
    panel.btn_back()->click();
    QCOMPARE(back.size(), 1);

    panel.set_source(QStringLiteral("/srv/media"));
    QVERIFY(!panel.browse_bar()->isHidden());
    QVERIFY(panel.btn_back()->isHidden());
    QCOMPARE(panel.path_label()->toolTip(), QStringLiteral("/srv/media"));

    panel.set_source(QString(), true);
    QVERIFY(panel.browse_bar()->isHidden());
    QVERIFY(panel.btn_back()->isHidden());

    panel.set_source(QStringLiteral("/srv/media"), true);
    panel.clear_btn()->click();
    QVERIFY(panel.browse_bar()->isHidden());
    QCOMPARE(back.size(), 1);
}

// A folder path, a name and a count note that hold markup naming a local picture: the browse bar,
// the count line, the rows and their tooltips show them as written and nothing opens the
// picture, also once they are laid out, painted and their tooltips shown.
void TestPlaylistPanel::markup_in_paths_names_and_notes_shows_as_text() {
    QTemporaryDir dir;
    test::OpenWatch picture(dir.filePath(QStringLiteral("panel-picture.png")));
    QVERIFY(picture.valid());
    const QString markup = QStringLiteral("<img src=\"%1\">").arg(picture.path());
    PlaylistPanel panel;
    panel.resize(panel.minimumWidth(), 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QString name = markup + QStringLiteral(" 很长的名字").repeated(40);
    panel.set_entries({file(name), file(markup)});
    panel.set_source(QStringLiteral("/srv/") + markup + QStringLiteral("/folder"), true);
    panel.set_count_note(markup + QStringLiteral("很长的统计说明").repeated(20));
    panel.repaint();
    (void)panel.path_label()->sizeHint();
    (void)panel.count_label()->sizeHint();
    QCOMPARE(panel.path_label()->text(),
             QStringLiteral("/srv/") + markup + QStringLiteral("/folder"));
    QCOMPARE(row_tooltip(panel, 0).isEmpty(), false);
    QToolTip::showText(panel.mapToGlobal(QPoint(5, 5)), panel.path_label()->toolTip(), &panel);
    QVERIFY(!picture.opened());
    const QStringList leaks = test::rich_markup_leaks();
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
    QToolTip::hideText();
}

void TestPlaylistPanel::width_rules() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* filler = new QWidget;
    auto* panel = new PlaylistPanel;
    layout->addWidget(filler, 1);
    layout->addWidget(panel, 0);
    QCOMPARE(panel->minimumWidth(), R::px(360));
    QCOMPARE(panel->maximumWidth(), R::px(640));
    QCOMPARE(panel->sizeHint().width(), panel->layout()->sizeHint().width());

    window.resize(1600, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int w = panel->width();
    QVERIFY(w >= panel->minimumWidth() && w <= panel->maximumWidth());
    QCOMPARE(panel->sizeHint().width(), w);

    // A very long path and count note never widen the panel.
    panel->set_source(QStringLiteral("/x").repeated(400), true);
    panel->set_count_note(QStringLiteral("说明").repeated(200));
    window.layout()->activate();
    QCOMPARE(panel->width(), w);
}

void TestPlaylistPanel::row_look_data() {
    QTest::addColumn<bool>("is_dir");
    QTest::addColumn<bool>("is_video");
    QTest::addColumn<QString>("icon");
    QTest::newRow("folder marked video") << true << true << "📁";
    QTest::newRow("audio") << false << false << "🎵";
    QTest::newRow("video stream") << false << true << "🎬";
}

void TestPlaylistPanel::row_look() {
    QFETCH(bool, is_dir);
    QFETCH(bool, is_video);
    QFETCH(QString, icon);
    const AppLook look;
    // Markup in a name is shown as written.
    const QString name = QStringLiteral("<i>频道</i> <b>名称</b>");
    const MediaEntry e{
        .path = QStringLiteral("http://h/s"), .name = name, .is_video = is_video, .is_dir = is_dir};
    PlaylistPanel panel;
    panel.resize(420, 400);
    panel.set_entries({e, file(QStringLiteral("b.mp3"))});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(row_index(panel, 0).data(PlaylistModel::IconRole).toString(), icon);
    QVERIFY(!row_index(panel, 0).data(Qt::DisplayRole).isValid());

    // No row is raised or badged until one is current.
    QImage image = viewport_image(panel);
    const QRect row0 = panel.list()->visualRect(row_index(panel, 0));
    const QRect row1 = panel.list()->visualRect(row_index(panel, 1));
    QVERIFY(ink(image, row0, badge_ink).isNull());
    QVERIFY(image.pixelColor(row0.left() + 3, row0.center().y()) != SURFACE_HI);

    panel.mark_current(0);
    image = viewport_image(panel);
    QCOMPARE(image.pixelColor(row0.left() + 3, row0.center().y()), SURFACE_HI);
    QCOMPARE(image.pixelColor(row0.right() - 3, row0.center().y()), SURFACE_HI);
    QVERIFY(image.pixelColor(row1.left() + 3, row1.center().y()) != SURFACE_HI);
    const QRect badge = ink(image, row0, badge_ink);
    QVERIFY(!badge.isNull());
    QVERIFY(badge.left() > row0.center().x());
    QVERIFY(ink(image, row1, badge_ink).isNull());

    // The name is painted with its tags, not interpreted: as wide as the literal text.
    QFont name_font = panel.list()->font();
    name_font.setPixelSize(R::fs(13));
    const QRect text = ink(image, row0, name_ink);
    QVERIFY(!text.isNull());
    QVERIFY2(text.width() > QFontMetrics(name_font).horizontalAdvance(name) * 8 / 10,
             qPrintable(QString::number(text.width())));
    QVERIFY(text.right() < badge.left());

    panel.mark_current(1);
    image = viewport_image(panel);
    QVERIFY(ink(image, row0, badge_ink).isNull());
    QVERIFY(image.pixelColor(row0.left() + 3, row0.center().y()) != SURFACE_HI);
    QVERIFY(!ink(image, row1, badge_ink).isNull());
}

void TestPlaylistPanel::long_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taller");
    QTest::addColumn<bool>("cut");
    const QString words = QStringLiteral("Interstellar 2014 2160p HDR 中英双字 导演剪辑版 ");
    QTest::newRow("one line") << "城市夜景.mp4" << false << false;
    QTest::newRow("words wrap") << words.repeated(2) + "完整版.mkv" << true << false;
    QTest::newRow("one long word") << QStringLiteral("x").repeated(70) + ".mp3" << true << false;
    QTest::newRow("more than fits") << words.repeated(30) << true << true;
}

void TestPlaylistPanel::long_names() {
    QFETCH(QString, name);
    QFETCH(bool, taller);
    QFETCH(bool, cut);
    const AppLook look;
    PlaylistPanel panel;
    panel.resize(400, 700);
    panel.set_entries({file(QStringLiteral("a.mp3")), file(name), file(name + name)});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect short_row = panel.list()->visualRect(row_index(panel, 0));
    const QRect row = panel.list()->visualRect(row_index(panel, 1));
    QCOMPARE(row.height() > short_row.height(), taller);
    // Rows never reach beyond the viewport: the list does not scroll sideways.
    QVERIFY(row.right() < panel.list()->viewport()->width());

    // The name is painted inside its row, on as many lines as it needs.
    const QImage image = viewport_image(panel);
    const QRect text = ink(image, row, name_ink);
    QVERIFY(!text.isNull());
    QVERIFY(row.contains(text));
    const int line = QFontMetrics(panel.list()->font()).height();
    QCOMPARE(text.height() > line * 3 / 2, taller);

    // A name cut short shows its whole text as tooltip, and a longer one does not grow its row.
    QCOMPARE(row_tooltip(panel, 1), cut ? plain_tooltip(name, panel.list()->screen()) : QString());
    if (cut)
        QCOMPARE(panel.list()->visualRect(row_index(panel, 2)).height(), row.height());
    QVERIFY(row_tooltip(panel, 0).isEmpty());
}

void TestPlaylistPanel::moving_current_updates_two_rows() {
    PlaylistPanel panel;
    QList<MediaEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append(file(QStringLiteral("f%1.mp3").arg(i)));
    panel.set_entries(entries);
    panel.mark_current(10);
    QSignalSpy moved(panel.model(), &PlaylistModel::current_row_moved);
    QSignalSpy changed(panel.model(), &QAbstractItemModel::dataChanged);
    panel.mark_current(150);
    QCOMPARE(badged_rows(panel), QList<int>{150});
    // Told once, as a move between the two rows, and not as a change of every row's data.
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first(), (QList<QVariant>{10, 150}));
    QCOMPARE(changed.size(), 0);

    // On screen only those two rows are painted again.
    panel.resize(400, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.mark_current(1);
    // Settles the layout that showing the panel asked for, and paints what is pending.
    panel.list()->doItemsLayout();
    panel.list()->viewport()->repaint();
    PaintRecorder recorder;
    panel.list()->viewport()->installEventFilter(&recorder);
    panel.mark_current(3);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QCoreApplication::processEvents();
    const QRect r1 = panel.list()->visualRect(row_index(panel, 1));
    const QRect r3 = panel.list()->visualRect(row_index(panel, 3));
    QVERIFY(recorder.painted.contains(r1.center()) && recorder.painted.contains(r3.center()));
    QVERIFY((recorder.painted - QRegion(r1) - QRegion(r3)).isEmpty());
}

void TestPlaylistPanel::stepping_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("prev");
    QTest::addColumn<QString>("next_nowrap");
    QTest::addColumn<QString>("prev_nowrap");
    const QStringList fabc{"F", "A", "B", "C"};
    QTest::newRow("no current") << fabc << -1 << "A"
                                << "C"
                                << "A"
                                << "C";
    QTest::newRow("folder current") << fabc << 0 << "A"
                                    << "C"
                                    << "A"
                                    << "C";
    QTest::newRow("middle") << fabc << 2 << "C"
                            << "A"
                            << "C"
                            << "A";
    QTest::newRow("last file") << fabc << 3 << "A"
                               << "B"
                               << "none"
                               << "B";
    QTest::newRow("first file") << fabc << 1 << "B"
                                << "C"
                                << "B"
                                << "none";
    QTest::newRow("empty") << QStringList{} << -1 << "none"
                           << "none"
                           << "none"
                           << "none";
    QTest::newRow("folders only") << QStringList{"F1", "F2"} << 1 << "none"
                                  << "none"
                                  << "none"
                                  << "none";
    QTest::newRow("single file current") << QStringList{"A"} << 0 << "A"
                                         << "A"
                                         << "none"
                                         << "none";
    // Equal entries (one stream in two groups) stay apart: the step counts from the current
    // item's own row, not from the first row with an equal entry.
    QTest::newRow("duplicates, the second current") << QStringList{"A", "E1", "B", "E2"} << 3 << "A"
                                                    << "B"
                                                    << "none"
                                                    << "B";
    QTest::newRow("duplicates, the first current") << QStringList{"A", "E1", "B", "E2"} << 1 << "B"
                                                   << "A"
                                                   << "B"
                                                   << "A";
    QTest::newRow("duplicates side by side") << QStringList{"E1", "E2", "C"} << 1 << "C"
                                             << "E"
                                             << "C"
                                             << "E";
}

void TestPlaylistPanel::stepping() {
    QFETCH(QStringList, list);
    QFETCH(int, current);
    PlaylistPanel panel;
    panel.set_entries(make_list(list));
    panel.mark_current(current);
    QFETCH(QString, next);
    QFETCH(QString, prev);
    QFETCH(QString, next_nowrap);
    QFETCH(QString, prev_nowrap);
    QCOMPARE(name_of(panel.next_entry()), next);
    QCOMPARE(name_of(panel.prev_entry()), prev);
    QCOMPARE(name_of(panel.next_entry(false)), next_nowrap);
    QCOMPARE(name_of(panel.prev_entry(false)), prev_nowrap);
    QCOMPARE(panel.current_index(), current);
}

void TestPlaylistPanel::removal_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("new_current");
    QTest::addColumn<QString>("then_next");
    const QStringList abcd{"A", "B", "C", "D"};
    QTest::newRow("current removed") << abcd << 1 << 1 << "A,C,D" << 1 << "D";
    QTest::newRow("before current") << abcd << 1 << 0 << "B,C,D" << 0 << "C";
    QTest::newRow("after current") << abcd << 1 << 3 << "A,B,C" << 1 << "C";
    QTest::newRow("last current removed") << abcd << 3 << 3 << "A,B,C" << 2 << "A";
    QTest::newRow("next to last current") << abcd << 2 << 2 << "A,B,D" << 2 << "A";
    QTest::newRow("only row") << QStringList{"A"} << 0 << 0 << "" << -1 << "none";
    QTest::newRow("not a member") << abcd << 1 << -1 << "A,B,C,D" << 1 << "C";
    // Equal entries: Delete names the current row's entry, and that row goes, not the first of
    // its equals.
    QTest::newRow("current of equals")
        << QStringList{"A", "E1", "B", "E2"} << 3 << 3 << "A,E,B" << 2 << "A";
    QTest::newRow("equal to current")
        << QStringList{"E1", "A", "E2"} << 2 << 2 << "E,A" << 1 << "E";
    // An entry that is not the current one: the first of its equals goes.
    QTest::newRow("equals, not current")
        << QStringList{"E1", "A", "E2", "B"} << 3 << 2 << "A,E,B" << 2 << "A";
}

void TestPlaylistPanel::removal() {
    QFETCH(QStringList, list);
    QFETCH(int, current);
    QFETCH(int, removed);
    QFETCH(QString, left);
    QFETCH(int, new_current);
    QFETCH(QString, then_next);
    const int count = left.isEmpty() ? 0 : int(left.count(u',')) + 1;
    PlaylistPanel panel;
    panel.set_entries(make_list(list));
    panel.mark_current(current);
    QSignalSpy play(&panel, &PlaylistPanel::play_requested);
    QSignalSpy del(&panel, &PlaylistPanel::delete_requested);
    const MediaEntry target =
        removed >= 0 ? panel.entries().at(removed) : file(QStringLiteral("Q"));
    panel.remove_entry(target);
    QCOMPARE(panel.entries().size(), count);
    QCOMPARE(panel.current_index(), new_current);
    if (count > 0) {
        QCOMPARE(row_count(panel), count);
        QCOMPARE(panel.list()->currentIndex().row(), new_current);
        QCOMPARE(badged_rows(panel), QList<int>{new_current});
        for (int r = 0; r < count; ++r)
            QCOMPARE(row_entry(panel, r).value_or(MediaEntry{}), panel.entries().at(r));
        QStringList names;
        for (const MediaEntry& e : panel.entries())
            names << e.name;
        QCOMPARE(names.join(u','), left);
    } else {
        QVERIFY(shows_empty_row(panel));
    }
    QCOMPARE(panel.count_label()->text(), QStringLiteral("%1 个文件").arg(count));
    QCOMPARE(name_of(panel.next_entry()), then_next);
    QCOMPARE(play.size() + del.size(), 0);
}

void TestPlaylistPanel::removal_of_the_unseen_current_row() {
    // After mark_current(-1) the view keeps its current row, unseen. Taking that row out moves
    // the view's current row on; the slot sees the entries already shortened, so a move onto the
    // row that is about to become the last is no entry yet, and nothing is marked.
    PlaylistPanel panel;
    panel.set_entries(make_list({"A", "B", "C", "D"}));
    panel.mark_current(2);
    panel.mark_current(-1);
    panel.remove_entry(panel.entries().at(2));
    QCOMPARE(panel.current_index(), -1);
    QVERIFY(badged_rows(panel).isEmpty());

    // Further up, the move lands on an entry, which then is the current item.
    panel.set_entries(make_list({"A", "B", "C", "D"}));
    panel.mark_current(0);
    panel.mark_current(-1);
    panel.remove_entry(panel.entries().at(0));
    QCOMPARE(panel.current_index(), 0);
    QCOMPARE(badged_rows(panel), QList<int>{0});
    QCOMPARE(panel.current_entry()->name, QStringLiteral("B"));
}

void TestPlaylistPanel::double_click_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("played");
    QTest::addColumn<QString>("opened");
    QTest::newRow("folder") << QStringList{"F", "A"} << 0 << 0 << "/media/F";
    QTest::newRow("file") << QStringList{"F", "A"} << 1 << 1 << "";
    QTest::newRow("empty-state row") << QStringList{} << 0 << 0 << "";
}

void TestPlaylistPanel::double_click() {
    QFETCH(QStringList, list);
    QFETCH(int, row);
    QFETCH(int, played);
    QFETCH(QString, opened);
    PlaylistPanel panel;
    panel.resize(400, 600);
    panel.set_entries(make_list(list));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy play(&panel, &PlaylistPanel::play_requested);
    QSignalSpy dir(&panel, &PlaylistPanel::dir_opened);
    const QPoint at = panel.list()->visualRect(row_index(panel, row)).center();
    // A real double-click: a press and release, then the double-click event.
    QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(panel.list()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(play.size(), played);
    QCOMPARE(dir.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(dir.first().first().toString(), opened);
    if (played)
        QCOMPARE(play.first().first().value<MediaEntry>(), panel.entries().at(row));
    if (!list.isEmpty()) {
        QCOMPARE(panel.current_index(), row);
        QCOMPARE(badged_rows(panel), QList<int>{row});
    } else {
        QCOMPARE(panel.current_index(), -1);
    }
}

void TestPlaylistPanel::delete_key_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("requested");
    // Entries: [F, A, B]
    QTest::newRow("file") << 1 << int(Qt::NoModifier) << true;
    QTest::newRow("file with shift") << 2 << int(Qt::ShiftModifier) << true;
    QTest::newRow("file with ctrl") << 1 << int(Qt::ControlModifier) << true;
    QTest::newRow("folder") << 0 << int(Qt::NoModifier) << false;
    QTest::newRow("no current") << -1 << int(Qt::NoModifier) << false;
}

void TestPlaylistPanel::delete_key() {
    QFETCH(int, current);
    QFETCH(int, modifiers);
    QFETCH(bool, requested);
    KeySink sink;
    auto* layout = new QVBoxLayout(&sink);
    auto* panel = new PlaylistPanel;
    layout->addWidget(panel);
    panel->set_entries(make_list({"F", "A", "B"}));
    panel->mark_current(current);
    sink.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sink));
    QSignalSpy del(panel, &PlaylistPanel::delete_requested);
    QTest::keyClick(panel->list(), Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(del.size(), requested ? 1 : 0);
    if (requested)
        QCOMPARE(del.first().first().value<MediaEntry>(), panel->entries().at(current));
    // A key the panel does not take goes on to its parent.
    QCOMPARE(sink.keys.contains(Qt::Key_Delete), !requested);
    // The panel only asks: nothing is removed.
    QCOMPARE(panel->entries().size(), 3);
}

void TestPlaylistPanel::arrow_keys_move_current_silently() {
    PlaylistPanel panel;
    panel.set_entries(make_list({"A", "B", "C", "D"}));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.mark_current(1);
    QSignalSpy play(&panel, &PlaylistPanel::play_requested);
    QTest::keyClick(panel.list(), Qt::Key_Down);
    QCOMPARE(panel.current_index(), 2);
    QCOMPARE(badged_rows(panel), QList<int>{2});
    QCOMPARE(name_of(panel.next_entry()), QStringLiteral("D"));
    QCOMPARE(play.size(), 0);

    // With no row marked, an arrow moves from the list's unseen current row.
    panel.mark_current(-1);
    QVERIFY(badged_rows(panel).isEmpty());
    QTest::keyClick(panel.list(), Qt::Key_Down);
    QCOMPARE(panel.current_index(), 3);
}

void TestPlaylistPanel::mark_current_scrolls_into_view() {
    PlaylistPanel panel;
    panel.resize(400, 500);
    QList<MediaEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(file(QStringLiteral("f%1.mp3").arg(i)));
    panel.set_entries(entries);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.mark_current(280);
    QCOMPARE(panel.list()->currentIndex().row(), 280);
    QVERIFY(panel.list()->viewport()->rect().intersects(
        panel.list()->visualRect(row_index(panel, 280))));
    QCOMPARE(panel.current_entry()->name, QStringLiteral("f280.mp3"));
}

void TestPlaylistPanel::refilled_list_starts_at_top() {
    PlaylistPanel panel;
    panel.resize(400, 500);
    const auto files = [](const QString& prefix, int n) {
        QList<MediaEntry> out;
        for (int i = 0; i < n; ++i)
            out.append(file(QStringLiteral("%1-%2.mp3").arg(prefix).arg(i)));
        return out;
    };
    QScrollBar* bar = panel.list()->verticalScrollBar();
    const auto scrolled_to_bottom = [&] {
        panel.list()->scrollToBottom();
        QCoreApplication::processEvents();
        return bar->value() > 0 && bar->value() == bar->maximum();
    };
    panel.set_entries(files(QStringLiteral("a"), 500));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(scrolled_to_bottom());

    // Appending keeps the place; a refill of the same length or a shorter one starts at the top.
    const int before = bar->value();
    panel.add_entries(files(QStringLiteral("b"), 3));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), before);
    panel.set_entries(files(QStringLiteral("c"), 500));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QVERIFY(scrolled_to_bottom());
    panel.set_entries(files(QStringLiteral("d"), 200));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(panel.list()->indexAt(QPoint(5, 5)).row(), 0);
}

void TestPlaylistPanel::focus_back_from_a_dialog_data() {
    QTest::addColumn<bool>("refilled");
    QTest::addColumn<int>("marked");
    // A row marked by playback stays marked; a refilled list stays without a marked row.
    QTest::newRow("playing row") << false << 2;
    QTest::newRow("refilled list") << true << -1;
}

void TestPlaylistPanel::focus_back_from_a_dialog() {
    QFETCH(bool, refilled);
    QFETCH(int, marked);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new PlaylistPanel;
    layout->addWidget(panel);
    panel->set_entries(make_list({"A", "B", "C", "D"}));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    panel->mark_current(2);
    if (refilled)
        panel->set_entries(make_list({"P", "Q", "R"}));
    panel->list()->setFocus();
    QTRY_VERIFY(panel->list()->hasFocus());

    // A dialog takes the focus and gives it back to the list when it closes.
    QDialog dialog(&window);
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    dialog.exec();
    window.activateWindow(); // what the window manager does when the dialog goes
    QTRY_VERIFY(panel->list()->hasFocus());
    QCoreApplication::processEvents();

    QCOMPARE(panel->current_index(), marked);
    QCOMPARE(badged_rows(*panel), marked < 0 ? QList<int>{} : QList<int>{marked});
    QCOMPARE(panel->list()->currentIndex().row(), marked);
    // Stepping starts from the playing row, or from the list's ends when none is marked.
    QCOMPARE(name_of(panel->next_entry()), refilled ? QStringLiteral("P") : QStringLiteral("D"));
}

void TestPlaylistPanel::list_has_no_look_of_its_own() {
    const AppLook look;
    PlaylistPanel panel;
    panel.resize(420, 400);
    panel.set_entries(make_list({"A", "B"}));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QImage image = panel.grab().toImage();
    // Below the last row and along the list's edges the panel's own surface shows: the list
    // draws no background and no frame.
    const QRect list = panel.list()->geometry();
    QCOMPARE(image.pixelColor(list.center().x(), list.bottom() - 4), SURFACE);
    QCOMPARE(image.pixelColor(list.left() + 1, list.bottom() - 4), SURFACE);
    QCOMPARE(image.pixelColor(list.center().x(), list.bottom()), SURFACE);
    QCOMPARE(image.pixelColor(list.right() - 1, list.bottom() - 4), SURFACE);
}

QTEST_MAIN(TestPlaylistPanel)
#include "test_playlist_panel.moc"
