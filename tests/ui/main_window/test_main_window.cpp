// The main window with its real parts: playback and fail-over on the real back end with
// generated media, the folder and file roads, files handed over, drops, the start-up rescan,
// keys and player full screen, and closing while a listing hangs (in a child process).

#include "core/app/app_settings.h"
#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "support/http_test_server.h"
#include "support/markup_probe.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_log.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/jump_check.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace qorvel;

namespace {

constexpr int LONG_WAIT_MS = 30000;

// Child modes: the test binary builds a window in a process of its own so that the test can
// watch how that process ends.
int child_main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString arg = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    window.show();
    if (mode == QLatin1String("--close-while-listing")) {
        window._browse_root(arg);
        QTimer::singleShot(300, &window, &QWidget::close);
    } else if (mode == QLatin1String("--close-fullscreen")) {
        window.toggle_player_fullscreen();
        QTimer::singleShot(300, &window, &QWidget::close);
    }
    return app.exec();
}

QString copy_fixture(const QString& fixture, const QString& to) {
    QFile::remove(to);
    return QFile::copy(fixture, to) ? to : QString();
}

QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// A file that claims to be a video and holds text: the back end fails on it.
QString broken_file(const QString& dir, const QString& name) {
    return write_file(dir + u'/' + name, QByteArray("this is not a video file ") + name.toUtf8());
}

MediaEntry file_entry(const QString& path, bool video = true) {
    return MediaEntry{.path = path, .name = QFileInfo(path).fileName(), .is_video = video};
}

QStringList log_lines() {
    QFile f(src_log_path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

int count_containing(const QStringList& lines, const QString& text) {
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString& l) { return l.contains(text); }));
}

QString playing_path() {
    return engine().source().toLocalFile();
}

bool is_playing() {
    return engine().player()->playbackState() == QMediaPlayer::PlayingState;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction_and_playlist_toggle();
    void broken_items_are_skipped_once_each();
    void four_broken_in_a_row_warn_once();
    void playback_error_box_shows_the_server_text_as_written();
    void spare_stream_on_error_and_on_stall();
    void stall_after_playing_on_is_a_new_stall();
    void web_file_without_ranges_keeps_playing_data();
    void web_file_without_ranges_keeps_playing();
    void delayed_switch_is_dropped_after_a_new_start();
    void log_lines_keep_names_whole();
    void loop_modes_at_end_of_media_data();
    void loop_modes_at_end_of_media();
    void rows_sharing_an_address_stay_apart_data();
    void rows_sharing_an_address_stay_apart();
    void folder_road_and_navigation();
    void single_file_opens_its_folder();
    void web_directory_lists_and_browses();
    void listing_error_box_shows_the_address_as_written();
    void one_foreground_scan_at_a_time();
    void files_handed_to_the_window();
    void drops();
    void startup_rescan_fills_only_an_empty_list();
    void keys_and_player_fullscreen();
    void close_while_listing_hangs();
    void close_during_fullscreen_ends_the_process();
    void title_button_lets_go_of_the_mouse_after_its_dialog();

private:
    std::unique_ptr<MainWindow> make_window(const QStringList& files = {});
    QString run_real_warning_box(const std::function<void()>& start, test::OpenWatch& picture);

    QTemporaryDir _dir;
    QTemporaryDir _runtime;
    QString _video;
    QString _audio;
    QString _short_a;
    QString _short_b;
    QStringList _warnings;
    std::unique_ptr<MainWindow> _win;
};

void TestMainWindow::initTestCase() {
    QVERIFY(_dir.isValid());
    // The diagnostic log lives in the runtime folder, which tests running at the same time share;
    // this test counts the log's lines, so it gets a private folder of its own.
    QVERIFY(_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    QVERIFY(src_log_path().startsWith(_runtime.path() + u'/'));
    _video = test::fixture_h264_aac_mp4();
    _audio = test::fixture_mp3();
    _short_a = test::ffmpeg_fixture(QStringLiteral("mw_short_a.wav"),
                                    {"-f", "lavfi", "-i", "sine=frequency=330:duration=0.8"});
    _short_b = test::ffmpeg_fixture(QStringLiteral("mw_short_b.wav"),
                                    {"-f", "lavfi", "-i", "sine=frequency=550:duration=0.8"});
    QVERIFY(!_video.isEmpty() && !_audio.isEmpty() && !_short_a.isEmpty() && !_short_b.isEmpty());
}

void TestMainWindow::init() {
    app_settings()->remove(KEY_LAST_DIR);
    QFile::remove(src_log_path());
    _warnings.clear();
}

void TestMainWindow::cleanup() {
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
}

std::unique_ptr<MainWindow> TestMainWindow::make_window(const QStringList& files) {
    auto w = std::make_unique<MainWindow>(files);
    w->warn = [this](const QString& title, const QString& text) {
        _warnings << title + u'|' + text;
    };
    return w;
}

void TestMainWindow::construction_and_playlist_toggle() {
    _win = make_window();
    QVERIFY(_win->windowTitle().startsWith("Qorvel Player v"));
    QVERIFY(_win->windowTitle().endsWith(" · Norlune"));
    QVERIFY(_win->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(_win->acceptDrops());
    QCOMPARE(_win->btn_toggle_playlist->objectName(), QString("toolBtnHighlight"));
    QCOMPARE(_win->btn_toggle_playlist->toolTip(), QString("隐藏播放列表"));
    QVERIFY(!_win->scan_task());
    QVERIFY(!_win->initial_task()); // no last_dir: no rescan
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    _win->btn_toggle_playlist->click();
    QVERIFY(!_win->playlist->isVisible());
    QCOMPARE(_win->btn_toggle_playlist->objectName(), QString("toolBtn"));
    QCOMPARE(_win->btn_toggle_playlist->toolTip(), QString("显示播放列表"));
    _win->btn_toggle_playlist->click();
    QVERIFY(_win->playlist->isVisible());
    QCOMPARE(_win->btn_net_folder->toolTip(), QString("网络文件夹（尚未设置，点击去设置）"));
    QCOMPARE(_win->btn_iptv->toolTip(), QString("IPTV 直播（尚未设置，点击去设置）"));
}

void TestMainWindow::broken_items_are_skipped_once_each() {
    _win = make_window();
    const QString b1 = broken_file(_dir.path(), "broken1.mp4");
    const QString b2 = broken_file(_dir.path(), "broken2.mp4");
    const QString good = copy_fixture(_video, _dir.filePath("good.mp4"));
    _win->playlist->set_entries({file_entry(b1), file_entry(b2), file_entry(good)});
    _win->play_entry(file_entry(b1));
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good && is_playing(), LONG_WAIT_MS);
    const QStringList lines = log_lines();
    QCOMPARE(count_containing(lines, "播放 [broken1.mp4] 源数=1"), 1);
    QCOMPARE(count_containing(lines, "播放 [broken2.mp4] 源数=1"), 1);
    QCOMPARE(count_containing(lines, "播放 [good.mp4] 源数=1"), 1);
    QCOMPARE(_win->playlist->current_index(), 2);
    QVERIFY(_warnings.isEmpty());
    // A status seen while playing ends the run of broken items.
    QTRY_COMPARE(_win->failover().error_skips(), 0);
}

void TestMainWindow::four_broken_in_a_row_warn_once() {
    _win = make_window();
    QList<MediaEntry> list;
    for (int i = 1; i <= 4; ++i)
        list << file_entry(broken_file(_dir.path(), QStringLiteral("bad%1.mkv").arg(i)));
    _win->playlist->set_entries(list);
    _win->play_entry(list.front());
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, LONG_WAIT_MS);
    QVERIFY(_warnings.front().startsWith("播放错误|"));
    QVERIFY(_warnings.front().contains("连续多个文件无法播放，已停止自动播放。"));
    QCOMPARE(_win->failover().error_skips(), 0);
    // Nothing more is started afterwards.
    const int starts = count_containing(log_lines(), "播放 [");
    QCOMPARE(starts, 4);
    QTest::qWait(1500);
    QCOMPARE(count_containing(log_lines(), "播放 ["), 4);
    QCOMPARE(_warnings.size(), 1);
}

