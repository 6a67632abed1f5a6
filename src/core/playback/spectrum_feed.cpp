/*
 * Turns the system's sound output into band levels on a background thread, with a shared state
 * object between that thread and its owner. activate() sets `active`, raises `wake` and starts the
 * thread if none runs; run() then repeats session() for as long as capture stays on. A session
 * picks a device, and stream_loop() takes buffers from the library's callback through a queue to
 * publish(). Readers take the latest levels without locking the feed's mutex, which guards only
 * the waits and the thread's end. Destruction sets `closing`, which cuts the feed's own waits
 * short.
 */
#include "core/playback/spectrum_feed.h"

#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <pthread.h>

Q_LOGGING_CATEGORY(lc_spectrum, "qorvel.spectrum")

namespace qorvel {

namespace {

// Stands in until the first buffer is published, so levels() never returns a null pointer.
std::shared_ptr<const SpectrumLevels> zero_levels() {
    return std::make_shared<const SpectrumLevels>();
}

// A steady clock, so setting the system time can neither trigger nor delay the stall check in
// stream_loop().
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void write_stderr(const QString& line) {
    // The newline goes out in the same fwrite() as the text, so output of other threads cannot
    // come between them.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Buffers from the library's thread to the capture thread, oldest first, no size limit.
class BufferQueue {
public:
    // Called from the library's thread: the lock is held just for the append, never during an
    // analysis.
    void push(QByteArray buffer) {
        const std::lock_guard guard(_lock);
        _buffers.push_back(std::move(buffer));
    }
    std::optional<QByteArray> pop() {
        const std::lock_guard guard(_lock);
        if (_buffers.empty())
            return std::nullopt;
        QByteArray front = std::move(_buffers.front());
        _buffers.pop_front();
        return front;
    }

private:
    std::mutex _lock;
    std::deque<QByteArray> _buffers;
};

// Whether the FFT can be planned: decided once, before any feed is made.
bool fft_usable() {
    // A trial analysis of one silent buffer. The outcome holds for the rest of the process, so a
    // failed trial is not repeated.
    static const bool usable = [] {
        try {
            const std::array<char, 2 * CHUNK> silence{};
            compute_levels(QByteArrayView(silence.data(), silence.size()), 1, band_bins(48000));
            return true;
        } catch (...) {
            return false;
        }
    }();
    return usable;
}

} // namespace

namespace detail {

struct FeedCore {
    FeedCore(bool available, SpectrumFeedOptions options)
        : available(available)
        , options(std::move(options))
        , levels(zero_levels()) {}

    void run();
    void session();
    bool stream_loop(platform::LoopbackInstance& instance, const platform::LoopbackDevice& dev,
                     int rate, int channels);
    void publish(QByteArrayView raw, int channels, const BandTable& bands);
    // Waits `seconds` unless the feed is being destroyed; false when it is.
    bool wait_unless_closing(double seconds);
    bool is_closing() const { return closing.load(); }

    const bool available;
    SpectrumFeedOptions options;
    std::atomic<bool> ready{false};
    std::atomic<bool> active{false};
    std::atomic<std::shared_ptr<const SpectrumLevels>> levels;
    double retry_delay = RETRY_MIN_S; // capture thread only

