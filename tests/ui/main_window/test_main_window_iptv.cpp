// The IPTV road of the main window against channel lists served on loopback: probing, merging
// and the count note; the cached result on a second click; the forced re-check from the
// button's context menu; waiting for the prefetch started after start-up, with its progress;
// silent failures of the prefetch; and the fail-over of a merged channel to its spare stream.

#include "core/app/app_settings.h"
#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "core/probe/probe_cache.h"
#include "core/probe/scan_task.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_log.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace qorvel;

namespace {

constexpr int LONG_WAIT_MS = 90000;
// Long enough that the start-up prefetch never fires while a test runs.
constexpr int NO_PREFETCH_MS = 3600 * 1000;
// A short start-up delay for the tests that want the prefetch.
constexpr int SOON_MS = 200;

// The count line of a probed load of the test list: two channels kept, one blocked, one dead,
// one slow and one merged into its namesake.
const QString COUNT_FRESH = QStringLiteral("2 个文件 · 屏蔽 1 · 失效 1 · 低速 1 · 合并 1");
const QString COUNT_CACHED =
    QStringLiteral("2 个文件 · 已检测 · 屏蔽 1 · 失效 1 · 低速 1 · 合并 1");

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList log_lines() {
    QFile f(src_log_path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Once the popup menu is up, records its action texts and clicks the action `wanted`, or
// closes the menu when `wanted` is empty or missing.
class MenuChooser : public QObject {
public:
    explicit MenuChooser(QString wanted)
        : _wanted(std::move(wanted)) {
        connect(&_timer, &QTimer::timeout, this, &MenuChooser::poll);
        _timer.start(20);
    }
    QStringList seen;
    QImage picture; // the menu as it showed

private:
    void poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        _timer.stop();
        picture = menu->grab().toImage();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            seen << a->text();
            if (!_wanted.isEmpty() && a->text() == _wanted)
                chosen = a;
        }
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
    }

    QString _wanted;
    QTimer _timer;
};

} // namespace

class TestMainWindowIptv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unsaved_source_opens_the_settings();
    void road_probes_merges_caches_and_rechecks();
    void recheck_menu_is_dark();
    void prefetch_after_start_is_waited_for();
    void prefetch_behind_a_folder_fills_the_cache();
    void aborted_prefetch_result_is_dropped();
    void failed_prefetch_stays_silent_data();
    void failed_prefetch_stays_silent();
    void merged_channel_fails_over_to_its_spare();

private:
    void make_window(int prefetch_delay_ms);
    // Records the count line each time `task` has reported progress (after the window did).
    void record_progress(IptvTask* task);
    QString count_text() const { return _win->playlist->count_label()->text(); }
    int stream_requests() const;

    QTemporaryDir _runtime;
    test::HttpTestServer _server;
    QByteArray _list;
    QString _source;
    QStringList _warnings;
    QStringList _progress_seen;
    std::unique_ptr<MainWindow> _win;
};

