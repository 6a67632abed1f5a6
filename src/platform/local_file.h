#pragma once
// Reading local files that come from outside (lists, subtitles, media scanned by the player):
// opened without blocking, so that a FIFO or a device swapped in for a file cannot hold the
// reader, checked to be a regular file on the opened descriptor, and read with a size bound.

#include <QByteArray>
#include <QString>

#include <utility>

namespace qorvel::platform {

// An owned file descriptor, closed when its owner goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : _fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : _fd(std::exchange(other._fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // Hands the descriptor over to the caller.
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd = -1;
};

struct OpenedFile {
    enum class Status {
        Ok,
        NotRegular, // missing, or not a regular file (a folder, FIFO, device, socket)
        Failed,     // the system refused to open or examine it; `error` holds errno
    };
    Status status = Status::Failed;
    int error = 0;
    FileDescriptor fd;  // open for reading when Ok
    qint64 size = 0;    // its size when it was opened
    quint64 device = 0; // its identity, to tell whether a path still names it
    quint64 inode = 0;
};

// Opens `path` (a name kept as by file_names.h; links followed) for reading.
OpenedFile open_regular_file(const QString& path);

struct FileRead {
    enum class Status {
        Ok,
        NotRegular, // as OpenedFile::Status::NotRegular
        TooLarge,   // more than the bound, refused (OverLimit::Refuse)
        Failed,     // open or read failed; `error` holds errno
    };
    Status status = Status::Failed;
    int error = 0;
    QByteArray bytes;
};

enum class OverLimit {
    Cut,    // the first max_bytes bytes are the result
    Refuse, // a longer file is refused as TooLarge, and nothing past the bound is read
};

// Reads the whole regular file at `path`, at most `max_bytes` bytes.
FileRead read_regular_file(const QString& path, qint64 max_bytes, OverLimit over_limit);

} // namespace qorvel::platform
