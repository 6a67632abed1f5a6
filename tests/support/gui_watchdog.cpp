/*
 * Ends the process when the event loop of the GUI thread falls silent. A timer there stores the
 * time every 100 ms, and a second thread compares it with the limit at the same pace. The time is
 * atomic, while the step's name and the stop flag are shared under _lock.
 */
#include "support/gui_watchdog.h"

#include "support/monitor_capture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qorvel::test {

namespace {

constexpr int BEAT_MS = 100;

} // namespace

GuiWatchdog::GuiWatchdog(int limit_ms)
    : _limit_ms(limit_ms)
    , _last_beat_ms(steady_ms()) {
    QObject::connect(&_beat, &QTimer::timeout, [this] { _last_beat_ms = steady_ms(); });
    _beat.start(BEAT_MS);
    // Started last, once the members that the thread reads are set.
    _thread = std::thread([this] {
        try {
            watch();
        } catch (...) {
            std::fprintf(stderr, "GUI watchdog stopped\n");
        }
    });
}

GuiWatchdog::~GuiWatchdog() {
    {
        const std::lock_guard guard(_lock);
        _stop = true;
    }
    _wake.notify_all();
    _thread.join();
}

void GuiWatchdog::set_step(const QString& step) {
    const std::lock_guard guard(_lock);
    _step = step;
}

void GuiWatchdog::watch() {
    std::unique_lock guard(_lock);
    while (!_wake.wait_for(guard, std::chrono::milliseconds(BEAT_MS), [this] { return _stop; })) {
        const qint64 silent = steady_ms() - _last_beat_ms;
        if (silent < _limit_ms)
            continue;
        // wait_for holds the lock again on return, so reading _step here is in order.
        std::fprintf(stderr, "FAIL! the GUI thread has been blocked for %lld ms in: %s\n",
                     static_cast<long long>(silent), qPrintable(_step));
        std::fflush(stderr);
        std::abort();
    }
}

} // namespace qorvel::test
