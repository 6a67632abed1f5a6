// The main window's widget-free decisions: fail-over bookkeeping, key table, resize zones,
// addresses, IPTV texts, entries from local paths, command-line files and the diagnostic log.

#include "core/text_rules.h"
#include "ui/main_window/main_window_log.h"
#include "ui/main_window/main_window_rules.h"
#include "ui/main_window/main_window_startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qorvel;

// Calls the decision functions with hand-made values and compares what they return, so no window
// is opened and times are passed in as numbers. A slot whose name ends in _data fills a table, and
// Qt Test then runs the slot of the same name once for each row. initTestCase runs before the
// others and points the runtime folder at a private one, on which the log tests depend. Those
// tests share one log path, so they remove what lies there before they count lines or put
// something else in its place. The two metatype declarations let the enums serve as table columns.
Q_DECLARE_METATYPE(qorvel::KeyAction)
Q_DECLARE_METATYPE(qorvel::StallAction)

class TestMainWindowRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void spare_streams_then_skips_then_warning();
    void repeats_are_neither_skipped_nor_counted();
    void playing_ends_a_run_of_broken_items();
    void stalls_data();
    void stalls();
    void keys_data();
    void keys();
    void zones_data();
    void zones();
    void zone_edges_and_cursors();
    void resize_by_hand_keeps_minimum();
    void addresses_data();
    void addresses();
    void stats_note();
    void progress_steps_data();
    void progress_steps();
    void load_message();
    void entries_from_paths();
    void handed_and_argument_files();
    void diagnostic_log_appends_lines();
    void log_lines_cannot_be_split_data();
    void log_lines_cannot_be_split();
    void log_names_and_lines_are_cut_data();
    void log_names_and_lines_are_cut();
    void diagnostic_log_moves_aside_when_full();
    void diagnostic_log_writes_only_its_own_file();

private:
    // The diagnostic log lives in the runtime folder, which tests running at the same time share
    // (and write their own lines to); these tests count the log's lines and put links and FIFOs
    // at its name, so they get a private folder of their own.
    QTemporaryDir _runtime;
};

// The third argument of on_error is the time in seconds, given by hand so that the repeat window
// can be tested without waiting. Each stream switch takes two calls: on_error only says
// SwitchSource, and advance_source then moves the index.
void TestMainWindowRules::spare_streams_then_skips_then_warning() {
    FailoverState s;
    QVERIFY(!s.has_next_source());
    // No entry yet: an error goes straight to the skip rules.
    QCOMPARE(s.on_error("e0", "x", 0.0).action, ErrorAction::SkipItem);

    s.start_entry(3);
    // Kept to show what changes the generation: moving to a spare stream of the same entry leaves
    // it alone, while the next start_entry raises it.
    const quint64 gen = s.generation();
    auto d = s.on_error("boom", "a", 100.0);
    QCOMPARE(d.action, ErrorAction::SwitchSource);
    QVERIFY(!d.repeat);
    // Indexes count from 0, so an entry with three streams goes 0, 1, 2 and has two switches to
    // give.
    QCOMPARE(s.advance_source(), 1);
    // The same message from another source is no repeat.
    d = s.on_error("boom", "b", 100.1);
    QCOMPARE(d.action, ErrorAction::SwitchSource);
    QVERIFY(!d.repeat);
    QCOMPARE(s.advance_source(), 2);
    QVERIFY(!s.has_next_source());
    // On the last stream the index stays at 2 instead of running past the end.
    QCOMPARE(s.advance_source(), 2);
    QCOMPARE(s.generation(), gen);

    // Last stream: skips, counted across entries, then the warning resets the count.
    QCOMPARE(s.error_skips(), 1);
    // The count stood at 1 from "e0", and the two switches did not add to it. "c1" makes it 2 and
    // "c2" makes it 3; the next error, "c3", is the one that warns and puts it back to 0.
    QCOMPARE(s.on_error("c1", "c", 101.0).action, ErrorAction::SkipItem);
    s.start_entry(1);
    QVERIFY(s.generation() > gen);
    QCOMPARE(s.on_error("c2", "d", 101.5).action, ErrorAction::SkipItem);
    QCOMPARE(s.error_skips(), 3);
    s.start_entry(1);
    QCOMPARE(s.on_error("c3", "e", 102.0).action, ErrorAction::Warn);
    QCOMPARE(s.error_skips(), 0);
    // After the warning a new run begins, so "c4" is skipped again rather than warned about.
    s.start_entry(1);
    QCOMPARE(s.on_error("c4", "f", 103.0).action, ErrorAction::SkipItem);
}