void TestMainWindowIptv::initTestCase() {
    // The diagnostic log lives in the runtime folder, which the suite shares between the tests
    // running at once: this process gets a folder of its own.
    QVERIFY(_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    const QByteArray ts = file_bytes(test::fixture_h264_aac_ts());
    QVERIFY(!ts.isEmpty());
    // Answers fast with bytes no decoder takes: the fastest stream of its channel in the probe,
    // dead in playback.
    _server.set_route("/garbage.ts", test::HttpRoute::sized(8 << 20, "video/mp2t"));
    test::HttpRoute good = test::HttpRoute::text(ts, "video/mp2t");
    good.kib_per_second = 80;
    _server.set_route("/good.ts", good);
    _server.set_route("/good2.ts", test::HttpRoute::text(ts, "video/mp2t"));
    _server.set_route("/dead.ts", test::HttpRoute::with_status(404));
    test::HttpRoute slow = test::HttpRoute::sized(1 << 20, "video/mp2t");
    slow.kib_per_second = 4;
    _server.set_route("/slow.ts", slow);
    const auto at = [this](const char* path) { return _server.url(QString::fromLatin1(path)); };
    _list =
        QStringLiteral("#EXTM3U\n"
                       "#EXTINF:-1 group-title=\"新闻\",新闻台\n%1\n"
                       "#EXTINF:-1 group-title=\"新闻\",新闻台\n%2\n"
                       "#EXTINF:-1,体育台\n%3\n"
                       "#EXTINF:-1,死台\n%4\n"
                       "#EXTINF:-1,慢台\n%5\n"
                       "#EXTINF:-1,BLOCKME 台\n%3\n")
            .arg(at("/garbage.ts"), at("/good.ts"), at("/good2.ts"), at("/dead.ts"), at("/slow.ts"))
            .toUtf8();
    _server.set_route("/list.m3u", test::HttpRoute::text(_list, "audio/x-mpegurl"));
    _source = _server.url("/list.m3u");
}

void TestMainWindowIptv::init() {
    clear_probe_cache();
    clear_iptv();
    ProbeOptions options;
    options.timeout = 2.0;
    options.slow_kbps = 20;
    save_probe_options(options);
    QFile::remove(src_log_path());
    _warnings.clear();
    _progress_seen.clear();
}

void TestMainWindowIptv::cleanup() {
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
}

void TestMainWindowIptv::make_window(int prefetch_delay_ms) {
    if (_win)
        _win->close();
    _win.reset();
    _win = std::make_unique<MainWindow>(QStringList(), prefetch_delay_ms);
    _win->warn = [this](const QString& title, const QString& text) {
        _warnings << title + u'|' + text;
    };
}

void TestMainWindowIptv::record_progress(IptvTask* task) {
    connect(task, &IptvTask::progress, _win.get(), [this] { _progress_seen << count_text(); });
}

int TestMainWindowIptv::stream_requests() const {
    int n = 0;
    for (const char* path : {"/garbage.ts", "/good.ts", "/good2.ts", "/dead.ts", "/slow.ts"})
        n += _server.request_count(path);
    return n;
}

void TestMainWindowIptv::unsaved_source_opens_the_settings() {
    make_window(NO_PREFETCH_MS);
    QCOMPARE(_win->btn_iptv->toolTip(), QString("IPTV 直播（尚未设置，点击去设置）"));
    {
        test::ModalWatch watch;
        _win->btn_iptv->click();
        QCOMPARE(watch.seen().size(), 1);
    }
    QVERIFY(!_win->scan_task());
    {
        MenuChooser chooser({});
        emit _win->btn_iptv->customContextMenuRequested(QPoint(4, 4));
        QVERIFY(chooser.seen.isEmpty());
    }

    save_iptv(_source);
    make_window(NO_PREFETCH_MS);
    QCOMPARE(_win->btn_iptv->toolTip(),
             "IPTV 直播（点击打开）\n" + _source + "\n右键：立即重新检测频道");
}

void TestMainWindowIptv::recheck_menu_is_dark() {
    save_iptv(_source);
    make_window(NO_PREFETCH_MS);
    MenuChooser chooser({});
    emit _win->btn_iptv->customContextMenuRequested(QPoint(4, 4));
    QCOMPARE(chooser.seen, QStringList{"重新检测频道（立即重检）"});
    // Like the window's other menus: the surface colour, the entry in the main text colour.
    const QImage& menu = chooser.picture;
    QVERIFY(!menu.isNull());
    QCOMPARE(menu.pixelColor(menu.width() / 2, R::px(6) / 2 + 1), SURFACE);
    QCOMPARE(menu.pixelColor(R::px(6) / 2 + 1, menu.height() / 2), SURFACE);
    bool text = false;
    for (int y = 0; y < menu.height() && !text; ++y) {
        for (int x = 0; x < menu.width() && !text; ++x)
            text = menu.pixelColor(x, y) == TEXT_MAIN;
    }
    QVERIFY(text);
}

void TestMainWindowIptv::road_probes_merges_caches_and_rechecks() {
    save_iptv(_source);
    make_window(NO_PREFETCH_MS);

    // First click: a foreground load that downloads, probes and merges.
    _win->btn_iptv->click();
    auto* task = qobject_cast<IptvTask*>(_win->scan_task());
    QVERIFY(task);
    QCOMPARE(count_text(), QString("正在载入…"));
    QVERIFY(!_win->btn_iptv->isEnabled());
    record_progress(task);
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
    QVERIFY(_win->btn_iptv->isEnabled());
    QVERIFY(!_progress_seen.isEmpty());
    QCOMPARE(_progress_seen.last(), QString("正在检测 5/5…"));
    QVERIFY(_win->iptv_view());
    QCOMPARE(_win->browse_path(), _source);
    const QList<MediaEntry> rows = _win->playlist->entries();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QString("新闻台"));
    QVERIFY(rows.at(0).path.endsWith("/garbage.ts"));
    QCOMPARE(rows.at(0).alt_paths.size(), 1);
    QVERIFY(rows.at(0).alt_paths.at(0).endsWith("/good.ts"));
    QCOMPARE(rows.at(1).name, QString("体育台"));
    QCOMPARE(count_text(), COUNT_FRESH);
    const auto cached = load_probe_cache(_source);
    QVERIFY(cached);
    QCOMPARE(cached->entries, rows);
    QVERIFY(cached->stats.probed);
    QCOMPARE(log_lines().filter("IPTV 载入 2 个频道，其中 1 个带备用源（收起 1 条）").size(), 1);

    // Another listing in between, then a second click: the cached list at once, no request.
    QTemporaryDir folder;
    _win->_browse_root(folder.path());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QVERIFY(!_win->iptv_view());
    QVERIFY(_win->playlist->entries().isEmpty());
    const int lists = _server.request_count("/list.m3u");
    const int streams = stream_requests();
    _win->btn_iptv->click();
    QVERIFY(!_win->scan_task());
    QVERIFY(!_win->iptv_prefetch());
    QVERIFY(_win->iptv_view());
    QCOMPARE(_win->playlist->entries(), rows);
    QCOMPARE(count_text(), COUNT_CACHED);
    QCOMPARE(_server.request_count("/list.m3u"), lists);
    QCOMPARE(stream_requests(), streams);
    QCOMPARE(log_lines().filter("IPTV 载入 2 个频道").size(), 2);

    // The context menu's re-check skips the cache (a planted one-channel result) and probes
    // again; the fresh result replaces the cached one and its note does not say "已检测".
    IptvLoadStats planted_stats;
    QVERIFY(save_probe_cache(_source, {rows.at(1)}, planted_stats));
    {
        MenuChooser chooser(QStringLiteral("重新检测频道（立即重检）"));
        emit _win->btn_iptv->customContextMenuRequested(QPoint(4, 4));
        QCOMPARE(chooser.seen, QStringList{"重新检测频道（立即重检）"});
    }
    QVERIFY(_win->scan_task());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
    QCOMPARE(_server.request_count("/list.m3u"), lists + 1);
    QCOMPARE(stream_requests(), streams + 5);
    QCOMPARE(_win->playlist->entries(), rows);
    QCOMPARE(count_text(), COUNT_FRESH);
    QCOMPARE(load_probe_cache(_source)->entries, rows);
}

