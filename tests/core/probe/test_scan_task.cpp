// The worker threads of the source roads: exactly one result signal, delivered queued; the
// folder tasks' messages; the IPTV load end to end over HTTP and from a file.

#include "core/probe/scan_task.h"
#include "support/http_test_server.h"
#include "support/tcp_test_listener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <system_error>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;
using qorvel::test::TcpTestListener;

namespace {

const QString LONG_MISSING =
    QStringLiteral("文件夹不存在或无法访问（请检查地址、网络连接和访问权限）");
const QString SHORT_MISSING = QStringLiteral("文件夹不存在或无法访问");

// Lives on the test thread and counts what reaches it (queued from the task's thread).
class Collector : public QObject {
    Q_OBJECT
public:
    // Thread each result slot ran on, in order of arrival; progress calls are not recorded here.
    QList<QThread*> threads;
    // These three lists grow together, so one index gives the path, entries and stats of the same
    // result. Only IptvTask results add stats.
    QStringList finished_paths;
    QList<QList<MediaEntry>> finished_entries;
    QList<IptvLoadStats> finished_stats;
    QStringList failed_paths;
    QStringList failed_messages;
    QList<std::pair<int, int>> progress;
    // Drops to false for good once a progress report arrives after a result.
    bool result_after_progress = true;

    // Successes and failures count alike, which lets run_to_end() ask for exactly one of either.
    int results() const { return int(finished_paths.size() + failed_paths.size()); }

    template <typename Task>
    void watch(Task* task) {
        // Passing this as context makes the connection queued when a task emits from its own
        // thread, so the slots run on the test thread and the lists need no lock.
        connect(task, &ScanTaskBase::failed_scan, this, [this](const QString& p, const QString& m) {
            threads << QThread::currentThread();
            failed_paths << p;
            failed_messages << m;
        });
        // IptvTask sends stats as a third argument and has a progress signal; the other tasks are
        // watched for neither, so the branch must be chosen at compile time.
        if constexpr (std::is_same_v<Task, IptvTask>) {
            connect(task, &IptvTask::finished_scan, this,
                    [this](const QString& p, const QList<MediaEntry>& e, const IptvLoadStats& s) {
                        threads << QThread::currentThread();
                        finished_paths << p;
                        finished_entries << e;
                        finished_stats << s;
                    });
            connect(task, &IptvTask::progress, this, [this](int done, int total) {
                result_after_progress = result_after_progress && results() == 0;
                progress << std::pair{done, total};
            });
        } else {
            connect(task, &Task::finished_scan, this,
                    [this](const QString& p, const QList<MediaEntry>& e) {
                        threads << QThread::currentThread();
                        finished_paths << p;
                        finished_entries << e;
                    });
        }
    }
};

// Starts the task, waits for its thread and for the queued signals; then exactly one result.
template <typename Task>
void run_to_end(Task* task, Collector& c) {
    // Connected before the start, since a fast task could otherwise emit its result unheard.
    c.watch(task);
    task->start();
    // Blocks without running the event loop, so the signals the task queued are delivered only by
    // the event processing that follows.
    QVERIFY(task->wait(60000));
    QCoreApplication::processEvents();
    QTRY_COMPARE(c.results(), 1);
    // A second round gives a surplus result the chance to arrive before the count is checked
    // again.
    QCoreApplication::processEvents();
    QCOMPARE(c.results(), 1);
    QCOMPARE(c.threads.value(0), QThread::currentThread()); // delivered on the receiver's thread
    QVERIFY(c.result_after_progress);
}

// Progress expected from a complete run: counted(3) gives (1,3), (2,3), (3,3), and 0 gives an
// empty list.
QList<std::pair<int, int>> counted(int total) {
    QList<std::pair<int, int>> list;
    for (int i = 1; i <= total; ++i)
        list << std::pair{i, total};
    return list;
}

QStringList paths_of(const QList<MediaEntry>& entries) {
    QStringList paths;
    for (const MediaEntry& e : entries)
        paths << e.path;
    return paths;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A channel list of every kind of stream, served by `server`.
struct Lineup {
    // The list text holds the addresses of both servers, so they have to stay up for as long as
    // the list is in use.
    HttpTestServer server;
    TcpTestListener rtsp{TcpTestListener::Mode::Hold};
    QByteArray m3u;

    Lineup() {
        server.set_route("/ok1", HttpRoute::sized(2 << 20));
        server.set_route("/ok2", HttpRoute::sized(2 << 20));
        server.set_route("/dup", HttpRoute::sized(2 << 20));
        server.set_route("/dead", HttpRoute::with_status(404));
        // Held to 100 KiB a second, this stream ends up counted as slow against the limit of 400
        // set in options().
        HttpRoute paced = HttpRoute::sized(4 << 20);
        paced.kib_per_second = 100;
        server.set_route("/slow", paced);
        m3u = "#EXTM3U\n";
        // Eight channels in all. Their order matters, because iptv_over_http() expects the kept
        // ones in list order.
        add("新闻", "/ok1");
        add("体育", "/dead");
        add("电影", "/slow");
        add("组播", "", "udp://239.1.1.1:5000");
        add("点播", "", rtsp.url("rtsp").toUtf8() + "live");
        add("新闻", "/ok2"); // same name as the first
        add("新闻", "/dup"); // and a third
        // The name alone gets this channel blocked: the first channel has the same address and is
        // kept.
        add("BLOCKME 台", "/ok1");
    }
    // A non-empty url wins over route; it serves channels that the HTTP server does not carry.
    void add(const QByteArray& name, const QByteArray& route, const QByteArray& url = {}) {
        m3u +=
            "#EXTINF:-1," + name + "\n" + (url.isEmpty() ? server.url(route).toUtf8() : url) + "\n";
    }
};

ProbeOptions options(bool merge) {
    return ProbeOptions{8, 3.0, 400, merge};
}

} // namespace

class TestScanTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folder_listing();
    void web_folder_listing();
    void folder_failures_data();
    void folder_failures();
    void recursive_scan();
    void iptv_over_http_data();
    void iptv_over_http();
    void iptv_from_a_file();
    void iptv_all_dead_message();
    void iptv_load_failure();
    void iptv_unprobed_when_probing_fails();
    void iptv_stopped_while_probing();
    void stop_ends_the_fetch_in_progress_data();
    void stop_ends_the_fetch_in_progress();
    void release_disconnects_results_only();
};

