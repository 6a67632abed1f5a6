// Load benchmark of the IPTV road: an M3U of N channels served on loopback with a designed mix of
// stream behaviours, loaded by IptvTask at several pool sizes and time-outs. Prints one line per
// run; exits non-zero when the verdict counts differ from the design.
//
//   bench_iptv_load [channels]        (default 2000; 5000 for the full run)

#include "core/deployment.h"
#include "core/net/http_client.h"
#include "core/probe/probe.h"
#include "core/probe/scan_task.h"
#include "support/http_test_server.h"
#include "support/tcp_test_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;
using qorvel::test::TcpTestListener;

namespace {

enum Kind {
    Fast,         // 200, fast body
    PacedSlow,    // 200, paced below the threshold
    PacedOk,      // 200, paced above the threshold
    Refused,      // nothing listens
    Hang,         // accepted, never answered
    NotFound,     // 404
    RangeRefused, // 416 to the ranged request, 200 without the range
    Hls,          // master -> variant -> segments
    Trickle,      // a byte now and then: only the sample's cap ends it
    Rtsp,         // a TCP listener
    Multicast,    // never contacted
    KIND_COUNT
};

struct KindInfo {
    const char* name;
    int percent;
    ProbeKind verdict;
};
constexpr std::array<KindInfo, KIND_COUNT> KINDS = {{
    {"fast", 25, ProbeKind::OK},
    {"paced-slow", 8, ProbeKind::SLOW},
    {"paced-ok", 8, ProbeKind::OK},
    {"refused", 10, ProbeKind::DEAD},
    {"hang", 4, ProbeKind::DEAD},
    {"404", 10, ProbeKind::DEAD},
    {"416-then-200", 8, ProbeKind::OK},
    {"hls", 10, ProbeKind::OK},
    {"trickle", 2, ProbeKind::SLOW},
    {"rtsp", 7, ProbeKind::OK},
    {"multicast", 8, ProbeKind::SKIP},
}};

constexpr double SLOW_PACE = 200; // KiB/s, below the 400 KiB/s threshold
constexpr double OK_PACE = 1600;  // KiB/s

// The least time a probe of this kind can take under the sampling rules.
double least_seconds(Kind kind, double timeout) {
    switch (kind) {
    case PacedSlow: // read until the window's edge
        return SAMPLE_SECONDS;
    case PacedOk: // 1 MiB at the pace
        return double(SAMPLE_BYTES) / 1024.0 / OK_PACE;
    case Hang:
        return timeout;
    case Trickle: // the first byte comes at once; the window's edge ends the sample
        return SAMPLE_SECONDS;
    default:
        return 0.0;
    }
}

// What glibc's allocator holds, from malloc_info: the number of arenas, the memory they hold
// from the system and the part of it that is free (kept, not returned), in MiB.
struct HeapInfo {
    int arenas = 0;
    double system_mib = 0;
    double free_mib = 0;
};
HeapInfo heap_info() {
    HeapInfo h;
#if defined(__GLIBC__)
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return h;
    malloc_info(0, out);
    std::fclose(out);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    h.arenas = int(xml.count("<heap nr="));
    // The totals after the last heap: <total type="fast" .../> <total type="rest" .../>
    // <system type="current" size="..."/>.
    const qsizetype tail = xml.lastIndexOf("</heap>");
    const QByteArray totals = xml.mid(tail < 0 ? 0 : tail);
    const auto attribute = [&](const QByteArray& tag, const QByteArray& name) {
        const qsizetype at = totals.indexOf(tag);
        if (at < 0)
            return 0.0;
        const qsizetype v = totals.indexOf(name + "=\"", at) + name.size() + 2;
        return totals.mid(v, totals.indexOf('"', v) - v).toDouble();
    };
    h.system_mib = attribute("<system type=\"current\"", "size") / 1048576.0;
    h.free_mib =
        (attribute("<total type=\"fast\"", "size") + attribute("<total type=\"rest\"", "size")) /
        1048576.0;
#endif
    return h;
}

// The least time the pool itself can take: its threads start the probes in list order as they
// become free (never reordered), each probe taking the least time of its kind. Beyond the plain
// bound this holds the tail in which the last long probes run while other threads have nothing
// left to start.
double in_order_seconds(const QList<Kind>& kinds, int workers, double timeout) {
    std::vector<double> free_at(std::max(1, std::min<int>(workers, int(kinds.size()))), 0.0);
    for (Kind k : kinds) {
        auto soonest = std::min_element(free_at.begin(), free_at.end());
        *soonest += least_seconds(k, timeout);
    }
    return *std::max_element(free_at.begin(), free_at.end());
}

qint64 proc_status(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
qint64 thread_count() {
    return proc_status("Threads:");
}
double rss_mib() {
    return double(proc_status("VmRSS:")) / 1024.0;
}

struct Design {
    QList<Kind> kinds;
    QByteArray m3u;
    int expected_dead = 0, expected_slow = 0, expected_skipped = 0, expected_kept = 0;
};

// Servers of their own for the heavy kinds, so that no single server thread falls behind and
// turns an even pace into bursts.
struct Servers {
    HttpTestServer list;
    std::array<HttpTestServer, 4> fast;
    HttpTestServer slow;
    HttpTestServer ok;
    HttpTestServer misc;
    TcpTestListener refused{TcpTestListener::Mode::Refuse};
    TcpTestListener rtsp{TcpTestListener::Mode::Hold};
};

Design make_design(int channels, Servers& servers) {
    Design d;
    for (int k = 0; k < KIND_COUNT; ++k)
        for (int i = 0; i < channels * KINDS[k].percent / 100; ++i)
            d.kinds << Kind(k);
    while (d.kinds.size() < channels)
        d.kinds << Fast;
    std::mt19937 random(20261217);
    std::shuffle(d.kinds.begin(), d.kinds.end(), random);

    HttpTestServer& server = servers.misc;
    for (HttpTestServer& fast : servers.fast)
        fast.set_route("/fast", HttpRoute::sized(SAMPLE_BYTES + 65536));
    HttpRoute slow = HttpRoute::sized(4 << 20);
    slow.kib_per_second = SLOW_PACE;
    servers.slow.set_route("/paced-slow", slow);
    HttpRoute ok = HttpRoute::sized(4 << 20);
    ok.kib_per_second = OK_PACE;
    servers.ok.set_route("/paced-ok", ok);
    HttpRoute hang;
    hang.hang_after_accept = true;
    server.set_route("/hang", hang);
    HttpRoute ranged = HttpRoute::sized(SAMPLE_BYTES);
    ranged.ranged = std::make_shared<const HttpRoute>(HttpRoute::with_status(416));
    server.set_route("/range", ranged);
    server.set_route("/hls/master.m3u8",
                     HttpRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv1/index.m3u8\n"
                                     "#EXT-X-STREAM-INF:BANDWIDTH=2\nv2/index.m3u8\n"));
    server.set_route("/hls/v1/index.m3u8",
                     HttpRoute::text("#EXTM3U\n#EXTINF:2,\ns1.ts\n#EXTINF:2,\ns2.ts\n"
                                     "#EXTINF:2,\ns3.ts\n#EXTINF:2,\ns4.ts\n"));
    server.set_route("/hls/v1/s3.ts", HttpRoute::sized(300000));
    HttpRoute trickle = HttpRoute::sized(1 << 20);
    trickle.trickle_bytes = 1;
    trickle.trickle_interval_ms = 300;
    server.set_route("/trickle", trickle);

    d.m3u = "#EXTM3U\n";
    for (int i = 0; i < d.kinds.size(); ++i) {
        const Kind kind = d.kinds[i];
        QString url;
        const QString q = QStringLiteral("?c=%1").arg(i);
        switch (kind) {
        case Fast:
            url = servers.fast[i % servers.fast.size()].url("/fast" + q);
            break;
        case PacedSlow:
            url = servers.slow.url("/paced-slow" + q);
            break;
        case PacedOk:
            url = servers.ok.url("/paced-ok" + q);
            break;
        case Refused:
            url = servers.refused.url() + "x" + q;
            break;
        case Hang:
            url = server.url("/hang" + q);
            break;
        case NotFound:
            url = server.url("/missing" + q);
            break;
        case RangeRefused:
            url = server.url("/range" + q);
            break;
        case Hls:
            url = server.url("/hls/master.m3u8" + q);
            break;
        case Trickle:
            url = server.url("/trickle" + q);
            break;
        case Rtsp:
            url = servers.rtsp.url("rtsp") + "live" + q;
            break;
        case Multicast:
            url = QStringLiteral("udp://239.0.%1.%2:5000").arg(i / 250).arg(i % 250);
            break;
        default:
            break;
        }
        d.m3u += "#EXTINF:-1 group-title=\"bench\",频道" + QByteArray::number(i) + "\n" +
                 url.toUtf8() + "\n";
        switch (KINDS[kind].verdict) {
        case ProbeKind::DEAD:
            ++d.expected_dead;
            break;
        case ProbeKind::SLOW:
            ++d.expected_slow;
            break;
        case ProbeKind::SKIP:
            ++d.expected_skipped;
            ++d.expected_kept;
            break;
        case ProbeKind::OK:
            ++d.expected_kept;
            break;
        }
    }
    servers.list.set_route("/list.m3u", HttpRoute::text(d.m3u, "audio/x-mpegurl"));
    return d;
}

// Verdicts that differ from the design, by channel kind and reason (filled by the probe threads).
struct Tally {
    std::mutex mutex;
    QMap<QString, int> unexpected;
    double probe_seconds = 0;                      // the time the probes actually took, summed
    std::array<double, KIND_COUNT> kind_seconds{}; // the same by kind of channel
    std::array<double, KIND_COUNT> kind_longest{};
    std::array<int, KIND_COUNT> kind_count{};
};

Kind kind_of(const QString& url, const QList<Kind>& kinds) {
    const qsizetype at = url.lastIndexOf(QLatin1String("c="));
    return at < 0 ? Multicast : kinds.value(url.mid(at + 2).toInt(), Fast);
}

ProbeBackend tallying_backend(Tally& tally, const QList<Kind>& kinds) {
    ProbeBackend backend = default_probe_backend();
    backend.classify = [&tally, &kinds](const QString& url, double timeout, double slow,
                                        const CancelPtr& cancel) {
        QElapsedTimer took;
        took.start();
        const Verdict v = classify(url, timeout, slow, cancel);
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        const Kind kind = kind_of(url, kinds);
        {
            std::lock_guard lock(tally.mutex);
            tally.probe_seconds += seconds;
            tally.kind_seconds[kind] += seconds;
            tally.kind_longest[kind] = std::max(tally.kind_longest[kind], seconds);
            ++tally.kind_count[kind];
        }
        if (v.kind != KINDS[kind].verdict && !cancel->cancelled()) {
            std::lock_guard lock(tally.mutex);
            ++tally.unexpected[QStringLiteral("%1 -> %2 %3 (rate %4)")
                                   .arg(KINDS[kind].name, kind_text(v.kind), v.reason)
                                   .arg(v.rate, 0, 'f', 0)];
        }
        return v;
    };
    return backend;
}

struct RunResult {
    bool finished = false;
    QString failure;
    IptvLoadStats stats;
    int kept = 0;
    double wall_s = 0;
    qint64 peak_threads = 0;
    double peak_rss_mib = 0;
    double stop_latency_ms = -1;
};

// One IPTV load; with stop_at > 0 a stop is asked once that many probes have finished.
RunResult run_once(const QString& source, int workers, double timeout, int stop_at,
                   const ProbeBackend& backend) {
    RunResult r;
    const qint64 base_threads = thread_count();
    IptvTask task(source, nullptr, 60.0, ProbeOptions{workers, timeout, PROBE_SLOW_KBPS, false});
    task.set_probe_backend(backend);
    QEventLoop loop;
    QElapsedTimer wall;
    QElapsedTimer since_stop;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        r.peak_threads = std::max(r.peak_threads, thread_count() - base_threads);
        r.peak_rss_mib = std::max(r.peak_rss_mib, rss_mib());
    });
    QObject::connect(&task, &IptvTask::progress, &loop, [&](int done, int) {
        if (stop_at > 0 && done >= stop_at && !since_stop.isValid()) {
            since_stop.start();
            task.stop();
        }
    });
    QObject::connect(&task, &IptvTask::finished_scan, &loop,
                     [&](const QString&, const QList<MediaEntry>& entries, const IptvLoadStats& s) {
                         r.finished = true;
                         r.stats = s;
                         r.kept = int(entries.size());
                         loop.quit();
                     });
    QObject::connect(&task, &ScanTaskBase::failed_scan, &loop,
                     [&](const QString&, const QString& message) {
                         r.failure = message;
                         loop.quit();
                     });
    wall.start();
    sampler.start();
    task.start();
    loop.exec();
    r.wall_s = double(wall.nsecsElapsed()) / 1e9;
    if (since_stop.isValid())
        r.stop_latency_ms = double(since_stop.nsecsElapsed()) / 1e6;
    sampler.stop();
    task.wait();
    return r;
}