// The warning box as the user meets it (the window's own `warn`, not the test's): the text it
// showed, checked while it is on screen for widgets that would render "<img" as markup and
// for an open of the picture that markup names.
QString TestMainWindow::run_real_warning_box(const std::function<void()>& start,
                                             test::OpenWatch& picture) {
    _win = std::make_unique<MainWindow>();
    QString shown;
    QStringList leaks;
    bool opened_while_shown = true;
    test::ModalWatch watch([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        if (!box) {
            d->reject();
            return;
        }
        d->repaint(); // laid out and painted: a rich text would have asked for its picture
        shown = box->text();
        leaks = test::rich_markup_leaks();
        opened_while_shown = picture.opened();
        box->accept();
    });
    start();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(watch.seen().size(), 1, LONG_WAIT_MS); }();
    [&] {
        QVERIFY(!opened_while_shown);
        QVERIFY(!picture.opened());
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
    }();
    return shown;
}

// A server's reason phrase becomes the engine's error message, and four broken items bring it
// into the "播放错误" box: it shows as the text it is and the file its markup names is never
// opened.
void TestMainWindow::playback_error_box_shows_the_server_text_as_written() {
    test::OpenWatch picture(_dir.filePath("reason-picture.png"));
    QVERIFY(picture.valid());
    const QByteArray reason = "<img src=\"" + QFile::encodeName(picture.path()) + "\">";
    test::HttpTestServer server;
    QList<MediaEntry> list;
    for (int i = 1; i <= 4; ++i) {
        const QByteArray target = "/broken" + QByteArray::number(i) + ".mp4";
        test::HttpRoute route = test::HttpRoute::with_status(404);
        route.reason = reason;
        server.set_route(target, route);
        list << MediaEntry{.path = server.url(QString::fromLatin1(target)),
                           .name = QStringLiteral("broken%1.mp4").arg(i),
                           .is_video = true};
    }
    const QString shown = run_real_warning_box(
        [&] {
            _win->playlist->set_entries(list);
            _win->play_entry(list.front());
        },
        picture);
    QVERIFY2(shown.contains(QString::fromUtf8(reason)), qPrintable(shown));
    QVERIFY(shown.contains("连续多个文件无法播放，已停止自动播放。"));
}