void TestScanTask::folder_listing() {
    QTemporaryDir dir;
    write_file(dir.filePath("b.mp3"), "x");
    write_file(dir.filePath("A.mkv"), "x");
    write_file(dir.filePath("sub/c.mp4"), "x");
    write_file(dir.filePath("notes.txt"), "x");
    Collector c;
    ScanTask task(dir.path(), this);
    run_to_end(&task, c);
    QCOMPARE(c.finished_paths, QStringList{dir.path()});
    // The folder comes first although its name sorts last. notes.txt is left out as not a media
    // file, and sub/c.mp4 is absent because this task does not descend.
    QCOMPARE(paths_of(c.finished_entries[0]),
             (QStringList{dir.filePath("sub"), dir.filePath("A.mkv"), dir.filePath("b.mp3")}));

    QTemporaryDir empty;
    Collector e;
    ScanTask empty_task(empty.path(), this);
    run_to_end(&empty_task, e);
    // One result that holds an empty list: an empty folder is a success, not a failure.
    QCOMPARE(e.finished_entries, QList<QList<MediaEntry>>{{}});
}

void TestScanTask::web_folder_listing() {
    HttpTestServer server;
    server.set_route("/media/", HttpRoute::text("<html><body><a href=\"a.mp4\">a</a>"
                                                "<a href=\"sub/\">sub</a></body></html>",
                                                "text/html; charset=utf-8"));
    server.set_route("/gone/", HttpRoute::with_status(404));
    // The blanks and the upper-case scheme must not stop the address from being taken as a web
    // folder.
    const QString address = " " + server.url("/media/").replace("http:", "HTTP:") + " ";
    Collector c;
    ScanTask task(address, this);
    run_to_end(&task, c);
    QCOMPARE(c.failed_messages, QStringList());
    QCOMPARE(c.finished_paths, QStringList{address}); // as given, blanks and capitals kept
    QCOMPARE(c.finished_entries.value(0).size(), 2);
    QCOMPARE(server.request_count(), 1);

    Collector f;
    ScanTask failing(server.url("/gone/"), this);
    run_to_end(&failing, f);
    QCOMPARE(f.failed_messages, QStringList{"服务器返回 404（无法访问）"});
}