void TestMainWindowRules::repeats_are_neither_skipped_nor_counted() {
    FailoverState s;
    s.start_entry(1);
    QCOMPARE(s.on_error("bad", "file:///x", 50.0).action, ErrorAction::SkipItem);
    s.start_entry(1);
    // 59.9 - 50.0 is 9.9 s, still inside the window. The start_entry in between does not clear the
    // remembered error, so a playlist that comes back to the same broken file is recognised.
    auto d = s.on_error("bad", "file:///x", 59.9);
    QCOMPARE(d.action, ErrorAction::Nothing);
    QVERIFY(d.repeat);
    QCOMPARE(s.error_skips(), 1);
    // The window counts from the first error of the run: 10 s after it, no repeat any more.
    d = s.on_error("bad", "file:///x", 60.0);
    // Exactly 10 s already lies outside the window. This error starts a new run at 60.0, and that
    // is why the one at 60.5 below is a repeat again.
    QVERIFY(!d.repeat);
    QCOMPARE(d.action, ErrorAction::SkipItem);
    QCOMPARE(s.error_skips(), 2);

    // A repeat still switches to a spare stream.
    s.start_entry(2);
    d = s.on_error("bad", "file:///x", 60.5);
    QVERIFY(d.repeat);
    QCOMPARE(d.action, ErrorAction::SwitchSource);
}

void TestMainWindowRules::playing_ends_a_run_of_broken_items() {
    FailoverState s;
    // Three skips use up what is allowed before a warning. Each message differs ("0", "1", "2"),
    // because equal ones from the same source would be repeats and would not count.
    for (int i = 0; i < 3; ++i) {
        s.start_entry(1);
        QCOMPARE(s.on_error(QString::number(i), "s", i).action, ErrorAction::SkipItem);
    }
    s.on_playing();
    s.start_entry(1);
    // Without on_playing this fourth error would give Warn; the cleared count makes it the first
    // skip of a new run.
    QCOMPARE(s.on_error("next", "s", 5.0).action, ErrorAction::SkipItem);
    QCOMPARE(s.error_skips(), 1);
}

void TestMainWindowRules::stalls_data() {
    // Each stall with whether the stream had played on since it was last opened, and what it
    // leads to.
    QTest::addColumn<QList<bool>>("played_on");
    QTest::addColumn<QList<StallAction>>("actions");
    using A = StallAction;
    // The first stall after a start gives Reopen whatever the flag says. From the second on the
    // flag decides: true gives ReopenQuietly, false gives GiveUp because the last reopening
    // brought nothing.
    QTest::newRow("reopened, still frozen: given up")
        << QList<bool>{true, false} << QList<A>{A::Reopen, A::GiveUp};
    QTest::newRow("reopened, played on, frozen an hour later: a new stall, not logged")
        << QList<bool>{true, true, true} << QList<A>{A::Reopen, A::ReopenQuietly, A::ReopenQuietly};
    QTest::newRow("a later stall, then no progress after that reopening")
        << QList<bool>{true, true, false} << QList<A>{A::Reopen, A::ReopenQuietly, A::GiveUp};
    QTest::newRow("the first stall of a start that never played on is reopened")
        << QList<bool>{false} << QList<A>{A::Reopen};
}

// Both lists are read with the same index, so a row needs as many actions as flags. The state
// carries over from one stall to the next within a row, which is what the rows test.
void TestMainWindowRules::stalls() {
    QFETCH(QList<bool>, played_on);
    QFETCH(QList<StallAction>, actions);
    FailoverState s;
    QCOMPARE(s.on_unanswered_stall(true), StallAction::Nothing); // no entry: nothing to do
    s.start_entry(1);
    for (qsizetype i = 0; i < played_on.size(); ++i)
        QCOMPARE(s.on_unanswered_stall(played_on.at(i)), actions.at(i));
    // A new start of the entry is logged and reopened once more.
    s.start_entry(1);
    // The flag is false here, yet the answer is not GiveUp: start_entry has forgotten the earlier
    // reopenings, so none has failed yet.
    QCOMPARE(s.on_unanswered_stall(false), StallAction::Reopen);
    // So is a spare stream of it: its own reopening counts afresh.
    s.start_entry(2);
    QCOMPARE(s.on_unanswered_stall(true), StallAction::Reopen);
    s.advance_source();
    // Two things are remembered separately. The entry has already had its logged Reopen, so this
    // one is quiet; the new stream has not been reopened yet, so a false flag does not end it. The
    // second false on the same stream does.
    QCOMPARE(s.on_unanswered_stall(false), StallAction::ReopenQuietly);
    QCOMPARE(s.on_unanswered_stall(false), StallAction::GiveUp);
}

