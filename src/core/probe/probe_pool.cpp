// The probe pool: a fixed set of worker threads draining one queue of entry indexes, with the
// calling thread collecting verdicts in waits of at most 0.2 s.

#include "core/probe/probe.h"
#include "core/probe/probe_detail.h"

#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <utility>
#include <vector>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_probe, "qorvel.probe")

constexpr auto WAIT_SLICE = std::chrono::milliseconds(200);

// Everything the workers touch. The workers hold it by shared pointer, so a run that returns
// after a stop leaves it alive until the last worker has left its probe.
struct PoolState {
    QStringList urls;
    double timeout = 0;
    double slow_kbps = 0;
    ProbeBackend backend;

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable verdict_ready;
    std::deque<int> queue;                         // indexes not yet started, in submission order
    bool closed = false;                           // no further work: idle workers leave
    std::vector<std::pair<int, Verdict>> finished; // verdicts not yet collected
    std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();
};

void worker_loop(const std::shared_ptr<PoolState>& state) {
    for (;;) {
        int index = -1;
        {
            std::unique_lock lock(state->mutex);
            state->work_ready.wait(lock, [&] { return state->closed || !state->queue.empty(); });
            if (state->queue.empty())
                return;
            index = state->queue.front();
            state->queue.pop_front();
        }
        Verdict verdict;
        const CancelPtr cancel = state->cancel;
        try {
            verdict = state->backend.classify(state->urls.at(index), state->timeout,
                                              state->slow_kbps, cancel);
        } catch (...) {
            verdict = probe_detail::verdict_of_error(std::current_exception());
        }
        {
            std::lock_guard lock(state->mutex);
            state->finished.emplace_back(index, std::move(verdict));
        }
        state->verdict_ready.notify_one();
    }
}

// The worker threads of one run. Unless the run completed, leaving the scope shuts the pool down
// without waiting: queued work is dropped, running probes are cancelled and their threads are
// detached (they end as soon as their probe notices the cancel flag).
class Pool {
public:
    explicit Pool(std::shared_ptr<PoolState> state)
        : _state(std::move(state)) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        if (!_joined)
            abandon();
    }

    void start(int count) {
        _threads.reserve(count);
        for (int i = 0; i < count; ++i) {
            auto body = [state = _state, name = QByteArray("probe-") + QByteArray::number(i)] {
                pthread_setname_np(pthread_self(), name.constData());
                try {
                    worker_loop(state);
                } catch (...) {
                    // worker_loop handles every probe's error; nothing else can fail here.
                }
            };
            _threads.push_back(_state->backend.start_thread(std::move(body)));
        }
    }

    // Every verdict has been collected: the workers are idle; let them leave and join them.
    void finish() {
        close(false);
        for (std::thread& t : _threads)
            if (t.joinable())
                t.join();
        _joined = true;
    }

    void abandon() {
        _joined = true;
        close(true);
        for (std::thread& t : _threads)
            if (t.joinable())
                t.detach();
    }

private:
    void close(bool cancel) {
        {
            std::lock_guard lock(_state->mutex);
            _state->closed = true;
            if (cancel) {
                _state->queue.clear();
                _state->cancel->cancel();
            }
        }
        _state->work_ready.notify_all();
    }

    std::shared_ptr<PoolState> _state;
    std::vector<std::thread> _threads;
    bool _joined = false;
};

ProbeOutcome assemble(const QList<MediaEntry>& entries,
                      const std::vector<std::optional<Verdict>>& verdicts) {
    ProbeOutcome outcome;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<Verdict>& v = verdicts[i];
        if (!v) {
            outcome.entries.append(entries[i]);
            outcome.rates.append(0.0);
            ++outcome.skipped;
            continue;
        }
        switch (v->kind) {
        case ProbeKind::OK:
            outcome.entries.append(entries[i]);
            outcome.rates.append(v->rate);
            break;
        case ProbeKind::SLOW:
            ++outcome.slow;
            break;
        case ProbeKind::DEAD:
            ++outcome.dead;
            break;
        case ProbeKind::SKIP:
            outcome.entries.append(entries[i]);
            outcome.rates.append(0.0);
            ++outcome.skipped;
            break;
        }
    }
    return outcome;
}

} // namespace

QString kind_text(ProbeKind kind) {
    switch (kind) {
    case ProbeKind::OK:
        return QStringLiteral("ok");
    case ProbeKind::SLOW:
        return QStringLiteral("slow");
    case ProbeKind::DEAD:
        return QStringLiteral("dead");
    case ProbeKind::SKIP:
        return QStringLiteral("skip");
    }
    return {};
}

ProbeOutcome probe_entries(const QList<MediaEntry>& entries, int workers, double timeout,
                           double slow_kbps, const ProgressCallback& on_progress,
                           const StopCallback& should_stop, const ProbeBackend& backend) {
    const int total = int(entries.size());
    if (total == 0)
        return {};

    auto state = std::make_shared<PoolState>();
    state->timeout = timeout;
    state->slow_kbps = slow_kbps;
    state->backend = backend;
    state->urls.reserve(total);
    for (int i = 0; i < total; ++i) {
        state->urls.append(entries[i].path);
        state->queue.push_back(i);
    }

    std::vector<std::optional<Verdict>> verdicts(total);
    Pool pool(state);
    pool.start(std::max(1, std::min(workers, total)));

    int done = 0;
    bool stopped = false;
    while (done < total) {
        std::vector<std::pair<int, Verdict>> batch;
        {
            std::unique_lock lock(state->mutex);
            state->verdict_ready.wait_for(lock, WAIT_SLICE,
                                          [&] { return !state->finished.empty(); });
            batch.swap(state->finished);
        }
        for (auto& [index, verdict] : batch) {
            verdicts[index] = std::move(verdict);
            ++done;
            if (on_progress)
                on_progress(done, total);
        }
        if (should_stop && should_stop()) {
            stopped = true;
            break;
        }
    }
    if (stopped) {
        qCDebug(lc_probe) << "probe run stopped after" << done << "of" << total;
        pool.abandon();
    } else {
        pool.finish();
#if defined(__GLIBC__)
        // Each worker thread got a malloc arena of its own; hand their free pages back now
        // rather than keep tens of MiB for the rest of the process. Not after a stop: the
        // result is awaited, and the cancelled threads are still leaving.
        malloc_trim(0);
#endif
    }
    return assemble(entries, verdicts);
}

} // namespace qorvel