void TestScanTask::folder_failures_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing") << QStringLiteral("/nonexistent/qorvel/folder");
    // A marker: folder_failures() swaps it for a real file in its own temporary folder, whose path
    // is not known here.
    QTest::newRow("plain file") << QStringLiteral("FILE");
    QTest::newRow("unc share without a mount") << QStringLiteral("\\\\nas\\share");
}

void TestScanTask::folder_failures() {
    QFETCH(QString, path);
    QTemporaryDir dir;
    if (path == QLatin1String("FILE")) {
        path = dir.filePath("song.mp3");
        write_file(path, "x");
    }
    Collector c;
    ScanTask task(path, this);
    run_to_end(&task, c);
    QCOMPARE(c.failed_paths, QStringList{path});
    QCOMPARE(c.failed_messages, QStringList{LONG_MISSING});
}

void TestScanTask::recursive_scan() {
    QTemporaryDir dir;
    // Four folders below the start are still searched; the file in the fifth is not found.
    write_file(dir.filePath("1/2/3/4/ok.mp3"), "x");
    write_file(dir.filePath("1/2/3/4/5/too_deep.mp3"), "x");
    Collector c;
    RecursiveScanTask task(dir.path() + "/", this);
    run_to_end(&task, c);
    QCOMPARE(c.finished_paths, QStringList{dir.path() + "/"}); // exactly as given
    QCOMPARE(c.finished_entries.value(0).size(), 1);
    QCOMPARE(c.finished_entries[0][0].name, QStringLiteral("ok.mp3"));

    Collector missing;
    RecursiveScanTask missing_task(QStringLiteral("/nonexistent/qorvel"), this);
    run_to_end(&missing_task, missing);
    // The recursive task uses the shorter wording, unlike ScanTask.
    QCOMPARE(missing.failed_messages, QStringList{SHORT_MISSING});
}

void TestScanTask::iptv_over_http_data() {
    QTest::addColumn<bool>("merge");
    QTest::newRow("merge off") << false;
    QTest::newRow("merge on") << true;
}

void TestScanTask::iptv_over_http() {
    QFETCH(bool, merge);
    Lineup lineup;
    lineup.server.set_route("/list.m3u", HttpRoute::text(lineup.m3u, "audio/x-mpegurl"));
    const QString source = "  " + lineup.server.url("/list.m3u") + " ";
    Collector c;
    IptvTask task(source, this, 15.0, options(merge));
    run_to_end(&task, c);
    QCOMPARE(c.failed_messages, QStringList());
    QCOMPARE(c.finished_paths, QStringList{source}); // as given, blanks and all
    QCOMPARE(c.progress, counted(7));                // the blocked channel is never probed
    const IptvLoadStats stats = c.finished_stats[0];
    QCOMPARE(stats.blocked, 1);
    QCOMPARE(stats.dead, 1);
    QCOMPARE(stats.slow, 1);
    QCOMPARE(stats.skipped, 1); // the multicast channel
    QVERIFY(stats.probed);
    // 1 blocked + 1 dead + 1 slow; the skipped channel is kept, and merged ones are not counted
    // here in either row.
    QCOMPARE(stats.removed(), 3);
    const QList<MediaEntry> kept = c.finished_entries[0];
    if (!merge) {
        QCOMPARE(stats.merged, 0);
        // Seven probed channels less one dead and one slow leave five, in list order.
        QCOMPARE(paths_of(kept),
                 (QStringList{lineup.server.url("/ok1"), "udp://239.1.1.1:5000",
                              lineup.rtsp.url("rtsp") + "live", lineup.server.url("/ok2"),
                              lineup.server.url("/dup")}));
    } else {
        // Three kept channels share the name 新闻, so two fold into one and five become three.
        QCOMPARE(stats.merged, 2);
        QCOMPARE(kept.size(), 3);
        // One news channel is left, carrying the other two news streams as its spares.
        qsizetype news = -1;
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (kept[i].name.contains(QStringLiteral("新闻")))
                news = news < 0 ? i : -2;
        QVERIFY(news >= 0);
        QCOMPARE(kept[news].alt_paths.size(), 2);
    }
}