// Keys and modifiers travel as int because a value streamed into a row must have exactly the type
// of its column; keys() turns the modifiers back into flags.
void TestMainWindowRules::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("text_focus");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<KeyAction>("action");
    const int none = Qt::NoModifier;
    QTest::newRow("space") << int(Qt::Key_Space) << none << false << false << true << false
                           << KeyAction::TogglePlay;
    QTest::newRow("space without source")
        << int(Qt::Key_Space) << none << false << false << false << false << KeyAction::None;
    // Shift and the keypad flag do not change a key's meaning. Control, Alt and Meta do: the three
    // rows after the keypad one give None even where the plain key would act.
    QTest::newRow("shift+space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << false << false
                                 << true << false << KeyAction::TogglePlay;
    QTest::newRow("keypad space") << int(Qt::Key_Space) << int(Qt::KeypadModifier) << false << false
                                  << true << false << KeyAction::TogglePlay;
    QTest::newRow("ctrl+space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << false << false
                                << true << false << KeyAction::None;
    QTest::newRow("alt+up") << int(Qt::Key_Up) << int(Qt::AltModifier) << false << false << true
                            << true << KeyAction::None;
    QTest::newRow("meta+escape") << int(Qt::Key_Escape) << int(Qt::MetaModifier) << false << false
                                 << true << true << KeyAction::None;
    QTest::newRow("space in text field")
        << int(Qt::Key_Space) << none << false << true << true << false << KeyAction::None;
    // An open dialog takes precedence over full screen, so Escape is left to the dialog instead of
    // also leaving full screen.
    QTest::newRow("escape in dialog")
        << int(Qt::Key_Escape) << none << true << false << true << true << KeyAction::None;
    QTest::newRow("escape full screen") << int(Qt::Key_Escape) << none << false << false << true
                                        << true << KeyAction::LeaveFullscreen;
    QTest::newRow("escape windowed")
        << int(Qt::Key_Escape) << none << false << false << true << false << KeyAction::None;
    // The volume keys need full screen but no source, unlike Space, which needs a source but works
    // in a window.
    QTest::newRow("up full screen")
        << int(Qt::Key_Up) << none << false << false << false << true << KeyAction::VolumeUp;
    QTest::newRow("down full screen")
        << int(Qt::Key_Down) << none << false << false << true << true << KeyAction::VolumeDown;
    QTest::newRow("up windowed") << int(Qt::Key_Up) << none << false << false << true << false
                                 << KeyAction::None;
    QTest::newRow("other key") << int(Qt::Key_A) << none << false << false << true << true
                               << KeyAction::None;
}

void TestMainWindowRules::keys() {
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, modal);
    QFETCH(bool, text_focus);
    QFETCH(bool, source);
    QFETCH(bool, fullscreen);
    QFETCH(KeyAction, action);
    // The four flags are matched by position and are all bool, so a changed order in KeyContext
    // would still compile and would show only as failing rows.
    const KeyContext ctx{modal, text_focus, source, fullscreen};
    QCOMPARE(player_key_action(key, Qt::KeyboardModifiers(mods), ctx), action);
}

