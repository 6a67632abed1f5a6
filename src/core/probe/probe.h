#pragma once
// The stream prober: one verdict per stream address (timed HTTP sample with HLS follow-up, a TCP
// connect for streaming servers, multicast and unknown schemes skipped), and a pool that probes a
// whole list on worker threads with progress and a cooperative stop.

#include "core/media_entry.h"
#include "core/net/http_client.h"
#include "core/probe/probe_options.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace qorvel {

inline constexpr double SAMPLE_SECONDS = 2.0; // window of one HTTP sample
inline constexpr qint64 SAMPLE_BYTES =        // byte cap of one HTTP sample
    std::max<qint64>(1048576, qint64(SAMPLE_SECONDS* PROBE_SLOW_KBPS * 1024));

enum class ProbeKind { OK, SLOW, DEAD, SKIP };

// "ok", "slow", "dead", "skip".
QString kind_text(ProbeKind kind);

// What one probe says of one stream: rate in KiB/s (measured by an HTTP sample, else 0.0) and a
// short reason, empty for OK and SLOW and never empty for DEAD and SKIP.
struct Verdict {
    ProbeKind kind = ProbeKind::DEAD;
    double rate = 0.0;
    QString reason;

    bool operator==(const Verdict&) const = default;
};

// Set by whoever ends a probe run early; every network wait of a probe looks at it and gives up.
using CancelPtr = std::shared_ptr<const HttpCancel>;

// The verdict of one stream address; never throws. Any failure becomes DEAD with its reason.
Verdict classify(const QString& url, double timeout = PROBE_TIMEOUT,
                 double slow_kbps = PROBE_SLOW_KBPS, const CancelPtr& cancel = nullptr);

// What a probe run runs: the single-stream probe and the start of a worker thread. Tests put
// their own in; a thread starter that throws makes the whole run fail.
struct ProbeBackend {
    std::function<Verdict(const QString& url, double timeout, double slow_kbps,
                          const CancelPtr& cancel)>
        classify;
    std::function<std::thread(std::function<void()> body)> start_thread;
};
const ProbeBackend& default_probe_backend();

using ProgressCallback = std::function<void(int done, int total)>;
using StopCallback = std::function<bool()>;

// Probes every entry's path on min(workers, entries) threads (at least one) named "probe-N".
// Both callbacks run on the calling thread: on_progress once per collected verdict (done 1..n),
// should_stop after every wait for finished probes (at most 0.2 s each). A stop returns at once:
// queued probes never start, running ones are told to cancel and their verdicts are dropped; the
// entries without a collected verdict are kept with rate 0.0 and counted as skipped. The kept
// entries keep their input order. An error of a callback or a thread that cannot be started
// ends the run with that error (after the same shut-down as a stop).
ProbeOutcome probe_entries(const QList<MediaEntry>& entries, int workers = PROBE_WORKERS,
                           double timeout = PROBE_TIMEOUT, double slow_kbps = PROBE_SLOW_KBPS,
                           const ProgressCallback& on_progress = {},
                           const StopCallback& should_stop = {},
                           const ProbeBackend& backend = default_probe_backend());

} // namespace qorvel
