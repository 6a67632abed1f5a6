#pragma once
// The spectrum meter's feed: while switched on, a background thread "SpectrumFeed" captures the
// system's audio output through the loopback device of the default output and publishes 36 band
// levels per captured buffer. Capture is best effort: a run that fails (no device, no buffer for
// 3 s, a library failure, a buffer that cannot be analysed) writes one line to standard error
// and the next run follows after a pause that doubles from 0.5 s up to 10 s.
//
// activate() and the readers run on the GUI thread; levels are published by swapping a shared
// pointer to an immutable array, so a reader may keep the array it took.

#include "core/spectrum_levels.h"
#include "platform/loopback_backend.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qorvel {

inline constexpr double POLL_S = 0.05;
inline constexpr double STALL_REOPEN_S = 3.0;
inline constexpr double RETRY_MIN_S = 0.5;
inline constexpr double RETRY_MAX_S = 10.0;

// The first part of the standard-error line of a failed capture run.
inline constexpr char SPECTRUM_FAILURE_PREFIX[] = "[spectrum] 环回采集会话结束：";

struct SpectrumFeedOptions {
    // The capture library; none makes the feed unavailable.
    std::shared_ptr<platform::LoopbackBackend> backend;
    // Receives the line of every failed run; default: the line to standard error.
    std::function<void(const QString& line)> report;
    // The pause between runs; default: a sleep that only the feed's destruction cuts short.
    std::function<void(double seconds)> pause;
};

class SpectrumFeed {
public:
    // The feed over the system's PulseAudio server.
    SpectrumFeed();
    explicit SpectrumFeed(SpectrumFeedOptions options);
    // Stops the capture thread and waits for it (at most one poll and a stream close).
    ~SpectrumFeed();
    SpectrumFeed(const SpectrumFeed&) = delete;
    SpectrumFeed& operator=(const SpectrumFeed&) = delete;

    // Whether capture can work at all; fixed when the feed is made.
    bool available() const { return _available; }
    // The published levels come from the capture run in progress.
    bool ready() const { return _ready.load(); }
    bool active() const { return _active.load(); }
    // Switches capture on or off; returns at once. Switching on clears the levels and `ready`.
    void activate(bool on);
    // The published array itself (never changed once published): BANDS values in 0..1.
    std::shared_ptr<const SpectrumLevels> levels() const { return _levels.load(); }

    // Analyses one buffer and publishes its levels, then sets `ready`. Throws SpectrumError
    // without publishing when the buffer cannot be analysed.
    void publish(QByteArrayView raw, int channels, const BandTable& bands);

    // The loopback device a run captures from: the library's own choice of the default output's
    // loopback device, else the first loopback device whose name contains the default output's
    // name (exact characters); none when neither gives one.
    static std::optional<platform::LoopbackDevice>
    loopback_device(platform::LoopbackInstance& instance);

private:
    void run();
    void session();
    bool stream_loop(platform::LoopbackInstance& instance, const platform::LoopbackDevice& dev,
                     int rate, int channels);
    // Waits `seconds` unless the feed is being destroyed; false when it is.
    bool wait_unless_closing(double seconds);
    bool closing() const { return _closing.load(); }

    const bool _available;
    SpectrumFeedOptions _options;
    std::atomic<bool> _ready{false};
    std::atomic<bool> _active{false};
    std::atomic<std::shared_ptr<const SpectrumLevels>> _levels;
    double _retry_delay = RETRY_MIN_S; // capture thread only

    std::mutex _lock; // guards _wake and the waits
    std::condition_variable _signal;
    bool _wake = false;
    std::atomic<bool> _closing{false};
    std::atomic<bool> _thread_running{false};
    std::thread _thread;
};

// The process-wide feed over the system's PulseAudio server, made on first use.
SpectrumFeed& spectrum_feed();

} // namespace qorvel