void TestMainWindowIptv::prefetch_after_start_is_waited_for() {
    // The list is held back until the test has adopted the prefetch.
    auto gate = std::make_shared<test::HttpGate>();
    test::HttpRoute held = test::HttpRoute::text(_list, "audio/x-mpegurl");
    held.gate = gate;
    _server.set_route("/held.m3u", held);
    const QString source = _server.url("/held.m3u");
    save_iptv(source);
    make_window(SOON_MS);
    QVERIFY(!_win->iptv_prefetch()); // not before the start-up delay
    QTRY_COMPARE_WITH_TIMEOUT(_server.request_count("/held.m3u"), 1, LONG_WAIT_MS);
    IptvTask* prefetch = _win->iptv_prefetch();
    QVERIFY(prefetch);
    QCOMPARE(prefetch->source, source);
    // The prefetch runs in the background: no foreground slot, buttons usable, count untouched.
    QVERIFY(!_win->scan_task());
    QVERIFY(_win->btn_iptv->isEnabled());
    QVERIFY(!_win->iptv_view());
    QCOMPARE(count_text(), QString("0 个文件"));
    record_progress(prefetch);

    // A click adopts the running prefetch instead of loading again.
    _win->btn_iptv->click();
    QVERIFY(!_win->scan_task());
    QVERIFY(_win->iptv_view());
    QCOMPARE(count_text(), QString("正在检测…"));

    gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(_win->playlist->entries().size(), 2, LONG_WAIT_MS);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
    // Its progress was shown while the window waited, up to the last probe.
    QVERIFY(!_progress_seen.isEmpty());
    for (const QString& text : std::as_const(_progress_seen))
        QVERIFY2(text.startsWith("正在检测 ") && text.endsWith("/5…"), qPrintable(text));
    QCOMPARE(_progress_seen.last(), QString("正在检测 5/5…"));
    // The result is shown as a cached one and is in the cache; the list was fetched once.
    QCOMPARE(count_text(), COUNT_CACHED);
    QCOMPARE(_win->browse_path(), source);
    QCOMPARE(_server.request_count("/held.m3u"), 1);
    const auto cached = load_probe_cache(source);
    QVERIFY(cached);
    QCOMPARE(cached->entries, _win->playlist->entries());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->iptv_prefetch(), LONG_WAIT_MS);
}