void TestMainWindowRules::zones_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("zone");
    const QRect fr(100, 200, 800, 600); // right() 899, bottom() 799
    QTest::newRow("centre") << fr << QPoint(500, 500) << false << int(HT_CLIENT);
    // The border is 6 pixels and includes its last one: 106 - 100 = 6 is still the left edge, 107
    // is not. On the right it is measured from right(), so 899 - 893 = 6 counts and 892 does not.
    QTest::newRow("left edge +6") << fr << QPoint(106, 500) << false << int(HT_LEFT);
    QTest::newRow("left edge +7") << fr << QPoint(107, 500) << false << int(HT_CLIENT);
    QTest::newRow("right edge -6") << fr << QPoint(893, 500) << false << int(HT_RIGHT);
    QTest::newRow("right edge -7") << fr << QPoint(892, 500) << false << int(HT_CLIENT);
    QTest::newRow("top") << fr << QPoint(500, 206) << false << int(HT_TOP);
    QTest::newRow("bottom") << fr << QPoint(500, 793) << false << int(HT_BOTTOM);
    QTest::newRow("top left") << fr << QPoint(100, 200) << false << int(HT_TOPLEFT);
    // A corner needs both distances within the border: here x is 0 from the right edge and y is 6
    // from the top.
    QTest::newRow("top right") << fr << QPoint(899, 206) << false << int(HT_TOPRIGHT);
    QTest::newRow("bottom left") << fr << QPoint(106, 799) << false << int(HT_BOTTOMLEFT);
    QTest::newRow("bottom right") << fr << QPoint(899, 799) << false << int(HT_BOTTOMRIGHT);
    // There is no lower limit on the distance, so a point beyond the frame still belongs to the
    // nearest edge instead of falling back to the client area.
    QTest::newRow("outside left") << fr << QPoint(-5, 500) << false << int(HT_LEFT);
    // A maximised window offers no resize zones, even at the exact corner.
    QTest::newRow("maximised corner") << fr << QPoint(100, 200) << true << int(HT_CLIENT);
    // The frame is narrower than two borders, so x = 5 is 5 from the left edge and 4 from right(),
    // which is 9. Both match and left wins, although right is nearer; in the low frame below, top
    // wins over bottom in the same way.
    QTest::newRow("narrow counts left")
        << QRect(0, 0, 10, 300) << QPoint(5, 150) << false << int(HT_LEFT);
    QTest::newRow("low counts top")
        << QRect(0, 0, 300, 10) << QPoint(150, 5) << false << int(HT_TOP);
}

void TestMainWindowRules::zones() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, point);
    QFETCH(bool, maximised);
    QFETCH(int, zone);
    // The rows' points are chosen for this border of 6 and have to move with it.
    QCOMPARE(hit_zone(frame, point, 6, maximised), zone);
}

void TestMainWindowRules::zone_edges_and_cursors() {
    QCOMPARE(zone_edges(HT_CLIENT), Qt::Edges());
    QCOMPARE(zone_edges(HT_TOPLEFT), Qt::Edges(Qt::TopEdge | Qt::LeftEdge));
    QCOMPARE(zone_edges(HT_BOTTOMRIGHT), Qt::Edges(Qt::BottomEdge | Qt::RightEdge));
    QCOMPARE(zone_edges(HT_RIGHT), Qt::Edges(Qt::RightEdge));
    QCOMPARE(zone_cursor(HT_LEFT), Qt::SizeHorCursor);
    QCOMPARE(zone_cursor(HT_BOTTOM), Qt::SizeVerCursor);
    // The F diagonal runs from top left to bottom right and the B diagonal from top right to
    // bottom left, so swapping the two would show arrows across the direction of the drag.
    QCOMPARE(zone_cursor(HT_TOPLEFT), Qt::SizeFDiagCursor);
    QCOMPARE(zone_cursor(HT_TOPRIGHT), Qt::SizeBDiagCursor);
    QCOMPARE(zone_cursor(HT_CLIENT), Qt::ArrowCursor);
}

void TestMainWindowRules::resize_by_hand_keeps_minimum() {
    // The frame spans x from 100 up to 500. Dragging right and bottom only adds to the size (400 +
    // 50, 300 + 20), while dragging left and top moves the origin and changes the size by the
    // opposite amount (x 100 - 30, width 400 + 30). At the minimum width of 100 the left edge
    // therefore stops at 500 - 100 = 400.
    const QRect start(100, 100, 400, 300);
    QCOMPARE(resized_frame(start, Qt::RightEdge | Qt::BottomEdge, {50, 20}, {100, 100}),
             QRect(100, 100, 450, 320));
    QCOMPARE(resized_frame(start, Qt::LeftEdge | Qt::TopEdge, {-30, -10}, {100, 100}),
             QRect(70, 90, 430, 310));
    // Dragging the left edge past the minimum stops there; the right edge stays put.
    QCOMPARE(resized_frame(start, Qt::LeftEdge, {1000, 0}, {100, 100}), QRect(400, 100, 100, 300));
    // Going past the minimum from below stops at the height of 120, and the top edge does not
    // move.
    QCOMPARE(resized_frame(start, Qt::BottomEdge, {0, -1000}, {100, 120}),
             QRect(100, 100, 400, 120));
}

