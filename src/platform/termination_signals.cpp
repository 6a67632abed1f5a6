#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qorvel::platform {

namespace {

// The pipe the handler writes the signal's number into; its read end wakes the event loop. A
// handler may only make async-signal-safe calls: write() is one.
int pipe_ends[2] = {-1, -1};

constexpr int SIGNALS[] = {SIGTERM, SIGINT};

extern "C" void on_termination_signal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(pipe_ends[1], &byte, 1); // a full pipe already holds a request
    errno = saved;
}

void close_pipe() {
    for (int& fd : pipe_ends) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

TerminationWatch::TerminationWatch(QObject* parent)
    : QObject(parent) {
    if (pipe_ends[0] >= 0 || ::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : SIGNALS) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            for (const int taken : SIGNALS)
                ::signal(taken, SIG_DFL);
            close_pipe();
            return;
        }
    }
    _notifier = new QSocketNotifier(pipe_ends[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationWatch::_on_readable);
}

TerminationWatch::~TerminationWatch() {
    if (!_notifier)
        return;
    for (const int signal : SIGNALS)
        ::signal(signal, SIG_DFL);
    delete _notifier;
    close_pipe();
}

void TerminationWatch::_on_readable() {
    unsigned char byte = 0;
    while (::read(pipe_ends[0], &byte, 1) == 1)
        Q_EMIT requested(byte);
}

} // namespace qorvel::platform
