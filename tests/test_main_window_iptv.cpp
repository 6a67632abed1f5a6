// The IPTV road of the main window against a channel list served on loopback: probing, merging
// and the count note; the cached result on a second click; the forced re-check; waiting for the
// prefetch started after start-up; and the fail-over of a merged channel to its spare stream.

#include "core/app_settings.h"
#include "core/player_engine.h"
#include "core/probe_cache.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "ui/main_window.h"
#include "ui/main_window_log.h"
#include "ui/playlist_panel.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qorvel;

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so only a
// failing run waits the full minute.
constexpr int LONG_WAIT_MS = 60000;

// A file that cannot be opened and an empty one both give an empty array, so initTestCase() checks
// the result before serving it.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An unopened log gives an empty list, so a test that expects one matching line fails with a count
// of 0 instead of stopping here.
QStringList log_lines() {
    QFile f(src_log_path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// One loopback server and its routes serve all tests, while init() clears the saved source, the
// probe cache, the log and the recorded warnings before each. The server's request counts are not
// reset there, so tests compare them with an earlier snapshot or a lower bound.
class TestMainWindowIptv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void road_probes_merges_caches_and_rechecks();
    void prefetch_after_start_is_waited_for();
    void merged_channel_fails_over_to_its_spare();
    void failed_source_is_reported();

private:
    std::unique_ptr<MainWindow> make_window();
    int stream_requests() const;

    test::HttpTestServer _server;
    QString _source;
    QStringList _warnings;
    // Declared last and so destroyed first: the window's warn callback uses _warnings, which must
    // still exist while the window does.
    std::unique_ptr<MainWindow> _win;
};

void TestMainWindowIptv::initTestCase() {
    const QByteArray ts = file_bytes(test::fixture_h264_aac_ts());
    QVERIFY(!ts.isEmpty());
    // A stream that answers fast with bytes no decoder takes: it passes the probe and dies in
    // playback.
    test::HttpRoute garbage = test::HttpRoute::sized(8 << 20, "video/mp2t");
    _server.set_route("/garbage.ts", garbage);
    test::HttpRoute good = test::HttpRoute::text(ts, "video/mp2t");
    // Pacing decides the verdict: init() sets slow_kbps to 20, so this stream at 150 is kept,
    // while /slow.ts at 4 is counted as 低速.
    good.kib_per_second = 150;
    _server.set_route("/good.ts", good);
    _server.set_route("/good2.ts", test::HttpRoute::text(ts, "video/mp2t"));
    _server.set_route("/dead.ts", test::HttpRoute::with_status(404));
    test::HttpRoute slow = test::HttpRoute::sized(1 << 20, "video/mp2t");
    slow.kib_per_second = 4;
    _server.set_route("/slow.ts", slow);
    const QString base = _server.url("");
    // Six entries end as two rows: the two 新闻台 merge into one, 死台 answers 404, 慢台 is too slow and
    // BLOCKME 台 is blocked. The last shares good2.ts with 体育台, so its name and not its stream is
    // what drops it.
    const QByteArray list = QStringLiteral("#EXTM3U\n"
                                           "#EXTINF:-1 group-title=\"新闻\",新闻台\n%1/garbage.ts\n"
                                           "#EXTINF:-1 group-title=\"新闻\",新闻台\n%1/good.ts\n"
                                           "#EXTINF:-1,体育台\n%1/good2.ts\n"
                                           "#EXTINF:-1,死台\n%1/dead.ts\n"
                                           "#EXTINF:-1,慢台\n%1/slow.ts\n"
                                           "#EXTINF:-1,BLOCKME 台\n%1/good2.ts\n")
                                .arg(base)
                                .toUtf8();
    _server.set_route("/list.m3u", test::HttpRoute::text(list, "audio/x-mpegurl"));
    _server.set_route("/broken.m3u", test::HttpRoute::with_status(500));
    _source = _server.url("/list.m3u");
}

void TestMainWindowIptv::init() {
    // Without this, a result cached by an earlier test would be shown at once and no scan task
    // would start.
    clear_probe_cache();
    clear_iptv();
    ProbeOptions options;
    options.slow_kbps = 20;
    options.timeout = 3.0;
    save_probe_options(options);
    QFile::remove(src_log_path());
    _warnings.clear();
}

void TestMainWindowIptv::cleanup() {
    // Qt Test also calls cleanup() after a failed test, so the window may be missing or still
    // scanning or playing here.
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
}

std::unique_ptr<MainWindow> TestMainWindowIptv::make_window() {
    auto w = std::make_unique<MainWindow>();
    // Warnings are recorded as "title|text" instead of being shown, so tests can compare them.
    w->warn = [this](const QString& title, const QString& text) {
        _warnings << title + u'|' + text;
    };
    return w;
}

int TestMainWindowIptv::stream_requests() const {
    return _server.request_count("/good.ts") + _server.request_count("/garbage.ts") +
           _server.request_count("/good2.ts");
}

void TestMainWindowIptv::road_probes_merges_caches_and_rechecks() {
    _win = make_window();
    _win->_start_iptv(_source);
    // The task exists as soon as the call returns; the probing goes on in the event loop, which
    // the QTRY wait below keeps running.
    QVERIFY(_win->scan_task());
    QVERIFY(!_win->btn_iptv->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join('\n')));
    QVERIFY(_win->iptv_view());
    QCOMPARE(_win->browse_path(), _source);
    const QList<MediaEntry> rows = _win->playlist->entries();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QString("新闻台"));
    // The first 新闻台 stream is the row's main path, so the list of spares holds just the second.
    QCOMPARE(rows.at(0).alt_paths.size(), 1);
    QCOMPARE(rows.at(1).name, QString("体育台"));
    const QString count = _win->playlist->count_label()->text();
    QVERIFY2(count.endsWith(" · 屏蔽 1 · 失效 1 · 低速 1 · 合并 1"), qPrintable(count));
    QVERIFY(load_probe_cache(_source));
    QCOMPARE(log_lines().filter("IPTV 载入 2 个频道，其中 1 个带备用源（收起 1 条）").size(), 1);

    // A second click shows the cached list at once, without a request.
    const int requests = _server.request_count();
    // The count is read right after the call, with no event loop turn between, so this holds only
    // if the cached list is shown synchronously.
    _win->_start_iptv(_source);
    QVERIFY(!_win->scan_task());
    QCOMPARE(_server.request_count(), requests);
    QVERIFY(_win->playlist->count_label()->text().contains(" · 已检测 · 屏蔽 1"));

    // The forced re-check loads and probes again; its note does not say "已检测".
    _win->_start_iptv(_source, true);
    QVERIFY(_win->scan_task());
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task(), LONG_WAIT_MS);
    // A lower bound, because the count runs over the whole test object: one request from the first
    // load and one from the re-check make 2.
    QVERIFY(_server.request_count("/list.m3u") >= 2);
    QVERIFY(!_win->playlist->count_label()->text().contains("已检测"));
}