void TestMainWindow::spare_stream_on_error_and_on_stall() {
    _win = make_window();
    const QString bad = broken_file(_dir.path(), "dead.ts");
    const QString good = copy_fixture(_video, _dir.filePath("live1.mp4"));
    const QString good2 = copy_fixture(_video, _dir.filePath("live2.mp4"));
    MediaEntry channel{.path = bad, .name = "新闻", .is_video = true, .alt_paths = {good, good2}};
    _win->playlist->set_entries({channel});
    _win->play_entry(channel);
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good && is_playing(), LONG_WAIT_MS);
    QStringList lines = log_lines();
    QCOMPARE(count_containing(lines, "播放 [新闻] 源数=3"), 1);
    QCOMPARE(count_containing(lines, "出错→切备用源（repeat=False）："), 1);
    QCOMPARE(count_containing(lines, "切源 [新闻] → 2/3"), 1);

    // A stall switches at once, without a cause line.
    emit engine().stalled();
    QCOMPARE(playing_path(), good2);
    QCOMPARE(count_containing(log_lines(), "切源 [新闻] → 3/3"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(engine().player()->source().toLocalFile() == good2 && is_playing() &&
                                 engine().position() > 1000,
                             LONG_WAIT_MS);
    // No stream left: the stall is logged, and the stream opened again where it was.
    const qint64 frozen_at = engine().position();
    emit engine().stalled();
    lines = log_lines();
    QCOMPARE(count_containing(lines, "判卡但 [新闻] 没有备用源可切（该频道共 3 条源）"), 1);
    QCOMPARE(playing_path(), good2);
    QTRY_VERIFY_WITH_TIMEOUT(engine().player()->source().toLocalFile() == good2 && is_playing() &&
                                 engine().position() >= frozen_at,
                             LONG_WAIT_MS);
    QCOMPARE(count_containing(log_lines(), "播放 [新闻]"), 1); // the same start of the entry
    // Frozen once more: the item counts as broken and the list moves on (to its only entry,
    // started afresh from its first stream).
    emit engine().stalled();
    lines = log_lines();
    QCOMPARE(count_containing(lines, "重开后仍卡住 [新闻] → 按出错处理"), 1);
    QCOMPARE(count_containing(lines, "判卡但 [新闻]"), 1);
    // Said where playback errors are shown.
    QCOMPARE(_win->player_area->video_view->subtitle_lbl->text(),
             QStringLiteral("播放出错：播放停滞，重新打开后仍无进展"));
    QTRY_COMPARE_WITH_TIMEOUT(count_containing(log_lines(), "播放 [新闻] 源数=3"), 2, LONG_WAIT_MS);
}

void TestMainWindow::stall_after_playing_on_is_a_new_stall() {
    // A live channel that froze, was opened again, played on, and froze again much later: the
    // later stall is a stall of its own (opened again, logged no more), not "still frozen".
    _win = make_window();
    const QString song = test::ffmpeg_fixture(QStringLiteral("mw_long_tone.mp3"),
                                              {"-f", "lavfi", "-i",
                                               "sine=frequency=440:sample_rate=44100:duration=30",
                                               "-c:a", "libmp3lame", "-b:a", "64k"});
    QVERIFY(!song.isEmpty());
    const QString path = copy_fixture(song, _dir.filePath("live-radio.mp3"));
    const MediaEntry channel{.path = path, .name = QStringLiteral("电台")};
    _win->playlist->set_entries({channel});
    _win->play_entry(channel);
    QTRY_VERIFY_WITH_TIMEOUT(is_playing() && engine().position() > 1000, LONG_WAIT_MS);
    emit engine().stalled();
    QCOMPARE(count_containing(log_lines(), "判卡但 [电台] 没有备用源可切（该频道共 1 条源）"), 1);
    // The reopened stream plays on past its grace: the watchdog judges it running.
    QTRY_VERIFY_WITH_TIMEOUT(engine().played_on_since_open(), LONG_WAIT_MS);
    const qint64 frozen_at = engine().position();
    emit engine().stalled();
    QTRY_VERIFY_WITH_TIMEOUT(is_playing() && engine().position() > frozen_at, LONG_WAIT_MS);
    QStringList lines = log_lines();
    QCOMPARE(count_containing(lines, "判卡但 [电台]"), 1);
    QCOMPARE(count_containing(lines, "重开后仍卡住"), 0);
    QCOMPARE(count_containing(lines, "播放 [电台]"), 1); // still the same start
    QCOMPARE(_win->player_area->audio_view->status->text(), QStringLiteral("音频文件"));
    // This reopening stalls before it ever played on: now the item is broken, and says so.
    emit engine().stalled();
    QCOMPARE(count_containing(log_lines(), "重开后仍卡住 [电台] → 按出错处理"), 1);
    QCOMPARE(_win->player_area->audio_view->status->text(),
             QStringLiteral("播放出错：播放停滞，重新打开后仍无进展"));
}

void TestMainWindow::web_file_without_ranges_keeps_playing_data() {
    QTest::addColumn<bool>("ranges");
    QTest::newRow("server without byte ranges") << false;
    QTest::newRow("server with byte ranges") << true;
}

void TestMainWindow::web_file_without_ranges_keeps_playing() {
    // A song from a web server that answers every range with the whole file (a quick folder
    // share does): a seek or a change of speed would make the back end fail and end the song.
    // They are refused, the song plays on where it was, and the page says why.
    QFETCH(bool, ranges);
    _win = make_window();
    const QString song = test::ffmpeg_fixture(QStringLiteral("mw_web_song.mp3"),
                                              {"-f", "lavfi", "-i",
                                               "sine=frequency=440:sample_rate=44100:duration=20",
                                               "-c:a", "libmp3lame", "-b:a", "64k"});
    QFile file(song);
    QVERIFY(file.open(QIODevice::ReadOnly));
    auto server = std::make_unique<test::HttpTestServer>();
    test::HttpRoute route = test::HttpRoute::text(file.readAll(), "audio/mpeg");
    route.serve_ranges = ranges;
    server->set_route("/share/song.mp3", route);
    const MediaEntry entry{.path = server->url(QStringLiteral("/share/song.mp3")),
                           .name = QStringLiteral("song.mp3")};
    _win->playlist->set_entries({entry});
    QSignalSpy answered(_win->player_area->jump_check, &JumpCheck::answered);
    QSignalSpy errors(&engine(), &PlayerEngine::error_occurred);
    _win->play_entry(entry);
    QTRY_VERIFY_WITH_TIMEOUT(is_playing() && engine().position() > 500 && !answered.isEmpty(),
                             LONG_WAIT_MS);
    QCOMPARE(answered.at(0).at(1).toBool(), ranges);
    QCOMPARE(engine().jumps_refused(), !ranges);

    const qint64 before = engine().position();
    engine().seek(15000);
    QLabel* status = _win->player_area->audio_view->status;
    if (ranges) {
        QTRY_VERIFY_WITH_TIMEOUT(engine().position() >= 15000, LONG_WAIT_MS);
        return;
    }
    QCOMPARE(status->text(), QStringLiteral("此来源不支持跳转播放"));
    // A change of speed is refused too: the chip keeps showing the rate that plays.
    QLabel* rate = _win->player_area->audio_view->bar->rate_lbl;
    const QString rate_shown = rate->text();
    QTest::mouseClick(_win->player_area->audio_view->bar->btn_rate, Qt::LeftButton);
    QCOMPARE(engine().player()->playbackRate(), 1.0);
    QCOMPARE(rate->text(), rate_shown);
    QCOMPARE(status->text(), QStringLiteral("此来源不支持变速播放"));
    // Playing on from where it was, with no error, the same song.
    QTRY_VERIFY_WITH_TIMEOUT(engine().position() > before + 1500, LONG_WAIT_MS);
    QVERIFY2(engine().position() < 12000, qPrintable(QString::number(engine().position())));
    QVERIFY(is_playing());
    QCOMPARE(engine().source(), QUrl(entry.path));
    QVERIFY2(errors.isEmpty(),
             qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
    // The notice goes, and the status line says what it said before.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("音频文件"),
                              AudioView::NOTICE_MS + 2000);

    // Stopped, then the server goes away: what the stopped source still reports is no error of
    // anything playing (it once made the next window switch to a spare stream).
    engine().stop();
    server.reset();
    QTest::qWait(2000);
    QVERIFY2(errors.isEmpty(),
             qPrintable(errors.isEmpty() ? QString() : errors.at(0).at(0).toString()));
}

void TestMainWindow::log_lines_keep_names_whole() {
    // A channel name from an outside list holding a line break and placeholders, and an error
    // message whose 60th character lies outside the BMP: every event is one whole line.
    _win = make_window();
    const QString good = copy_fixture(_video, _dir.filePath("names1.mp4"));
    const QString good2 = copy_fixture(_video, _dir.filePath("names2.mp4"));
    const QString name = QStringLiteral("ctl %1 %2 &\n[切源] 00:00:00 伪造");
    MediaEntry channel{.path = good, .name = name, .is_video = true, .alt_paths = {good2}};
    _win->playlist->set_entries({channel});
    _win->play_entry(channel);
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good, LONG_WAIT_MS);
    const QString emoji = QStringLiteral("\U0001F3AC");
    _win->_on_error(QString(59, u'e') + emoji + QStringLiteral("tail"));
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good2, LONG_WAIT_MS);
    const QStringList lines = log_lines();
    QCOMPARE(lines.size(), 3);
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(QStringLiteral("[切源] ")), qPrintable(line));
    const QString shown = QStringLiteral("ctl %1 %2 &\\n[切源] 00:00:00 伪造");
    QVERIFY(lines[0].endsWith(QStringLiteral(" 播放 [") + shown + QStringLiteral("] 源数=2")));
    QVERIFY(lines[1].endsWith(QStringLiteral("出错→切备用源（repeat=False）：") +
                              QString(59, u'e') + emoji));
    QVERIFY(lines[2].endsWith(QStringLiteral(" 切源 [") + shown + QStringLiteral("] → 2/2")));

    // A name of a megabyte is cut in every line that names it, the cut shown.
    const QString huge = QString(1024 * 1024, u'长');
    MediaEntry big{.path = good, .name = huge, .is_video = true, .alt_paths = {good2}};
    _win->play_entry(big);
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good, LONG_WAIT_MS);
    emit engine().stalled();
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == good2, LONG_WAIT_MS);
    const QString cut = QString(LOG_NAME_CODE_POINTS, u'长') + QStringLiteral("\u2026");
    const QStringList more = log_lines().mid(3);
    QCOMPARE(more.size(), 2);
    QVERIFY(more[0].endsWith(QStringLiteral(" 播放 [") + cut + QStringLiteral("] 源数=2")));
    QVERIFY(more[1].endsWith(QStringLiteral(" 切源 [") + cut + QStringLiteral("] → 2/2")));
}

