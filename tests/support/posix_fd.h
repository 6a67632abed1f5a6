/*
 * Holds a descriptor that can be moved but not copied: a move leaves -1 behind, and reset() is the
 * one place that closes.
 */
#pragma once
// An owned POSIX file descriptor, closed when its owner goes.

#include <unistd.h>
#include <utility>

namespace qorvel::test {

class PosixFd {
public:
    PosixFd() = default;
    explicit PosixFd(int fd)
        : fd_(fd) {}
    PosixFd(PosixFd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    PosixFd& operator=(PosixFd&& other) noexcept {
        // On self-move the exchange empties fd_ first, so reset() closes nothing and restores the
        // number.
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    PosixFd(const PosixFd&) = delete;
    PosixFd& operator=(const PosixFd&) = delete;
    ~PosixFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace qorvel::test