// After a stop, the cancelled probes leave their threads within moments.
void settle(qint64 threads) {
    QElapsedTimer t;
    t.start();
    while (thread_count() > threads && t.elapsed() < 10000)
        QThread::msleep(20);
}

} // namespace

int main(int argc, char** argv) {
    http_set_user_agent(&deployment_user_agent); // as the player does at start
    QCoreApplication app(argc, argv);
    const int channels = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    Servers servers;
    const Design design = make_design(channels, servers);
    const QString source = servers.list.url("/list.m3u");

    std::printf("iptv_load design channels=%d", channels);
    for (int k = 0; k < KIND_COUNT; ++k)
        std::printf(" %s=%d", KINDS[k].name,
                    int(std::count(design.kinds.begin(), design.kinds.end(), Kind(k))));
    std::printf("\n");
    std::fflush(stdout);

    const qint64 idle_threads = thread_count();
    const double rss_start = rss_mib();
    bool all_match = true;
    for (const double timeout : {1.0, 3.0}) {
        double least_sum = 0, least_max = 0;
        for (Kind k : design.kinds) {
            least_sum += least_seconds(k, timeout);
            least_max = std::max(least_max, least_seconds(k, timeout));
        }
        for (const int workers : {32, 64, 128}) {
            Tally tally;
            const ProbeBackend backend = tallying_backend(tally, design.kinds);
            const RunResult r = run_once(source, workers, timeout, 0, backend);
            settle(idle_threads);
            const double rss_after_run = rss_mib();
            const RunResult stopped =
                run_once(source, workers, timeout, channels / 4, default_probe_backend());
            settle(idle_threads);
            const double bound = std::max(least_sum / workers, least_max);
            const double in_order = in_order_seconds(design.kinds, workers, timeout);
            const bool match = r.finished && r.stats.dead == design.expected_dead &&
                               r.stats.slow == design.expected_slow &&
                               r.stats.skipped == design.expected_skipped &&
                               r.kept == design.expected_kept;
            all_match = all_match && match;
            std::printf("iptv_load channels=%d workers=%d timeout=%.1f wall_s=%.2f bound_s=%.2f "
                        "efficiency=%.2f peak_threads=%lld rss_growth_mib=%.1f "
                        "stop_latency_ms=%.0f busy_s=%.2f in_order_bound_s=%.2f "
                        "in_order_efficiency=%.2f rss_peak_growth_mib=%.1f "
                        "rss_after_run_growth_mib=%.1f%s\n",
                        channels, workers, timeout, r.wall_s, bound, bound / r.wall_s,
                        (long long)r.peak_threads, rss_mib() - rss_start, stopped.stop_latency_ms,
                        tally.probe_seconds / workers, in_order, in_order / r.wall_s,
                        r.peak_rss_mib - rss_start, rss_after_run - rss_start,
                        match ? "" : " MISMATCH");
            if (!match)
                std::printf("  expected dead=%d slow=%d skipped=%d kept=%d; got dead=%d slow=%d "
                            "skipped=%d kept=%d %s\n",
                            design.expected_dead, design.expected_slow, design.expected_skipped,
                            design.expected_kept, r.stats.dead, r.stats.slow, r.stats.skipped,
                            r.kept, qPrintable(r.failure));
            const HeapInfo heap = heap_info();
            std::printf("  heap arenas=%d system_mib=%.1f free_mib=%.1f\n", heap.arenas,
                        heap.system_mib, heap.free_mib);
            // Where the probes' time went, by kind, against the least each kind can take.
            std::printf("  probe_s");
            for (int k = 0; k < KIND_COUNT; ++k)
                if (tally.kind_count[k] > 0)
                    std::printf(" %s=%.2f/%.2f/%.2f", KINDS[k].name,
                                tally.kind_seconds[k] / tally.kind_count[k], tally.kind_longest[k],
                                least_seconds(Kind(k), timeout));
            std::printf("  (mean/longest/least)\n");
            for (auto it = tally.unexpected.cbegin(); it != tally.unexpected.cend(); ++it)
                std::printf("  %dx %s\n", it.value(), qPrintable(it.key()));
            std::fflush(stdout);
        }
    }
    return all_match ? 0 : 1;
}
