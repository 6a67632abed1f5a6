#pragma once
// The spectrum meter's feed: while switched on, a background thread "SpectrumFeed" captures the
// system's audio output through the loopback device of the default output and publishes 36 band
// levels per captured buffer. Capture is best effort: a run that fails (no device, no buffer for
// 3 s, a library failure, a buffer that cannot be analysed) writes one line to standard error
// and the next run follows after a pause that doubles from 0.5 s up to 10 s.
//
// activate() and the readers run on the GUI thread; levels are published by swapping a shared
// pointer to an immutable array, so a reader may keep the array it took.

#include "core/playback/spectrum_levels.h"
#include "platform/loopback_backend.h"

#include <QString>

#include <functional>
#include <memory>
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

namespace detail {
struct FeedCore;
} // namespace detail

class SpectrumFeed {
public:
    // How long the feed's destruction waits for the capture thread to end: one poll and a stream
    // close, with room to spare.
    static constexpr int EXIT_WAIT_MS = 300;

    // The feed over the system's PulseAudio server.
    SpectrumFeed();
    explicit SpectrumFeed(SpectrumFeedOptions options);
    // Asks the capture thread to end and waits for it at most EXIT_WAIT_MS. A thread that is
    // held inside the audio library longer (a server that stopped answering keeps a connection
    // attempt waiting for half a minute) is left to end on its own: it shares the feed's state,
    // so nothing it touches goes away under it, and the process never waits for it.
    ~SpectrumFeed();
    SpectrumFeed(const SpectrumFeed&) = delete;
    SpectrumFeed& operator=(const SpectrumFeed&) = delete;

    // Whether capture can work at all; fixed when the feed is made.
    bool available() const;
    // The published levels come from the capture run in progress.
    bool ready() const;
    bool active() const;
    // Switches capture on or off; returns at once. Switching on clears the levels and `ready`.
    void activate(bool on);
    // The published array itself (never changed once published): BANDS values in 0..1.
    std::shared_ptr<const SpectrumLevels> levels() const;

    // Analyses one buffer and publishes its levels, then sets `ready`. Throws SpectrumError
    // without publishing when the buffer cannot be analysed.
    void publish(QByteArrayView raw, int channels, const BandTable& bands);

    // The loopback device a run captures from: the library's own choice of the default output's
    // loopback device, else the first loopback device whose name contains the default output's
    // name (exact characters); none when neither gives one.
    static std::optional<platform::LoopbackDevice>
    loopback_device(platform::LoopbackInstance& instance);

private:
    // Everything the capture thread uses; the thread holds a share of it.
    std::shared_ptr<detail::FeedCore> _core;
    std::thread _thread;
};

// The process-wide feed over the system's PulseAudio server, made on first use.
SpectrumFeed& spectrum_feed();

} // namespace qorvel