// Only the listed streaming schemes make a network address, in capitals or not. Everything else,
// even the ftp row, is taken as a local path that must come back unchanged.
void TestMainWindowRules::addresses_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("network");
    QTest::newRow("http") << "http://h/a b.ts" << true;
    QTest::newRow("https") << "HTTPS://h/x" << true;
    QTest::newRow("rtsp") << "rtsp://cam/1" << true;
    QTest::newRow("udp") << "udp://239.0.0.1:1234" << true;
    QTest::newRow("rtmp capitals") << "RTMP://live/x" << true;
    QTest::newRow("local") << "/home/u/a.mp4" << false;
    QTest::newRow("unc") << "\\\\nas\\share\\a.mp4" << false;
    QTest::newRow("relative") << "a.mp3" << false;
    QTest::newRow("ftp") << "ftp://h/a.mp3" << false;
}

void TestMainWindowRules::addresses() {
    QFETCH(QString, path);
    QFETCH(bool, network);
    // Network rows are compared with a tolerant parse, so the space in "a b.ts" has to be accepted
    // rather than make the address invalid.
    const QUrl url = to_qurl(path);
    QCOMPARE(url.isLocalFile(), !network);
    if (network)
        QCOMPARE(url.toString(), QUrl(path, QUrl::TolerantMode).toString());
    else
        QCOMPARE(url.toLocalFile(), path);
    const MediaEntry e{.path = "a", .alt_paths = {"b", "c"}};
    // The entry's own path comes first and the spares follow in their order.
    QCOMPARE(source_urls(e), QStringList({"a", "b", "c"}));
}

void TestMainWindowRules::stats_note() {
    IptvLoadStats st;
    QCOMPARE(iptv_stats_note(std::nullopt, true), QString());
    // With no counter set, the second argument alone decides whether the note holds anything.
    QCOMPARE(iptv_stats_note(st, false), QString());
    QCOMPARE(iptv_stats_note(st, true), QString("已检测"));
    st.dead = 12;
    st.slow = 3;
    st.merged = 40;
    // Counters that are not zero are appended in a fixed order, joined by " · "; those at zero are
    // left out, as the shorter text above shows.
    QCOMPARE(iptv_stats_note(st, true), QString("已检测 · 失效 12 · 低速 3 · 合并 40"));
    IptvLoadStats unprobed;
    unprobed.probed = false;
    unprobed.blocked = 5;
    unprobed.skipped = 800;
    // Here the note starts directly with the first counter, without a leading separator, since the
    // "已检测" part is missing.
    QCOMPARE(iptv_stats_note(unprobed, false), QString("屏蔽 5 · 未检测 800"));
}

void TestMainWindowRules::progress_steps_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    // The rows fit a step of total / 100 in whole numbers, but at least 1: 250 gives 2, so 40 is
    // shown and 41 is not; 99 gives 1, so each count is shown; 1000 gives 10, so 20 is shown and
    // 15 is not.
    QTest::newRow("250 even") << 40 << 250 << "正在检测 40/250…";
    QTest::newRow("250 odd") << 41 << 250 << "";
    QTest::newRow("250 last") << 250 << 250 << "正在检测 250/250…";
    QTest::newRow("99 every") << 37 << 99 << "正在检测 37/99…";
    QTest::newRow("1000 step 10") << 15 << 1000 << "";
    QTest::newRow("1000 tenth") << 20 << 1000 << "正在检测 20/1000…";
    // 1001 is no multiple of its step of 10, but the last count is shown regardless, so the text
    // does not stop short of the end.
    QTest::newRow("1001 last") << 1001 << 1001 << "正在检测 1001/1001…";
}

void TestMainWindowRules::progress_steps() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(QString, text);
    const auto got = iptv_progress_text(done, total);
    QCOMPARE(got.value_or(QString()), text);
}