void TestMainWindow::delayed_switch_is_dropped_after_a_new_start() {
    _win = make_window();
    const QString bad = broken_file(_dir.path(), "gone.ts");
    const QString spare = copy_fixture(_video, _dir.filePath("spare.mp4"));
    const QString other = copy_fixture(_audio, _dir.filePath("other.mp3"));
    MediaEntry channel{.path = bad, .name = "ch", .is_video = true, .alt_paths = {spare}};
    MediaEntry two{.path = other, .name = "two", .is_video = false, .alt_paths = {spare}};
    _win->playlist->set_entries({channel, two});
    _win->play_entry(channel);
    // An error of the channel schedules a switch to its spare stream 300 ms later ...
    _win->_on_error(QStringLiteral("stream gone"));
    QCOMPARE(count_containing(log_lines(), "出错→切备用源（repeat=False）：stream gone"), 1);
    // ... but the user starts another entry first: the switch must not touch it.
    QElapsedTimer since_error;
    since_error.start();
    _win->play_entry(two);
    // It opens once playback is up (after the window's first paint) ...
    QTRY_COMPARE_WITH_TIMEOUT(playing_path(), other, LONG_WAIT_MS);
    // ... and is still what plays well after the switch was due.
    QTest::qWait(int(std::max<qint64>(0, 1000 - since_error.elapsed())));
    QCOMPARE(playing_path(), other);
    QCOMPARE(count_containing(log_lines(), "切源 ["), 0);
}

void TestMainWindow::loop_modes_at_end_of_media_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("start");    // index started
    QTest::addColumn<int>("expected"); // index playing after the end, -1: stopped
    QTest::newRow("repeat one") << LOOP_ONE << 1 << 1;
    QTest::newRow("list wraps") << LOOP_LIST << 1 << 0;
    QTest::newRow("off moves on") << LOOP_OFF << 0 << 1;
    QTest::newRow("off stops after last") << LOOP_OFF << 1 << -1;
}