void TestMainWindowIptv::prefetch_behind_a_folder_fills_the_cache() {
    auto gate = std::make_shared<test::HttpGate>();
    test::HttpRoute held = test::HttpRoute::text(_list, "audio/x-mpegurl");
    held.gate = gate;
    _server.set_route("/held-behind.m3u", held);
    const QString source = _server.url("/held-behind.m3u");
    save_iptv(source);
    make_window(SOON_MS);
    QTRY_COMPARE_WITH_TIMEOUT(_server.request_count("/held-behind.m3u"), 1, LONG_WAIT_MS);
    // The user waits for the list, then turns to a folder before it arrives.
    _win->btn_iptv->click();
    QVERIFY(_win->iptv_view());
    QTemporaryDir folder;
    _win->_browse_root(folder.path());
    QVERIFY(!_win->iptv_view());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    const QString folder_count = count_text();

    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(!_win->iptv_prefetch(), LONG_WAIT_MS);
    // Cached without a word: the folder's listing and count line stay.
    QVERIFY(load_probe_cache(source));
    QCOMPARE(_win->browse_path(), folder.path());
    QVERIFY(_win->playlist->entries().isEmpty());
    QCOMPARE(count_text(), folder_count);

    // The next click shows it at once.
    _win->btn_iptv->click();
    QVERIFY(!_win->scan_task());
    QCOMPARE(_win->playlist->entries().size(), 2);
    QCOMPARE(count_text(), COUNT_CACHED);
    QCOMPARE(_server.request_count("/held-behind.m3u"), 1);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
}