void TestMainWindowRules::load_message() {
    // The number of channels and of those with spares comes from the list, the number of merged
    // lines from the statistics. One spare is listed here, yet the text says 88, and without
    // statistics it says 0.
    const QList<MediaEntry> list{{.path = "a", .alt_paths = {"a2"}}, {.path = "b"}};
    IptvLoadStats st;
    st.merged = 88;
    QCOMPARE(iptv_load_message(list, st),
             QString("IPTV 载入 2 个频道，其中 1 个带备用源（收起 88 条）"));
    QCOMPARE(iptv_load_message(list, std::nullopt),
             QString("IPTV 载入 2 个频道，其中 1 个带备用源（收起 0 条）"));
}

void TestMainWindowRules::entries_from_paths() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The files stay empty, so what the functions decide rests on the name and on what kind of
    // thing lies at the path, not on the content. A failed check in here leaves only the lambda,
    // though the test still counts as failed.
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    touch("Song.MP3");
    touch("clip.mkv");
    touch("notes.txt");
    touch(".mp3");
    touch("tune.ape");
    // A folder with a media extension, to show that the name alone is not enough.
    QVERIFY(QDir(dir.path()).mkdir("folder.mp4"));

    // Only the file name counts, from its last dot on, in lower case. A dot at the very start or
    // the very end gives no extension, and neither does one in a folder's name.
    QCOMPARE(file_ext_of("/a/b.c/Name.Tar.GZ"), QString("gz"));
    QCOMPARE(file_ext_of("/a/.bashrc"), QString());
    QCOMPARE(file_ext_of("/a/name."), QString());
    QCOMPARE(file_ext_of("/a.b/name"), QString());

    auto e = entry_from_path(dir.filePath("Song.MP3"));
    QVERIFY(e);
    QCOMPARE(e->name, QString("Song.MP3"));
    QVERIFY(!e->is_video);
    QVERIFY(entry_from_path(dir.filePath("clip.mkv"))->is_video);
    QVERIFY(!entry_from_path(dir.filePath("notes.txt")));
    // The leading dot makes this a hidden file without an extension, so it is refused here,
    // although a drop accepts the same file below.
    QVERIFY(!entry_from_path(dir.filePath(".mp3")));
    QVERIFY(!entry_from_path(dir.filePath("folder.mp4")));
    QVERIFY(!entry_from_path(dir.filePath("missing.mp4")));
    QVERIFY(!entry_from_path(dir.filePath("tune.ape"))->is_video);

    // A drop reads the text after the path's last dot and knows nine audio extensions.
    QVERIFY(dropped_entry(dir.filePath(".mp3")));
    QVERIFY(!dropped_entry(dir.filePath(".mp3"))->is_video);
    // An extension outside the nine is still accepted if it is a media one, but then it counts as
    // video. The same file is audio to entry_from_path, so the two functions cannot replace each
    // other.
    QVERIFY(dropped_entry(dir.filePath("tune.ape"))->is_video);
    QVERIFY(!dropped_entry(dir.filePath("notes.txt")));
    QVERIFY(!dropped_entry(dir.filePath("folder.mp4")));
}

void TestMainWindowRules::handed_and_argument_files() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath("a.mp4"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The link tells following from resolving: it is accepted because its target is a regular
    // file, but the list keeps the link's own path.
    QVERIFY(QFile::link(dir.filePath("a.mp4"), dir.filePath("link.mp4")));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    // Of the eight paths handed over, three remain. The blank, relative and missing ones, the
    // folder and the device are dropped without a word, and the second mention of a is kept rather
    // than merged with the first.
    const QString a = dir.filePath("a.mp4");

    // A hand-off: only absolute paths of existing regular files (links followed), in order.
    QCOMPARE(handed_files({a, "", "a.mp4", dir.path(), dir.filePath("nope"), "/dev/null", a,
                           dir.filePath("link.mp4")}),
             QStringList({a, a, dir.filePath("link.mp4")}));

    // The command line: relative arguments against the working folder, "." and ".." resolved.
    const QString old = QDir::currentPath();
    // From inside "sub", "../a.mp4" leads to a, and so does "./../sub/../a.mp4". The argument
    // "sub" would be a folder within "sub", which does not exist.
    QVERIFY(QDir::setCurrent(dir.filePath("sub")));
    const QStringList got =
        arg_files({"/usr/bin/player", "../a.mp4", "", "sub", "missing", "./../sub/../a.mp4", a});
    // Restored before the comparison, because a failing QCOMPARE returns at once and the later
    // tests would then run in a folder that is about to be deleted.
    QDir::setCurrent(old);
    QCOMPARE(got, QStringList({a, a, a}));
    QVERIFY(icon_path().endsWith("/assets/app.ico"));
}