    std::mutex lock; // guards `wake`, the waits and the end of the thread
    std::condition_variable signal;
    bool wake = false;
    std::atomic<bool> closing{false};
    std::atomic<bool> thread_running{false};
};

void FeedCore::publish(QByteArrayView raw, int channels, const BandTable& bands) {
    // The levels are stored before `ready` is set, so a reader that sees `ready` finds levels of
    // this run. If compute_levels() throws, neither changes.
    levels.store(std::make_shared<const SpectrumLevels>(compute_levels(raw, channels, bands)));
    ready = true;
}

bool FeedCore::wait_unless_closing(double seconds) {
    std::unique_lock guard(lock);
    // wait_for() returns the predicate's value, hence the negation. Switching capture off does not
    // end this wait; callers check `active` themselves afterwards.
    return !signal.wait_for(guard, std::chrono::duration<double>(seconds),
                            [this] { return closing.load(); });
}

void FeedCore::run() {
    try {
        while (true) {
            {
                std::unique_lock guard(lock);
                // `wake` remembers a switch made before the thread got here, which a bare
                // notification would lose. Switching off raises it too; the inner loop is then
                // skipped and the thread waits again.
                signal.wait(guard, [this] { return wake || closing.load(); });
                if (closing)
                    break;
                wake = false;
            }
            while (active.load() && !is_closing()) {
                session();
                if (!active.load() || is_closing())
                    break;
                if (options.pause)
                    options.pause(retry_delay);
                else if (!wait_unless_closing(retry_delay))
                    break;
                // Doubled after the pause, so failed runs in a row are followed by pauses of 0.5,
                // 1, 2, 4, 8 and then 10 s.
                retry_delay = std::min(RETRY_MAX_S, 2.0 * retry_delay);
            }
            // Capture was switched off or the feed is closing: the next switching on starts with
            // the shortest pause again.
            retry_delay = RETRY_MIN_S;
        }
    } catch (...) {
        qCWarning(lc_spectrum) << "capture thread ended by an unexpected failure";
    }
    {
        // Changed under the lock so that the destructor, which tests it under the same lock,
        // cannot miss the notification between its test and its wait.
        const std::lock_guard guard(lock);
        thread_running = false;
    }
    signal.notify_all();
}

void FeedCore::session() {
    bool received = false;
    QString failure;
    try {
        const std::unique_ptr<platform::LoopbackInstance> instance =
            options.backend->make_instance();
        const std::optional<platform::LoopbackDevice> dev =
            SpectrumFeed::loopback_device(*instance);
        if (!dev)
            throw platform::LoopbackError("未找到可用的 WASAPI 环回设备");
        const int rate = static_cast<int>(dev->default_sample_rate);
        // A device that reports 0 input channels is opened with 1.
        const int channels = std::max(1, dev->max_input_channels);
        received = stream_loop(*instance, *dev, rate, channels);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // The instance is gone by now; then the line.
    if (!failure.isNull()) {
        // An exception from the report callback is dropped here; otherwise it would reach run()
        // and end the capture thread.
        try {
            options.report(QString::fromUtf8(SPECTRUM_FAILURE_PREFIX) + failure);
        } catch (...) {
        }
    }
    if (received) {
        retry_delay = RETRY_MIN_S;
        ready = false;
    }
}

bool FeedCore::stream_loop(platform::LoopbackInstance& instance,
                           const platform::LoopbackDevice& dev, int rate, int channels) {
    // The callback holds its own share of the queue, so a buffer delivered late still has
    // somewhere to go.
    auto queue = std::make_shared<BufferQueue>();
    std::unique_ptr<platform::LoopbackStream> stream = instance.open(
        dev, rate, channels, CHUNK, [queue](QByteArray buffer) { queue->push(std::move(buffer)); });
    bool received = false;
    std::exception_ptr failure;
    try {
        const BandTable bands = band_bins(rate);
        // Counted from the opening, so a stream that never delivers anything is given up after
        // STALL_REOPEN_S as well.
        double last = now_seconds();
        while (active.load() && !is_closing()) {
            if (!wait_unless_closing(POLL_S))
                break;
            // Empties the queue at each poll: after a backlog of three buffers, three sets of
            // levels are published in order and the newest remains.
            while (std::optional<QByteArray> buffer = queue->pop()) {
                publish(*buffer, channels, bands);
                received = true;
                last = now_seconds();
            }
            if (now_seconds() - last > STALL_REOPEN_S)
                throw platform::LoopbackError("环回流无数据，重开设备");
        }
    } catch (...) {
        // Kept rather than passed on at once, because the stream must be stopped and closed on
        // this path too.
        failure = std::current_exception();
    }
    try {
        stream->stop();
    } catch (...) {
    }
    if (received)
        ready = false;
    stream->close(); // a failure here fails the run
    if (failure)
        std::rethrow_exception(failure);
    return received;
}

} // namespace detail

SpectrumFeed::SpectrumFeed()
    : SpectrumFeed(SpectrumFeedOptions{platform::make_pulse_loopback_backend(), {}, {}}) {}

SpectrumFeed::SpectrumFeed(SpectrumFeedOptions options) {
    // Must be worked out before `options` is moved into the core below.
    const bool available = options.backend != nullptr && fft_usable();
    if (!options.report)
        options.report = write_stderr;
    _core = std::make_shared<detail::FeedCore>(available, std::move(options));
}

SpectrumFeed::~SpectrumFeed() {
    bool ended = false;
    {
        std::unique_lock guard(_core->lock);
        // Set under the lock, so the thread cannot test `closing`, miss the notification and then
        // sleep on. With no thread running, the wait below returns at once.
        _core->closing = true;
        _core->signal.notify_all();
        ended = _core->signal.wait_for(guard, std::chrono::milliseconds(EXIT_WAIT_MS),
                                       [this] { return !_core->thread_running.load(); });
    }
    if (!_thread.joinable())
        return;
    if (ended)
        _thread.join(); // it is past its last use of the feed
    else
        _thread.detach();
}

bool SpectrumFeed::available() const {
    return _core->available;
}

bool SpectrumFeed::ready() const {
    return _core->ready.load();
}

bool SpectrumFeed::active() const {
    return _core->active.load();
}

std::shared_ptr<const SpectrumLevels> SpectrumFeed::levels() const {
    return _core->levels.load();
}

void SpectrumFeed::activate(bool on) {
    detail::FeedCore& core = *_core;
    if (!core.available || on == core.active.load())
        return;
    core.active = on;
    if (on) {
        core.levels.store(zero_levels());
        core.ready = false;
    }
    {
        const std::lock_guard guard(core.lock);
        core.wake = true;
    }
    core.signal.notify_all();
    // Going on from here means that no thread was started yet, or that run() ended on an
    // unexpected failure.
    if (core.thread_running.load())
        return;
    if (_thread.joinable())
        _thread.join(); // it has ended: nothing to wait for
    try {
        // Set before the thread exists: set afterwards, it could overwrite the false of a run()
        // that had already ended.
        core.thread_running = true;
        // Captures the shared state and not `this`, since a detached thread may outlive the feed.
        _thread = std::thread([shared = _core] { shared->run(); });
        pthread_setname_np(_thread.native_handle(), "SpectrumFeed");
    } catch (const std::system_error& e) {
        core.thread_running = false;
        qCWarning(lc_spectrum) << "capture thread not started:" << e.what();
    }
}

void SpectrumFeed::publish(QByteArrayView raw, int channels, const BandTable& bands) {
    _core->publish(raw, channels, bands);
}

std::optional<platform::LoopbackDevice>
SpectrumFeed::loopback_device(platform::LoopbackInstance& instance) {
    try {
        if (auto dev = instance.default_loopback_device())
            return dev;
    } catch (const platform::LoopbackError&) {
        // fall through to the feed's own search
    }
    try {
        const QString output = instance.default_output_name();
        // Every name contains an empty string, so without this check the first loopback device
        // would be taken.
        if (output.isEmpty())
            return std::nullopt;
        // An output named "Speakers" matches a device named "Monitor of Speakers", but "speakers"
        // would not.
        for (const platform::LoopbackDevice& dev : instance.loopback_devices())
            if (dev.name.contains(output, Qt::CaseSensitive))
                return dev;
    } catch (const platform::LoopbackError&) {
    }
    return std::nullopt;
}

SpectrumFeed& spectrum_feed() {
    static SpectrumFeed feed;
    return feed;
}

} // namespace qorvel