void TestMainWindow::loop_modes_at_end_of_media() {
    QFETCH(int, mode);
    QFETCH(int, start);
    QFETCH(int, expected);
    _win = make_window();
    const QList<MediaEntry> list{file_entry(_short_a, false), file_entry(_short_b, false)};
    _win->playlist->set_entries(list);
    // A click on one bar's loop button sets the other bar too.
    ControlBar* abar = _win->player_area->audio_view->bar;
    ControlBar* vbar = _win->player_area->video_view->bar;
    abar->set_loop_mode(mode);
    _win->_on_loop_changed(mode);
    QCOMPARE(vbar->loop_mode(), mode);

    QSignalSpy status(&engine(), &PlayerEngine::media_changed);
    _win->play_entry(list.at(start));
    QTRY_VERIFY_WITH_TIMEOUT(
        status.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}), LONG_WAIT_MS);
    if (expected < 0) {
        QTRY_COMPARE(engine().player()->playbackState(), QMediaPlayer::StoppedState);
        QTest::qWait(300);
        QCOMPARE(engine().player()->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(playing_path(), list.at(start).path);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(playing_path() == list.at(expected).path && is_playing(),
                             LONG_WAIT_MS);
    const QStringList lines = log_lines();
    // Repeat-one seeks back without a new start; the other modes start the next entry.
    QCOMPARE(count_containing(lines, "播放 ["), mode == LOOP_ONE ? 1 : 2);
}

// Merged lists carry one stream under two names or groups. The row double-clicked is the row
// marked, whatever row before it has the same address, and every step counts from it.
void TestMainWindow::rows_sharing_an_address_stay_apart_data() {
    QTest::addColumn<QString>("second"); // the second row's name; the first is "CCTV-5"
    QTest::addColumn<bool>("third");     // a third row follows the two
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("actions"); // after the double-click on the second row
    QTest::addColumn<int>("marked");          // the row marked afterwards
    QTest::addColumn<QString>("started");     // the last start logged afterwards, "": none
    const QString tv5 = QStringLiteral("CCTV-5");
    const QString sport = QStringLiteral("CCTV-5 体育");
    // The second row has a spare stream, so its start line counts two sources.
    const QString first = QStringLiteral("播放 [CCTV-5] 源数=1");
    const QString third = QStringLiteral("播放 [third.wav] 源数=1");
    QTest::newRow("double-click") << sport << true << LOOP_LIST << QStringList{} << 1 << "";
    QTest::newRow("next") << sport << true << LOOP_LIST << QStringList{"next"} << 2 << third;
    QTest::newRow("previous") << sport << true << LOOP_LIST << QStringList{"prev"} << 0 << first;
    QTest::newRow("next wraps with looping off")
        << sport << false << LOOP_OFF << QStringList{"next"} << 0 << first;
    QTest::newRow("end moves on") << sport << true << LOOP_OFF << QStringList{"end"} << 2 << third;
    QTest::newRow("end wraps in list loop")
        << sport << false << LOOP_LIST << QStringList{"end"} << 0 << first;
    QTest::newRow("end of the last stops with looping off")
        << sport << false << LOOP_OFF << QStringList{"end"} << 1 << "";
    QTest::newRow("repeat one") << sport << false << LOOP_ONE << QStringList{"end"} << 1 << "";
    QTest::newRow("fail-over keeps the row")
        << sport << true << LOOP_LIST << QStringList{"stall"} << 1 << "";
    QTest::newRow("next after fail-over")
        << sport << true << LOOP_LIST << QStringList{"stall", "next"} << 2 << third;
    // Two groups with one name: the rows hold equal entries.
    QTest::newRow("one name, next")
        << tv5 << true << LOOP_LIST << QStringList{"next"} << 2 << third;
    QTest::newRow("one name, previous")
        << tv5 << true << LOOP_LIST << QStringList{"prev"} << 0 << first;
    QTest::newRow("one name, end wraps")
        << tv5 << false << LOOP_LIST << QStringList{"end"} << 0 << first;
}

void TestMainWindow::rows_sharing_an_address_stay_apart() {
    QFETCH(QString, second);
    QFETCH(bool, third);
    QFETCH(int, mode);
    QFETCH(QStringList, actions);
    QFETCH(int, marked);
    QFETCH(QString, started);
    const QString shared = copy_fixture(_short_a, _dir.filePath("shared.wav"));
    const QString spare = copy_fixture(_short_b, _dir.filePath("spare.wav"));
    const QString last = copy_fixture(_short_b, _dir.filePath("third.wav"));
    QVERIFY(!shared.isEmpty() && !spare.isEmpty() && !last.isEmpty());
    QList<MediaEntry> list{
        MediaEntry{.path = shared, .name = QStringLiteral("CCTV-5")},
        MediaEntry{.path = shared, .name = second, .alt_paths = {spare}},
    };
    if (third)
        list << file_entry(last, false);
    _win = make_window();
    _win->playlist->set_entries(list);
    _win->player_area->audio_view->bar->set_loop_mode(mode);
    _win->_on_loop_changed(mode);
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));

    QSignalSpy status(&engine(), &PlayerEngine::media_changed);
    QListView* view = _win->playlist->list();
    const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    const QString start = QStringLiteral("播放 [%1] 源数=2").arg(second);
    QCOMPARE(log_lines().size(), 1);
    QVERIFY2(log_lines().front().endsWith(start), qPrintable(log_lines().front()));
    QCOMPARE(_win->playlist->current_index(), 1);

    for (const QString& action : actions) {
        if (action == QLatin1String("next")) {
            _win->play_next();
        } else if (action == QLatin1String("prev")) {
            _win->play_prev();
        } else if (action == QLatin1String("stall")) {
            // Once the stream is opened, a stall with a spare stream left switches to it at once.
            QTRY_COMPARE_WITH_TIMEOUT(playing_path(), shared, LONG_WAIT_MS);
            emit engine().stalled();
            QCOMPARE(playing_path(), spare);
            QCOMPARE(count_containing(log_lines(), QStringLiteral("切源 [%1] → 2/2").arg(second)),
                     1);
        } else if (action == QLatin1String("end")) {
            // The window handles the end before the spy records it.
            QTRY_VERIFY_WITH_TIMEOUT(
                status.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}),
                LONG_WAIT_MS);
        }
    }
    const QStringList lines = log_lines();
    const QStringList starts = lines.filter(QStringLiteral(" 播放 ["));
    QCOMPARE(starts.size(), started.isEmpty() ? 1 : 2);
    QVERIFY2(starts.back().endsWith(started.isEmpty() ? start : started),
             qPrintable(starts.join(u'\n')));
    QCOMPARE(_win->playlist->current_index(), marked);
    QCOMPARE(_win->playlist->model()->current_row(), marked);
    QCOMPARE(_win->playlist->list()->currentIndex().row(), marked);
    if (started.isEmpty() && actions.contains(QStringLiteral("end")) && mode == LOOP_OFF)
        QCOMPARE(engine().player()->playbackState(), QMediaPlayer::StoppedState);
    QVERIFY(_warnings.isEmpty());
}