void TestMainWindowIptv::prefetch_after_start_is_waited_for() {
    // Saved before the window is built, since init() cleared the source and the prefetch needs one
    // to load.
    save_iptv(_source);
    _win = make_window();
    QVERIFY(_win->btn_iptv->toolTip().contains(_source));
    QTRY_VERIFY_WITH_TIMEOUT(_win->iptv_prefetch(), 10000);
    // If opening the view loaded the list itself instead of using the running prefetch, this
    // number would rise by the end of the test.
    const int lists = _server.request_count("/list.m3u");
    _win->open_iptv();
    QVERIFY(!_win->scan_task()); // the running prefetch is adopted
    QVERIFY(_win->iptv_view());
    QTRY_VERIFY_WITH_TIMEOUT(_win->playlist->entries().size() == 2, LONG_WAIT_MS);
    QVERIFY(_win->playlist->count_label()->text().contains(" · 已检测"));
    QCOMPARE(_server.request_count("/list.m3u"), lists);
    QVERIFY(load_probe_cache(_source));
    QTRY_VERIFY(!_win->iptv_prefetch());
}

void TestMainWindowIptv::merged_channel_fails_over_to_its_spare() {
    _win = make_window();
    _win->_start_iptv(_source);
    // An ended task alone would also hold after a failed load; two rows show that the list
    // arrived, so front() below has an entry.
    QTRY_VERIFY_WITH_TIMEOUT(!_win->scan_task() && _win->playlist->entries().size() == 2,
                             LONG_WAIT_MS);
    const MediaEntry news = _win->playlist->entries().front();
    // The order matters: the broken stream must be the main path, or playback would succeed at
    // once and no switch would happen.
    QVERIFY(news.path.endsWith("/garbage.ts"));
    QVERIFY(news.alt_paths.front().endsWith("/good.ts"));
    _win->play_entry(news);
    // Both conditions are needed, as the source can already be the spare before it plays.
    QTRY_VERIFY_WITH_TIMEOUT(engine().player()->source().toString().endsWith("/good.ts") &&
                                 engine().player()->playbackState() == QMediaPlayer::PlayingState,
                             LONG_WAIT_MS);
    // 2/2 counts the main path as 1 and its single spare as 2; exactly one line means that one
    // switch was enough.
    QCOMPARE(log_lines().filter("切源 [新闻台] → 2/2").size(), 1);
}

void TestMainWindowIptv::failed_source_is_reported() {
    _win = make_window();
    const QString bad = _server.url("/broken.m3u");
    _win->_start_iptv(bad);
    QTRY_COMPARE_WITH_TIMEOUT(_warnings.size(), 1, LONG_WAIT_MS);
    // Only the start and the end of the text are compared; the error detail between them is left
    // open.
    QVERIFY(_warnings.front().startsWith("无法加载 IPTV 源|无法加载 IPTV 源：\n" + bad + "\n"));
    QVERIFY(_warnings.front().endsWith("\n\n可在“设置”里修改 IPTV 源地址。"));
    // A failed load must leave no cache entry, or the next click would show a stored result
    // instead of trying again.
    QVERIFY(!load_probe_cache(bad));
}

QTEST_MAIN(TestMainWindowIptv)
#include "test_main_window_iptv.moc"
