/*
 * Captures loopback audio on a background thread and publishes band levels that readers can take
 * at any time. activate() sets a flag and wakes run(), which calls session() again and again while
 * capture stays on. session() opens a device and hands it to stream_loop(), which drains a queue
 * filled by the library's callback and gives each buffer to publish(). Failures travel as
 * exceptions up to session(), which reports them, and run() pauses before the next try. The flags
 * are atomics, but _wake changes only under _lock because a condition variable waits on it.
 */
#include "core/spectrum_feed.h"

#include <QLoggingCategory>

#include <chrono>
#include <cstdio>
#include <deque>
#include <pthread.h>

Q_LOGGING_CATEGORY(lc_spectrum, "qorvel.spectrum")

namespace qorvel {

namespace {

std::shared_ptr<const SpectrumLevels> zero_levels() {
    return std::make_shared<const SpectrumLevels>();
}

// The steady clock does not follow wall-clock changes, so stream_loop() can subtract two readings
// to detect a stall.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void write_stderr(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Buffers from the library's thread to the capture thread, oldest first, no size limit.
class BufferQueue {
public:
    void push(QByteArray buffer) {
        const std::lock_guard guard(_lock);
        _buffers.push_back(std::move(buffer));
    }
    std::optional<QByteArray> pop() {
        const std::lock_guard guard(_lock);
        // An empty queue answers at once instead of blocking, which is what ends the drain loop in
        // stream_loop().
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
    // Initialised once by a trial analysis of a silent buffer; an exception of any kind counts as
    // not usable, and later calls reuse the answer.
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

SpectrumFeed::SpectrumFeed()
    : SpectrumFeed(SpectrumFeedOptions{platform::make_pulse_loopback_backend(), {}, {}}) {}

// _available is declared before _options, so it tests options.backend before the move empties the
// struct.
SpectrumFeed::SpectrumFeed(SpectrumFeedOptions options)
    : _available(options.backend != nullptr && fft_usable())
    , _options(std::move(options))
    , _levels(zero_levels()) {
    if (!_options.report)
        _options.report = write_stderr;
}

SpectrumFeed::~SpectrumFeed() {
    {
        // Setting _closing under the lock keeps the thread from testing its wait condition,
        // missing the notification and then going to sleep.
        const std::lock_guard guard(_lock);
        _closing = true;
    }
    _signal.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void SpectrumFeed::activate(bool on) {
    if (!_available || on == _active.load())
        return;
    _active = on;
    if (on) {
        _levels.store(zero_levels());
        _ready = false;
    }
    {
        const std::lock_guard guard(_lock);
        // Stays set until run() consumes it, so a switch made during a session is not lost. After
        // switching off, the woken thread finds _active false and simply waits again.
        _wake = true;
    }
    _signal.notify_all();
    if (_thread_running.load())
        return;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (_thread.joinable())
        _thread.join(); // it has ended: nothing to wait for
    try {
        // Set before the thread starts, so it cannot overwrite the false that run() stores when it
        // ends.
        _thread_running = true;
        _thread = std::thread([this] { run(); });
        pthread_setname_np(_thread.native_handle(), "SpectrumFeed");
    } catch (const std::system_error& e) {
        _thread_running = false;
        qCWarning(lc_spectrum) << "capture thread not started:" << e.what();
    }
}

void SpectrumFeed::publish(QByteArrayView raw, int channels, const BandTable& bands) {
    _levels.store(std::make_shared<const SpectrumLevels>(compute_levels(raw, channels, bands)));
    _ready = true;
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
        // Every name contains the empty string, so without this test the first loopback device
        // would match.
        if (output.isEmpty())
            return std::nullopt;
        for (const platform::LoopbackDevice& dev : instance.loopback_devices())
            if (dev.name.contains(output, Qt::CaseSensitive))
                return dev;
    } catch (const platform::LoopbackError&) {
    }
    return std::nullopt;
}

bool SpectrumFeed::wait_unless_closing(double seconds) {
    std::unique_lock guard(_lock);
    // A notification from activate() does not shorten this wait, because the predicate looks only
    // at _closing. On timeout wait_for returns the predicate's value.
    return !_signal.wait_for(guard, std::chrono::duration<double>(seconds),
                             [this] { return _closing.load(); });
}

void SpectrumFeed::run() {
    try {
        while (true) {
            {
                std::unique_lock guard(_lock);
                _signal.wait(guard, [this] { return _wake || _closing.load(); });
                if (_closing)
                    break;
                _wake = false;
            }
            while (_active.load() && !closing()) {
                session();
                // Tested before the pause, so switching off during a session does not cost a retry
                // delay.
                if (!_active.load() || closing())
                    break;
                if (_options.pause)
                    _options.pause(_retry_delay);
                else if (!wait_unless_closing(_retry_delay))
                    break;
                // Successive pauses are 0.5, 1, 2, 4 and 8 s; the next doubling gives 16, which is
                // capped to 10.
                _retry_delay = std::min(RETRY_MAX_S, 2.0 * _retry_delay);
            }
            _retry_delay = RETRY_MIN_S;
        }
    } catch (...) {
        qCWarning(lc_spectrum) << "capture thread ended by an unexpected failure";
    }
    _thread_running = false;
}

void SpectrumFeed::session() {
    bool received = false;
    // Stays null on success. An exception with an empty message gives an empty but non-null
    // string, so it is still reported.
    QString failure;
    try {
        const std::unique_ptr<platform::LoopbackInstance> instance =
            _options.backend->make_instance();
        const std::optional<platform::LoopbackDevice> dev = loopback_device(*instance);
        if (!dev)
            throw platform::LoopbackError("未找到可用的 WASAPI 环回设备");
        const int rate = static_cast<int>(dev->default_sample_rate);
        const int channels = std::max(1, dev->max_input_channels);
        received = stream_loop(*instance, *dev, rate, channels);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // The instance is gone by now; then the line.
    if (!failure.isNull()) {
        // An exception from the callback is dropped, since in run() it would end the capture
        // thread.
        try {
            _options.report(QString::fromUtf8(SPECTRUM_FAILURE_PREFIX) + failure);
        } catch (...) {
        }
    }
    if (received) {
        _retry_delay = RETRY_MIN_S;
        _ready = false;
    }
}

bool SpectrumFeed::stream_loop(platform::LoopbackInstance& instance,
                               const platform::LoopbackDevice& dev, int rate, int channels) {
    // The callback holds its own reference, so a buffer that arrives late still has a queue to go
    // to.
    auto queue = std::make_shared<BufferQueue>();
    std::unique_ptr<platform::LoopbackStream> stream = instance.open(
        dev, rate, channels, CHUNK, [queue](QByteArray buffer) { queue->push(std::move(buffer)); });
    bool received = false;
    // Kept aside so that the stream is stopped and closed before the failure is rethrown.
    std::exception_ptr failure;
    try {
        const BandTable bands = band_bins(rate);
        // Counting starts when the stream opens, so a device that never delivers a buffer also
        // counts as stalled.
        double last = now_seconds();
        while (_active.load() && !closing()) {
            if (!wait_unless_closing(POLL_S))
                break;
            while (std::optional<QByteArray> buffer = queue->pop()) {
                publish(*buffer, channels, bands);
                received = true;
                last = now_seconds();
            }
            if (now_seconds() - last > STALL_REOPEN_S)
                throw platform::LoopbackError("环回流无数据，重开设备");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        stream->stop();
    } catch (...) {
    }
    if (received)
        _ready = false;
    stream->close(); // a failure here fails the run
    if (failure)
        std::rethrow_exception(failure);
    return received;
}

SpectrumFeed& spectrum_feed() {
    static SpectrumFeed feed;
    return feed;
}

} // namespace qorvel
