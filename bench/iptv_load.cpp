// Load benchmark of the IPTV road: an M3U of N channels served on loopback with a designed mix of
// stream behaviours, loaded by IptvTask at several pool sizes and time-outs. Prints one line per
// run; exits non-zero when the verdict counts differ from the design.
//
//   bench_iptv_load [channels]        (default 2000; 5000 for the full run)

#include "core/probe.h"
#include "core/scan_task.h"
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
constexpr double READ_KIB = 64;   // one read of the sample

// The least time a probe of this kind can take under the sampling rules.
double least_seconds(Kind kind, double timeout) {
    switch (kind) {
    case PacedSlow: // reads of 64 KiB until one ends at or after the 2 s window
        return std::ceil(SAMPLE_SECONDS * SLOW_PACE / READ_KIB) * READ_KIB / SLOW_PACE;
    case PacedOk: // 1 MiB at the pace
        return double(SAMPLE_BYTES) / 1024.0 / OK_PACE;
    case Hang:
        return timeout;
    case Trickle:
        return SAMPLE_SECONDS + 2 * timeout;
    default:
        return 0.0;
    }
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
    double probe_seconds = 0; // the time the probes actually took, summed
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
        {
            std::lock_guard lock(tally.mutex);
            tally.probe_seconds += double(took.nsecsElapsed()) / 1e9;
        }
        const Kind kind = kind_of(url, kinds);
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
            const RunResult stopped =
                run_once(source, workers, timeout, channels / 4, default_probe_backend());
            settle(idle_threads);
            const double bound = std::max(least_sum / workers, least_max);
            const bool match = r.finished && r.stats.dead == design.expected_dead &&
                               r.stats.slow == design.expected_slow &&
                               r.stats.skipped == design.expected_skipped &&
                               r.kept == design.expected_kept;
            all_match = all_match && match;
            std::printf("iptv_load channels=%d workers=%d timeout=%.1f wall_s=%.2f bound_s=%.2f "
                        "efficiency=%.2f peak_threads=%lld rss_growth_mib=%.1f "
                        "stop_latency_ms=%.0f busy_s=%.2f%s\n",
                        channels, workers, timeout, r.wall_s, bound, bound / r.wall_s,
                        (long long)r.peak_threads, rss_mib() - rss_start, stopped.stop_latency_ms,
                        tally.probe_seconds / workers, match ? "" : " MISMATCH");
            if (!match)
                std::printf("  expected dead=%d slow=%d skipped=%d kept=%d; got dead=%d slow=%d "
                            "skipped=%d kept=%d %s\n",
                            design.expected_dead, design.expected_slow, design.expected_skipped,
                            design.expected_kept, r.stats.dead, r.stats.slow, r.stats.skipped,
                            r.kept, qPrintable(r.failure));
            for (auto it = tally.unexpected.cbegin(); it != tally.unexpected.cend(); ++it)
                std::printf("  %dx %s\n", it.value(), qPrintable(it.key()));
            std::fflush(stdout);
        }
    }
    return all_match ? 0 : 1;
}
