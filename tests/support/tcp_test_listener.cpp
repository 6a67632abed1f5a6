/*
 * Opens a loopback port that takes, refuses or ignores connections, as the mode asks. In each mode
 * the constructor binds a socket to a port the kernel picks. Only Hold starts a thread, which
 * accepts and drains connections until the destructor writes to an eventfd and joins it. The
 * counters are atomic because that thread updates them while the test reads them.
 */
#include "support/tcp_test_listener.h"

#include "support/posix_fd.h"

#include <QDebug>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qorvel::test {

namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// `port` is an output: binding to port 0 lets the kernel choose a free one, and getsockname()
// reads the choice back.
PosixFd bound_socket(quint16& port) {
    PosixFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr = loopback(0);
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("tcp listener: cannot bind on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

struct TcpTestListener::State {
    Mode mode;
    quint16 port = 0;
    PosixFd socket;
    PosixFd wake;
    std::vector<PosixFd> fillers; // Stall: our own connections that fill the backlog
    std::thread thread;
    std::atomic<int> accepted{0};
    std::atomic<qint64> received{0};

    void hold();
};

void TcpTestListener::State::hold() {
    std::vector<PosixFd> held;
    std::vector<pollfd> fds;
    while (true) {
        // Rebuilt each round: entry 0 is the wake-up, 1 the listening socket, and entry i from 2
        // on belongs to held[i - 2]. An interrupted poll() leaves every revents at 0, so that
        // round does nothing.
        fds.clear();
        fds.push_back({wake.get(), POLLIN, 0});
        fds.push_back({socket.get(), POLLIN, 0});
        for (const PosixFd& fd : held)
            fds.push_back({fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            // At most 4096 bytes per connection are taken in a round; poll() reports the rest at
            // once in the next. A result of 0 means the peer has closed.
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                received += n;
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                held[i - 2].reset();
        }
        // Removed only after the loop, as erasing inside it would shift held against fds. With
        // three connections and the second closed, held[1] is reset at i = 3 and two remain.
        std::erase_if(held, [](const PosixFd& fd) { return !fd.valid(); });
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                held.emplace_back(fd);
                ++accepted;
            }
        }
    }
}

TcpTestListener::TcpTestListener(Mode mode)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.mode = mode;
    s.socket = bound_socket(s.port);
    switch (mode) {
    case Mode::Refuse:
        // Bound but not listening: the port stays ours and every SYN is answered by a reset.
        break;
    case Mode::Stall: {
        if (::listen(s.socket.get(), 0) != 0)
            throw std::runtime_error("tcp listener: listen failed");
        // One completed connection fills a backlog of zero; from then on the kernel drops
        // every SYN, so a further connect neither succeeds nor fails until its time-out.
        const sockaddr_in addr = loopback(s.port);
        PosixFd first(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(first.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("tcp listener: cannot fill the backlog");
        s.fillers.push_back(std::move(first));
        break;
    }
    case Mode::Hold:
        if (::listen(s.socket.get(), 1024) != 0)
            throw std::runtime_error("tcp listener: listen failed");
        // The thread polls this descriptor, so it has to exist before the thread starts.
        s.wake.reset(::eventfd(0, EFD_CLOEXEC));
        s.thread = std::thread([&s] {
            // An exception leaving a thread's function would end the whole test process.
            try {
                s.hold();
            } catch (...) {
                qWarning() << "tcp test listener stopped";
            }
        });
        break;
    }
}

TcpTestListener::~TcpTestListener() {
    // Joined before state_ is freed, because the thread works on that State by reference. Refuse
    // and Stall have no thread to join.
    if (state_->thread.joinable()) {
        eventfd_write(state_->wake.get(), 1);
        state_->thread.join();
    }
}

quint16 TcpTestListener::port() const {
    return state_->port;
}

QString TcpTestListener::url(const QString& scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(state_->port);
}

int TcpTestListener::accepted() const {
    return state_->accepted;
}

qint64 TcpTestListener::bytes_received() const {
    return state_->received;
}

} // namespace qorvel::test