void TestScanTask::iptv_from_a_file() {
    Lineup lineup;
    QTemporaryDir dir;
    const QString file = dir.filePath("tv.m3u");
    write_file(file, lineup.m3u);
    Collector c;
    IptvTask task(file, this, 15.0, options(false));
    run_to_end(&task, c);
    QCOMPARE(c.finished_paths, QStringList{file});
    // The same five as over HTTP with merging off; only the way the list is read differs.
    QCOMPARE(c.finished_entries.value(0).size(), 5);
    QCOMPARE(c.finished_stats[0].dead, 1);
    QCOMPARE(c.finished_stats[0].slow, 1);
}

void TestScanTask::iptv_all_dead_message() {
    HttpTestServer server;
    // The blocked entry must not enter the count: the list has 13 channels, but both the message
    // and the progress speak of 12.
    QByteArray m3u = "#EXTM3U\n#EXTINF:-1,BLOCKME\n" + server.url("/b").toUtf8() + "\n";
    for (int i = 0; i < 12; ++i)
        m3u += "#EXTINF:-1,台" + QByteArray::number(i) + "\n" +
               server.url("/gone" + QString::number(i)).toUtf8() + "\n";
    server.set_route("/list.txt", HttpRoute::text(m3u));
    Collector c;
    IptvTask task(server.url("/list.txt"), this, 15.0, options(true));
    run_to_end(&task, c);
    QCOMPARE(c.failed_messages,
             QStringList{QStringLiteral("检测后没有可用频道：12 个频道全部失效或速率过低\n"
                                        "（可在“设置”里调低最低可用速率或加大超时）")});
    QCOMPARE(c.progress, counted(12));
}

void TestScanTask::iptv_load_failure() {
    Collector c;
    // A blank source fails before any probe, and the failure carries the path untrimmed.
    IptvTask task(QStringLiteral(" "), this);
    run_to_end(&task, c);
    QCOMPARE(c.failed_paths, QStringList{" "});
    QCOMPARE(c.failed_messages, QStringList{"IPTV 源地址为空"});
    QVERIFY(c.progress.isEmpty());
}

void TestScanTask::iptv_unprobed_when_probing_fails() {
    Lineup lineup;
    QTemporaryDir dir;
    const QString file = dir.filePath("tv.m3u");
    write_file(file, lineup.m3u);
    ProbeBackend broken = default_probe_backend();
    // No worker can start, so probing fails as a whole and the task falls back to the list it
    // loaded.
    broken.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    Collector c;
    IptvTask task(file, this, 15.0, options(true));
    task.set_probe_backend(broken);
    run_to_end(&task, c);
    const IptvLoadStats stats = c.finished_stats.value(0);
    // All seven unblocked channels count as skipped and none as dead. probed = false tells this
    // result from a stopped run, where it stays true.
    QCOMPARE(stats, (IptvLoadStats{.blocked = 1, .skipped = 7, .probed = false}));
    QCOMPARE(c.finished_entries[0].size(), 7); // unmerged although merging is on
    QVERIFY(c.progress.isEmpty());
}