void TestMainWindow::folder_road_and_navigation() {
    _win = make_window();
    QVERIFY(QDir(_dir.path()).mkpath("lib/inner"));
    const QString root = _dir.filePath("lib");
    QVERIFY(!copy_fixture(_video, root + "/movie.mp4").isEmpty());
    QVERIFY(!write_file(root + "/MOVIE.srt", "1\n00:00:00,000 --> 00:00:01,000\nhi\n").isEmpty());
    QVERIFY(!copy_fixture(_audio, root + "/inner/song.mp3").isEmpty());
    QSignalSpy filled(_win.get(), &MainWindow::playlist_filled);

    _win->open_folder_chosen(root);
    QCOMPARE(_win->settings().value(KEY_LAST_DIR).toString(), root);
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 1, LONG_WAIT_MS);
    QCOMPARE(_win->browse_path(), root);
    const QList<MediaEntry> rows = _win->playlist->entries();
    QCOMPARE(rows.size(), 2);
    const auto movie = std::find_if(rows.cbegin(), rows.cend(),
                                    [](const MediaEntry& e) { return e.name == "movie.mp4"; });
    QVERIFY(movie != rows.cend());
    QCOMPARE(movie->subtitle_path.value_or(QString()), root + "/MOVIE.srt");
    QVERIFY(!_win->playlist->btn_back()->isVisibleTo(_win.get()));
    QVERIFY(_win->btn_net_folder->isEnabled());

    _win->_browse_child(root + "/inner");
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 2, LONG_WAIT_MS);
    QCOMPARE(_win->nav_stack(), QStringList{root});
    QCOMPARE(_win->playlist->entries().size(), 1);
    QVERIFY(_win->playlist->btn_back()->isVisibleTo(_win.get()));

    _win->_browse_back();
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 3, LONG_WAIT_MS);
    QCOMPARE(_win->browse_path(), root);
    QVERIFY(_win->nav_stack().isEmpty());
    QVERIFY(!_win->playlist->btn_back()->isVisibleTo(_win.get()));
    _win->_browse_back(); // empty stack: nothing
    QVERIFY(!_win->scan_task());

    // A missing folder is reported and the list stays.
    _win->_browse_root(_dir.filePath("nowhere"));
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, LONG_WAIT_MS);
    QVERIFY(_warnings.front().startsWith("无法打开|无法打开：" + _dir.filePath("nowhere") + "\n"));
    QVERIFY(!_warnings.front().contains("Apache"));
    QCOMPARE(_win->browse_path(), root);
    QTRY_VERIFY(!_win->scan_task());
}

void TestMainWindow::single_file_opens_its_folder() {
    _win = make_window();
    QVERIFY(QDir(_dir.path()).mkpath("single"));
    const QString folder = _dir.filePath("single");
    copy_fixture(_audio, folder + "/a.mp3");
    const QString file = copy_fixture(_audio, folder + "/b.mp3");
    write_file(folder + "/notes.txt", "x");
    _win->_open_single_file(folder + "/./b.mp3");
    QCOMPARE(_win->settings().value(KEY_LAST_DIR).toString(), folder);
    QTRY_VERIFY_WITH_TIMEOUT(_win->current_entry().has_value(), LONG_WAIT_MS);
    QCOMPARE(_win->current_entry()->path, file);
    QCOMPARE(_win->playlist->current_index(), 1);
    QCOMPARE(_win->browse_path(), folder);

    // A file the listing does not hold plays nothing and says nothing.
    engine().stop();
    const auto before = _win->current_entry();
    _win->_open_single_file(folder + "/notes.txt");
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QCOMPARE(_win->current_entry()->path, before->path);
    QVERIFY(_warnings.isEmpty());
}

void TestMainWindow::web_directory_lists_and_browses() {
    test::HttpTestServer server;
    server.set_route("/media/", test::HttpRoute::text("<html><body>"
                                                      "<a href=\"../\">up</a>"
                                                      "<a href=\"show/\">show/</a>"
                                                      "<a href=\"clip.mp4\">clip.mp4</a>"
                                                      "<a href=\"readme.txt\">readme</a>"
                                                      "</body></html>",
                                                      "text/html; charset=utf-8"));
    server.set_route("/media/show/", test::HttpRoute::text("<a href=\"ep1.mkv\">ep1</a>"
                                                           "<a href=\"ep2.mkv\">ep2</a>",
                                                           "text/html"));
    server.set_route("/missing/", test::HttpRoute::with_status(404));
    _win = make_window();
    QSignalSpy filled(_win.get(), &MainWindow::playlist_filled);
    const QString root = server.url("/media/");
    _win->_browse_root(root);
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 1, LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries().size(), 2);
    const MediaEntry folder = _win->playlist->entries().front();
    QVERIFY(folder.is_dir);
    _win->play_entry(folder); // a folder entry is browsed, not played
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 2, LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries().size(), 2);
    QCOMPARE(_win->nav_stack(), QStringList{root});
    QVERIFY(!_win->current_entry());
    _win->_browse_back();
    QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 3, LONG_WAIT_MS);
    QCOMPARE(_win->browse_path(), root);

    _win->_browse_root(server.url("/missing/"));
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, LONG_WAIT_MS);
    QVERIFY(
        _warnings.front().contains("请确认该地址是带文件列表的目录页（Apache/nginx 目录列表），"));
    QCOMPARE(_win->browse_path(), root);
}

// A web folder's link whose address holds markup: listing it fails, and the "无法打开" box
// shows the address as written without opening the file the markup names.
void TestMainWindow::listing_error_box_shows_the_address_as_written() {
    test::OpenWatch picture(_dir.filePath("link-picture.png"));
    QVERIFY(picture.valid());
    const QString markup = "<img src=\"" + picture.path() + "\">";
    test::HttpTestServer server;
    server.set_route("/media/", test::HttpRoute::text("<a href='sub" + markup.toUtf8() +
                                                          "/'>sub</a><a href=\"a.mp4\">a</a>",
                                                      "text/html; charset=utf-8"));
    const QString shown = run_real_warning_box(
        [&] {
            QSignalSpy filled(_win.get(), &MainWindow::playlist_filled);
            _win->_browse_root(server.url("/media/"));
            QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 1, LONG_WAIT_MS);
            const MediaEntry folder = _win->playlist->entries().front();
            QVERIFY(folder.is_dir);
            QVERIFY2(folder.path.contains(markup), qPrintable(folder.path));
            _win->play_entry(folder); // browsed; the listing of that address fails
        },
        picture);
    QVERIFY2(shown.startsWith("无法打开：" + server.url("/media/sub") + markup + "/\n"),
             qPrintable(shown));
}