void TestMainWindowRules::initTestCase() {
    QVERIFY(_runtime.isValid());
    // Set before any test writes to the log. The folder belongs to the test object, so it outlives
    // all the slots.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    // Makes sure that the log path really follows the variable; otherwise the tests would remove
    // and replace files in the shared folder.
    QVERIFY(src_log_path().startsWith(_runtime.path() + u'/'));
}

void TestMainWindowRules::diagnostic_log_appends_lines() {
    // src_log_line is given the time, so the whole line can be compared. src_dbg stamps the time
    // itself, and its lines below are matched by a pattern instead.
    QCOMPARE(detail::src_log_line("21:05:09", "切源 [新闻] → 2/3"),
             QString("[切源] 21:05:09 切源 [新闻] → 2/3"));
    const QString path = src_log_path();
    QVERIFY(!path.isEmpty());
    // Earlier lines would spoil the count of two.
    QFile::remove(path);
    src_dbg("第一行");
    src_dbg("second");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression re("^\\[切源\\] \\d\\d:\\d\\d:\\d\\d (.*)$");
    QCOMPARE(re.match(lines[0]).captured(1), QString("第一行"));
    QCOMPARE(re.match(lines[1]).captured(1), QString("second"));
}

// A reader of the log relies on one entry being one line. Control characters and separators are
// therefore written out as visible escapes, while ordinary text is left as it is.
void TestMainWindowRules::log_lines_cannot_be_split_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    QTest::newRow("newline forging a line")
        << QStringLiteral("播放 [新闻\n[切源] 00:00:00 伪造] 源数=1")
        << QStringLiteral("播放 [新闻\\n[切源] 00:00:00 伪造] 源数=1");
    QTest::newRow("CR, tab, escape, DEL")
        << QStringLiteral("a\rb\tc\x1b[31md\x7f") << QStringLiteral("a\\rb\\tc\\x1b[31md\\x7f");
    QTest::newRow("NEL and line separators")
        << QStringLiteral("a\u0085b\u2028c\u2029d") << QStringLiteral("a\\x85b\\u2028c\\u2029d");
    // Half of a surrogate pair has no UTF-8 form, so it becomes U+FFFD. It is added as a QChar
    // because a string literal may not name a lone surrogate.
    QTest::newRow("byte of a name that is not UTF-8")
        << QStringLiteral("播放 [bad") + QChar(0xDCFF) + QStringLiteral(".mp4] 源数=1")
        << QStringLiteral("播放 [bad\uFFFD.mp4] 源数=1");
    // "%1" in a title would be replaced if the line were built by chained arg() calls after the
    // message was put in. The complete pair shows that only lone halves are exchanged.
    QTest::newRow("placeholders and pairs stay") << QStringLiteral("切源 [%1 %2 \U0001F3AC] → 2/3")
                                                 << QStringLiteral("切源 [%1 %2 \U0001F3AC] → 2/3");
}

void TestMainWindowRules::log_lines_cannot_be_split() {
    QFETCH(QString, message);
    QFETCH(QString, logged);
    const QString line = detail::src_log_line("21:05:09", message);
    QCOMPARE(line, QStringLiteral("[切源] 21:05:09 ") + logged);
    // Counted with the project's own line splitter, so a separator that it knows but the escaping
    // misses would fail here.
    QCOMPARE(text::split_lines(line).size(), 1);
}

void TestMainWindowRules::log_names_and_lines_are_cut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logged");
    const QString emoji = QStringLiteral("\U0001F4FA");
    const QString dots = QStringLiteral("\u2026");
    QTest::newRow("short") << QString("新闻") << QString("新闻");
    // 120 characters fit without a mark. With 121 the first 120 are kept and the ellipsis comes on
    // top, so a cut name has 121 characters.
    QTest::newRow("at the bound") << QString(120, u'名') << QString(120, u'名');
    QTest::newRow("one over") << QString(121, u'名') << QString(120, u'名') + dots;
    // The bound counts code points: 120 of these are 240 UTF-16 units and still pass whole.
    QTest::newRow("pairs count once") << emoji.repeated(120) << emoji.repeated(120);
    // The emoji is the 120th code point but takes units 120 and 121. A cut by units would leave
    // half of it; here it stays whole and only "b" goes.
    QTest::newRow("pair at the cut")
        << QString(119, u'a') + emoji + QString("b") << QString(119, u'a') + emoji + dots;
    QTest::newRow("a megabyte") << QString(1024 * 1024, u'x') << QString(120, u'x') + dots;
}