void TestScanTask::iptv_stopped_while_probing() {
    HttpTestServer server;
    QByteArray m3u = "#EXTM3U\n";
    for (int i = 0; i < 6; ++i)
        m3u += "#EXTINF:-1,台" + QByteArray::number(i) + "\nhttp://127.0.0.1/" +
               QByteArray::number(i) + "\n";
    server.set_route("/list.m3u", HttpRoute::text(m3u));
    std::atomic<int> started{0};
    IptvTask task(server.url("/list.m3u"), this, 15.0, ProbeOptions{4, 1.0, 400, true});
    ProbeBackend hanging = default_probe_backend();
    hanging.classify = [&](const QString&, double, double, const CancelPtr& cancel) {
        ++started;
        // Called from the probe threads, up to four times. Stopping here, not before start(),
        // makes sure that the stop lands in the probing phase.
        task.stop(); // the list is loaded by now
        while (!cancel->cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a network wait
        return Verdict{ProbeKind::DEAD, 0.0, QStringLiteral("cancelled")};
    };
    Collector c;
    task.set_probe_backend(hanging);
    run_to_end(&task, c);
    QCOMPARE(server.request_count(), 1); // the list is still loaded
    // No probe gave a verdict before the stop, so all six channels come back unprobed instead of
    // the load failing.
    QCOMPARE(c.finished_stats.value(0).skipped, 6);
    QVERIFY(c.finished_stats[0].probed);
    QCOMPARE(c.finished_entries[0].size(), 6);
    QVERIFY(started.load() <= 4); // the queued ones never started
}

void TestScanTask::stop_ends_the_fetch_in_progress_data() {
    QTest::addColumn<bool>("iptv");
    QTest::addColumn<bool>("before_start");
    QTest::newRow("web folder listing") << false << false;
    QTest::newRow("IPTV list download") << true << false;
    QTest::newRow("IPTV load stopped before its start") << true << true;
}

void TestScanTask::stop_ends_the_fetch_in_progress() {
    // A server that trickles a byte now and then would hold the fetch for hours; a stop (the
    // window's close lets go of its tasks this way) ends it at once.
    QFETCH(bool, iptv);
    QFETCH(bool, before_start);
    HttpTestServer server;
    // 100000 bytes at one per 500 ms take 50000 s, nearly 14 hours, far beyond the 30 s that the
    // test waits for the thread.
    HttpRoute trickle = HttpRoute::text(QByteArray(100000, ' '), "text/html");
    trickle.trickle_bytes = 1;
    trickle.trickle_interval_ms = 500;
    server.set_route("/slow/", trickle);
    std::unique_ptr<ScanTaskBase> task;
    if (iptv)
        task = std::make_unique<IptvTask>(server.url("/slow/"), nullptr, 5.0);
    else
        task = std::make_unique<ScanTask>(server.url("/slow/"), nullptr, 5.0);
    QSignalSpy failed(task.get(), &ScanTaskBase::failed_scan);
    // The task has to remember a stop that comes before its thread runs; start() must not reset
    // it.
    if (before_start)
        task->stop();
    task->start();
    if (!before_start) {
        // Waits until the request has reached the server, so that the stop hits a running fetch
        // and not the time before it.
        QVERIFY(server.wait_for_requests(1, 30000));
        task->stop();
    }
    QVERIFY(task->wait(30000));
    QTRY_COMPARE(failed.size(), 1);
    // Argument 1 is the message; it names the cancel rather than a timeout or a server error.
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("请求已取消"));
    QVERIFY(server.wait_finished(before_start ? 0 : 1));
    // A task stopped before its start may send no request at all. If one was sent, the server must
    // have seen the client drop the connection.
    QVERIFY(server.request_count() == 0 || server.requests().at(0).peer_gone);
}

void TestScanTask::release_disconnects_results_only() {
    HttpTestServer server;
    server.set_route("/list.m3u", HttpRoute::text("#EXTM3U\n#EXTINF:-1,a\nhttp://127.0.0.1:9/\n"));
    ProbeBackend instant = default_probe_backend();
    // Answers at once, so the task may well have its result ready while release() runs.
    instant.classify = [](const QString&, double, double, const CancelPtr&) {
        return Verdict{ProbeKind::OK, 500, {}};
    };
    Collector c;
    auto* task = new IptvTask(server.url("/list.m3u"), this, 15.0, ProbeOptions{4, 1.0, 400, true});
    task->set_probe_backend(instant);
    c.watch(task);
    task->start();
    QVERIFY(task->release(30000));
    QVERIFY(task->isFinished());
    QVERIFY(task->stop_requested());
    // This is the chance for a queued result to arrive; one that got through would be counted
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(c.results(), 0);        // nobody hears the result of a released task
    QVERIFY(c.progress.size() <= 1); // progress stays connected
    // release() leaves the object to its caller. Deleting it is allowed only now that the thread
    // has finished, as destroying a running QThread aborts the program.
    delete task;
}

QTEST_GUILESS_MAIN(TestScanTask)
#include "test_scan_task.moc"