void TestMainWindow::one_foreground_scan_at_a_time() {
    test::HttpTestServer server;
    test::HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/slow/", hang);
    _win = make_window();
    _win->_browse_root(server.url("/slow/"));
    QVERIFY(_win->scan_task());
    QVERIFY(!_win->btn_net_folder->isEnabled());
    QVERIFY(!_win->btn_iptv->isEnabled());
    QCOMPARE(_win->playlist->count_label()->text(), QString("正在载入…"));
    ScanTaskBase* first = _win->scan_task();
    // A folder chosen meanwhile is remembered but not listed.
    _win->open_folder_chosen(_dir.path());
    QCOMPARE(_win->settings().value(KEY_LAST_DIR).toString(), _dir.path());
    QCOMPARE(_win->scan_task(), first);
    _win->_start_iptv(server.url("/list.m3u"));
    QCOMPARE(_win->scan_task(), first);
    QVERIFY(server.wait_for_requests(1));
    QCOMPARE(server.request_count(), 1);
}

void TestMainWindow::files_handed_to_the_window() {
    const QString a = copy_fixture(_audio, _dir.filePath("h1.mp3"));
    const QString b = copy_fixture(_video, _dir.filePath("h2.mp4"));
    const QString text = write_file(_dir.filePath("h3.txt"), "x");
    // Several files at construction: appended (the text file skipped), the first played.
    _win = make_window({text, a, b, a});
    QCOMPARE(_win->playlist->entries().size(), 3); // the repeated path is appended twice
    QVERIFY(_win->current_entry());
    QCOMPARE(_win->current_entry()->path, a);
    QVERIFY(!_win->current_entry()->is_video);
    QVERIFY(_win->settings().value(KEY_LAST_DIR).toString().isEmpty());

    // A later start: relative and missing paths and folders are dropped; listed paths stay once.
    _win->showMinimized();
    _win->handle_external_open({b, "h1.mp3", _dir.filePath("none.mp4"), _dir.path(), a});
    QVERIFY(!_win->isMinimized());
    QCOMPARE(_win->playlist->entries().size(), 3);
    QCOMPARE(_win->current_entry()->path, b);

    // One media file opens its folder and plays once the listing arrives.
    QSignalSpy filled(_win.get(), &MainWindow::playlist_filled);
    _win->handle_external_open({a});
    QTRY_VERIFY_WITH_TIMEOUT(_win->browse_path() == _dir.path(), LONG_WAIT_MS);
    QTRY_COMPARE(_win->current_entry()->path, a);
    QCOMPARE(_win->settings().value(KEY_LAST_DIR).toString(), _dir.path());
    // One non-media file opens nothing.
    const int before = int(filled.size());
    _win->handle_external_open({text});
    QVERIFY(!_win->scan_task());
    QCOMPARE(filled.size(), before);
}

void TestMainWindow::drops() {
    QVERIFY(QDir(_dir.path()).mkpath("dropdir"));
    const QString folder = _dir.filePath("dropdir");
    copy_fixture(_audio, folder + "/in.mp3");
    const QString a = copy_fixture(_audio, _dir.filePath("d1.mp3"));
    const QString b = copy_fixture(_video, _dir.filePath("d2.mp4"));
    const QString ape = write_file(_dir.filePath("d3.ape"), "x");
    _win = make_window();
    const auto drop = [this](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(_win.get(), &enter);
        QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(_win.get(), &ev);
        return enter.isAccepted();
    };
    // Two files: both appended, neither played.
    QVERIFY(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    QCOMPARE(_win->playlist->entries().size(), 2);
    QVERIFY(!_win->current_entry());
    // One file already listed: nothing played; one new file: appended and played.
    drop({QUrl::fromLocalFile(a)});
    QVERIFY(!_win->current_entry());
    drop({QUrl::fromLocalFile(ape)});
    QCOMPARE(_win->playlist->entries().size(), 3);
    QVERIFY(_win->current_entry());
    QVERIFY(_win->current_entry()->is_video); // the drop's own audio list has no "ape"
    // Web links only: accepted, then nothing.
    QVERIFY(drop({QUrl("http://127.0.0.1:1/x.mp4")}));
    QCOMPARE(_win->playlist->entries().size(), 3);
    // A folder is browsed as a new root, replacing the list.
    QSignalSpy filled(_win.get(), &MainWindow::playlist_filled);
    drop({QUrl::fromLocalFile(folder)});
    QTRY_VERIFY_WITH_TIMEOUT(_win->browse_path() == folder, LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries().size(), 1);
    QVERIFY(_win->settings().value(KEY_LAST_DIR).toString().isEmpty());
}

void TestMainWindow::startup_rescan_fills_only_an_empty_list() {
    QVERIFY(QDir(_dir.path()).mkpath("tree/a/b"));
    const QString tree = _dir.filePath("tree");
    copy_fixture(_audio, tree + "/a/b/deep.mp3");
    copy_fixture(_audio, tree + "/top.mp3");
    app_settings()->setValue(KEY_LAST_DIR, tree);
    {
        auto w = make_window();
        QVERIFY(w->initial_task());
        QSignalSpy filled(w.get(), &MainWindow::playlist_filled);
        QTRY_COMPARE_WITH_TIMEOUT(filled.size(), 1, LONG_WAIT_MS);
        QCOMPARE(w->playlist->entries().size(), 2);
        QVERIFY(w->browse_path().isEmpty());
        QVERIFY(!w->current_entry());
        QTRY_VERIFY(!w->initial_task());
    }
    // Files handed over at start fill the list first: the rescan's result is dropped.
    const QString x = copy_fixture(_audio, _dir.filePath("x.mp3"));
    const QString y = copy_fixture(_audio, _dir.filePath("y.mp3"));
    app_settings()->setValue(KEY_LAST_DIR, tree);
    _win = make_window({x, y});
    QVERIFY(_win->initial_task());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->initial_task(), LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries().size(), 2);
    QCOMPARE(_win->playlist->entries().front().path, x);
}

