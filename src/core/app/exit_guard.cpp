#include "core/app/exit_guard.h"

#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qorvel {

ExitGuard::ExitGuard(QObject* window, std::chrono::milliseconds limit)
    : _window(window)
    , _limit(limit) {
    window->installEventFilter(this);
}

bool ExitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Close)
        arm();
    return false;
}

void ExitGuard::arm() {
    if (_armed)
        return;
    _armed = true;
    // A deadline, not a hand-shake: the thread is never joined, and a process that ends in time
    // takes it along.
    try {
        std::thread([limit = _limit] {
            try {
                std::this_thread::sleep_for(limit);
                std::fputs("Qorvel Player: shutting down took too long; the process ends now\n",
                           stderr);
                std::fflush(stderr);
            } catch (...) {
            }
            std::_Exit(0);
        }).detach();
    } catch (...) {
        // Without a thread the shut-down is merely unbounded, as it would be without the guard.
    }
}

} // namespace qorvel