void TestMainWindowIptv::aborted_prefetch_result_is_dropped() {
    auto gate = std::make_shared<test::HttpGate>();
    test::HttpRoute held = test::HttpRoute::text(_list, "audio/x-mpegurl");
    held.gate = gate;
    _server.set_route("/held-aborted.m3u", held);
    const QString source = _server.url("/held-aborted.m3u");
    save_iptv(source);
    make_window(SOON_MS);
    QTRY_COMPARE_WITH_TIMEOUT(_server.request_count("/held-aborted.m3u"), 1, LONG_WAIT_MS);
    const QPointer<IptvTask> prefetch = _win->iptv_prefetch();
    QVERIFY(prefetch);
    _win->btn_iptv->click();
    QVERIFY(_win->iptv_view());
    int fills = 0;
    connect(_win.get(), &MainWindow::playlist_filled, this, [&fills] { ++fills; });

    // The prefetch delivers while the window is busy, so its result is still queued when the
    // forced re-check aborts it. That result must neither be shown nor cached.
    gate->open();
    QVERIFY(prefetch->wait(LONG_WAIT_MS));
    _win->_start_iptv(source, true);
    QVERIFY(!_win->iptv_prefetch());
    QVERIFY(_win->scan_task());
    QCoreApplication::processEvents();
    QVERIFY(!load_probe_cache(source));
    QVERIFY(_win->playlist->entries().isEmpty());
    QCOMPARE(count_text(), QString("正在载入…"));

    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QCOMPARE(fills, 1);
    QCOMPARE(count_text(), COUNT_FRESH);
    QVERIFY(load_probe_cache(source));
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
}

void TestMainWindowIptv::failed_prefetch_stays_silent_data() {
    QTest::addColumn<bool>("waited_for");
    QTest::newRow("in the background") << false;
    QTest::newRow("while the window waits") << true;
}

void TestMainWindowIptv::failed_prefetch_stays_silent() {
    QFETCH(bool, waited_for);
    auto gate = std::make_shared<test::HttpGate>();
    test::HttpRoute broken = test::HttpRoute::with_status(500);
    broken.gate = gate;
    const QByteArray path = waited_for ? "/broken-waited.m3u" : "/broken.m3u";
    _server.set_route(path, broken);
    const QString source = _server.url(QString::fromLatin1(path));
    save_iptv(source);
    make_window(SOON_MS);
    QTRY_COMPARE_WITH_TIMEOUT(_server.request_count(path), 1, LONG_WAIT_MS);
    QVERIFY(_win->iptv_prefetch());
    const QString before = count_text();
    if (waited_for) {
        _win->btn_iptv->click();
        QCOMPARE(count_text(), QString("正在检测…"));
    }
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(!_win->iptv_prefetch(), LONG_WAIT_MS);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
    QCOMPARE(count_text(), before);
    QVERIFY(!load_probe_cache(source));
    QVERIFY(_win->playlist->entries().isEmpty());

    // The next click loads in the foreground, and that failure is reported.
    _win->btn_iptv->click();
    QVERIFY(_win->scan_task());
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, LONG_WAIT_MS);
    QCOMPARE(_server.request_count(path), 2);
    QVERIFY2(_warnings.front().startsWith("无法加载 IPTV 源|无法加载 IPTV 源：\n" + source + "\n"),
             qPrintable(_warnings.front()));
    QVERIFY(_warnings.front().endsWith("\n\n可在“设置”里修改 IPTV 源地址。"));
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QCOMPARE(count_text(), before);
    QVERIFY(!load_probe_cache(source));
}

void TestMainWindowIptv::merged_channel_fails_over_to_its_spare() {
    make_window(NO_PREFETCH_MS);
    _win->_start_iptv(_source);
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries().size(), 2);
    const MediaEntry news = _win->playlist->entries().front();
    QVERIFY(news.path.endsWith("/garbage.ts"));
    QVERIFY(news.alt_paths.front().endsWith("/good.ts"));
    _win->play_entry(news);
    QTRY_VERIFY_WITH_TIMEOUT(engine().player()->source().toString().endsWith("/good.ts") &&
                                 engine().player()->playbackState() == QMediaPlayer::PlayingState,
                             LONG_WAIT_MS);
    QCOMPARE(_win->current_entry()->path, news.path);
    QCOMPARE(_win->failover().current_source(), 1);
    QCOMPARE(log_lines().filter("切源 [新闻台] → 2/2").size(), 1);
    QVERIFY(_warnings.isEmpty());
}

QTEST_MAIN(TestMainWindowIptv)
#include "test_main_window_iptv.moc"