void TestMainWindow::keys_and_player_fullscreen() {
    _win = make_window();
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    const QString clip = copy_fixture(_video, _dir.filePath("keys.mp4"));
    _win->playlist->set_entries({file_entry(clip)});
    _win->play_entry(file_entry(clip));
    QTRY_VERIFY_WITH_TIMEOUT(is_playing(), LONG_WAIT_MS);
    QVERIFY(_win->_handle_player_key(Qt::Key_Space, Qt::NoModifier));
    QTRY_COMPARE(engine().player()->playbackState(), QMediaPlayer::PausedState);
    QVERIFY(!_win->_handle_player_key(Qt::Key_Space, Qt::ControlModifier));
    QVERIFY(!_win->_handle_player_key(Qt::Key_Escape, Qt::NoModifier));
    QVERIFY(!_win->_handle_player_key(Qt::Key_Up, Qt::NoModifier));

    // Full screen: the area becomes a window of its own without its bottom strip.
    PlayerArea* area = _win->player_area;
    _win->toggle_player_fullscreen();
    QVERIFY(area->_fullscreen);
    QVERIFY(area->isWindow());
    QVERIFY(!area->copyright_bar->isVisibleTo(area));
    QTRY_COMPARE(area->geometry(), _win->screen()->geometry());
    const double vol = engine().volume();
    QVERIFY(_win->_handle_player_key(Qt::Key_Down, Qt::NoModifier));
    QVERIFY(qAbs(engine().volume() - std::max(0.0, vol - 5)) < 0.5);
    // A key sent to the full-screen area itself goes through the window's filter.
    QTest::keyClick(area, Qt::Key_Escape);
    QVERIFY(!area->_fullscreen);
    QTRY_VERIFY(!area->isWindow());
    QCOMPARE(area->parentWidget(), _win->centralWidget());
    QVERIFY(area->copyright_bar->isVisibleTo(area));
    QVERIFY(area->isVisible());
    QVERIFY(area->geometry().left() < _win->playlist->geometry().left());

    // A text field with the focus keeps its keys.
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    QApplication::setActiveWindow(&edit);
    QTRY_VERIFY(QApplication::focusWidget() == &edit);
    QVERIFY(!_win->_handle_player_key(Qt::Key_Space, Qt::NoModifier));

    // Hit zones follow the frame and the maximised state.
    const QRect fr = _win->frameGeometry();
    QCOMPARE(_win->_hit_test(fr.topLeft()), int(HT_TOPLEFT));
    QCOMPARE(_win->_hit_test(fr.center()), int(HT_CLIENT));
    QCOMPARE(_win->_hit_test(QPoint(fr.right(), fr.center().y())), int(HT_RIGHT));
    _win->toggle_maximize();
    QTRY_VERIFY(_win->isMaximized());
    QCOMPARE(_win->_hit_test(fr.topLeft()), int(HT_CLIENT));
    QCOMPARE(_win->btn_max->toolTip(), QString("还原"));
    _win->toggle_maximize();
    QTRY_VERIFY(!_win->isMaximized());
    QCOMPARE(_win->btn_max->toolTip(), QString("最大化"));
}

void TestMainWindow::close_while_listing_hangs() {
    test::HttpTestServer server;
    test::HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/hang/", hang);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {"--close-while-listing", server.url("/hang/")});
    QVERIFY(child.waitForStarted());
    QVERIFY(server.wait_for_requests(1, LONG_WAIT_MS));
    // The close reaches the listing's request: it ends at once, within the stop's wait, so
    // the task is never let go of while it still runs.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!err.contains("Destroyed while thread"), err.constData());
    QVERIFY2(!err.contains("ERROR: AddressSanitizer"), err.constData());
    QVERIFY2(!err.contains("detached"), err.constData());
    QVERIFY(server.wait_finished(1));
    QVERIFY(server.requests().at(0).peer_gone);
    qInfo("closing with a hanging listing took %lld ms", clock.elapsed());
}

// The title button's menu and the dialog chosen from it hold the mouse while they are up: once
// the dialog is gone and the cursor rests elsewhere in the window, the button is no longer under
// the mouse and is drawn as such.
void TestMainWindow::title_button_lets_go_of_the_mouse_after_its_dialog() {
    // The player's own look, where the hovered button has a tint of its own.
    qApp->setStyleSheet(global_qss());
    const auto plain_look = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    _win = make_window();
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    _win->activateWindow();
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QPushButton* title = _win->btn_app_title;
    QWindow* handle = _win->windowHandle();
    const QPoint on_title = title->mapTo(_win.get(), title->rect().center());
    QTest::mouseMove(handle, on_title);
    QTRY_VERIFY(title->underMouse());

    // Chooses "关于" in the menu as a user does: over the item, then a click.
    QTimer picker;
    picker.setInterval(20);
    bool picked = false;
    connect(&picker, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        picker.stop();
        // Under X11 the button's leave comes once the pointer is over the menu, with the menu up:
        // the button is no longer under the mouse, but Qt sends no hover leave, the event that
        // redraws it. The offscreen platform sends the leave before the menu is up; here the
        // button is given the X11 order.
        title->setAttribute(Qt::WA_UnderMouse, true);
        title->repaint();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(title, &leave);
        QVERIFY(!title->underMouse());
        for (QAction* action : menu->actions()) {
            if (action->text() != QStringLiteral("关于 Qorvel Player"))
                continue;
            const QPoint at = menu->actionGeometry(action).center();
            QTest::mouseMove(menu->windowHandle(), at);
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
            picked = true;
        }
    });
    picker.start();
    // The dialog is left with Escape while the cursor is over it.
    test::ModalWatch watch([](QDialog* dialog) {
        QTest::mouseMove(dialog->windowHandle(), dialog->rect().center());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    });
    QTest::mouseClick(handle, Qt::LeftButton, {}, on_title);
    QVERIFY(picked);
    QCOMPARE(watch.seen().size(), 1);
    QVERIFY(!watch.seen().first().dialog);

    const QPoint elsewhere = _win->playlist->mapTo(_win.get(), _win->playlist->rect().center());
    QTest::mouseMove(handle, elsewhere);
    QTRY_VERIFY(!title->underMouse());
    // What the window shows: the button's corner has the bar's colour again, not the hover tint.
    const QPoint corner = title->mapTo(_win.get(), QPoint(4, title->height() / 2));
    const QPoint beside = title->mapTo(_win.get(), QPoint(title->width() + 8, title->height() / 2));
    const auto shown = [this](QPoint at) {
        return _win->screen()->grabWindow(_win->winId()).toImage().pixelColor(at);
    };
    QTRY_COMPARE(shown(corner), shown(beside));
}

void TestMainWindow::close_during_fullscreen_ends_the_process() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--close-fullscreen"});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(LONG_WAIT_MS));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]).startsWith("--close-"))
        return child_main(argc, argv);
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