void TestMainWindowRules::log_names_and_lines_are_cut() {
    QFETCH(QString, name);
    QFETCH(QString, logged);
    QCOMPARE(log_name(name), logged);
    // Whatever a message holds, its line stays bounded; the cut is shown.
    const QString line = detail::src_log_line("21:05:09", QString(2 * 1024 * 1024, u'm') + name);
    // The time and tag are not part of the bound. The filler alone exceeds it, so the row's name
    // at the end never reaches the line.
    QCOMPARE(line, QStringLiteral("[切源] 21:05:09 ") + QString(LOG_MESSAGE_CODE_POINTS, u'm') +
                       QStringLiteral("\u2026"));
}

void TestMainWindowRules::diagnostic_log_moves_aside_when_full() {
    const QString path = src_log_path();
    const QString old_path = path + QStringLiteral(".1");
    QVERIFY(!path.isEmpty());
    QFile::remove(path);
    QFile::remove(old_path);
    {
        // The block closes the file, so its bytes are on disk before src_dbg looks at the path;
        // the same holds for the full log below.
        QFile f(old_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("oldest\n");
    }
    // With its newline this is MAX_LOG_BYTES - 19 bytes. The first message alone takes 18 bytes in
    // UTF-8, and with the tag, time and newline its line no longer fits.
    const QByteArray full = QByteArray(MAX_LOG_BYTES - 20, 'o') + '\n';
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(full);
    }
    src_dbg("这一行装不下");
    src_dbg("next");
    // The full file became the ".1" file (the one before is gone); the lines go on in a new one.
    QFile old_file(old_path);
    QVERIFY(old_file.open(QIODevice::ReadOnly));
    // Equality shows three things at once: "oldest" is gone, no part of the new line went into the
    // full file, and the second message did not cause another move.
    QCOMPARE(old_file.readAll(), full);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QString(" 这一行装不下")));
    QVERIFY(lines[1].endsWith(QString(" next")));
    QFile::remove(path);
    QFile::remove(old_path);
}

void TestMainWindowRules::diagnostic_log_writes_only_its_own_file() {
    const QString path = src_log_path();
    QVERIFY(!path.isEmpty());
    // The POSIX calls below need the path as bytes in the file system's encoding.
    const QByteArray native = QFile::encodeName(path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // A link at the log's name: its target is left as it was, the link stays a link.
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine\n");
    }
    // The log's name must be free, since creating a link does not replace an existing file.
    QFile::remove(path);
    QVERIFY(QFile::link(target, path));
    src_dbg("through a link");
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("mine\n"));
    // Unchanged content alone would not rule out that the link had been replaced by a new log
    // file.
    QVERIFY(QFileInfo(path).isSymLink());
    // A dangling link is not followed to create its target either.
    QVERIFY(QFile::remove(target));
    // A plain open that creates files goes through a dangling link and makes its target, so this
    // case needs a check apart from the one above.
    src_dbg("through a dangling link");
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFile::remove(path));

    // A FIFO at its name never takes a line: with a reader on it (without one, opening it for
    // writing would wait for one for good) nothing arrives there.
    QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    // Non-blocking, because opening a FIFO for reading otherwise waits until someone opens it for
    // writing.
    const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    src_dbg("into a FIFO");
    char buf[256];
    const ssize_t got = ::read(reader, buf, sizeof buf);
    ::close(reader);
    // Zero means that nothing is buffered and no writer has it open. A line would give a positive
    // count, and a writer still holding it open would give -1.
    QCOMPARE(got, ssize_t(0));
    QVERIFY(QFile::remove(path));

    // A regular file again takes the lines, and is made readable by its owner only.
    src_dbg("back in a file");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith(" back in a file\n"));
    // Only the two read bits for group and others are looked at; the owner's bits are masked out.
    QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QFile::remove(path);
}

// A core application is enough: rectangles, edges, key codes and cursor shapes are plain values
// that need no display.
QTEST_GUILESS_MAIN(TestMainWindowRules)
#include "test_main_window_rules.moc"
