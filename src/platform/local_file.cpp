/*
 * Opens a path, checks on the resulting descriptor that it is a regular file, and reads it into
 * memory within a bound. read_regular_file builds on open_regular_file and carries its status and
 * errno over. FileDescriptor owns the descriptor throughout, so early returns close it without
 * further code.
 */
#include "platform/local_file.h"

#include "platform/file_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qorvel::platform {

// The descriptor held so far is closed before the new one is taken; the self check keeps an object
// from closing its own.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (_fd >= 0)
        ::close(_fd);
}

OpenedFile open_regular_file(const QString& path) {
    OpenedFile opened;
    if (path.isEmpty()) {
        opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    FileDescriptor fd(
        ::open(name_to_bytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        opened.error = errno;
        opened.status = errno == ENOENT || errno == ENOTDIR ? OpenedFile::Status::NotRegular
                                                            : OpenedFile::Status::Failed;
        return opened;
    }
    struct stat st {};
    // Examines the open descriptor and not the path, so the file checked is the one that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.status = OpenedFile::Status::NotRegular;
        return opened;
    }
    opened.status = OpenedFile::Status::Ok;
    opened.fd = std::move(fd);
    opened.size = std::max<qint64>(st.st_size, 0);
    opened.device = st.st_dev;
    opened.inode = st.st_ino;
    return opened;
}

FileRead read_regular_file(const QString& path, qint64 max_bytes, OverLimit over_limit) {
    FileRead result;
    OpenedFile opened = open_regular_file(path);
    if (opened.status != OpenedFile::Status::Ok) {
        result.status = opened.status == OpenedFile::Status::NotRegular
                            ? FileRead::Status::NotRegular
                            : FileRead::Status::Failed;
        result.error = opened.error;
        return result;
    }
    const bool refuse = over_limit == OverLimit::Refuse;
    if (refuse && opened.size > max_bytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    // One byte past the bound tells a file that grew since it was opened.
    const qint64 limit = refuse ? max_bytes + 1 : max_bytes;
    QByteArray raw;
    // The spare byte lets end of file show without growing the buffer: a 100-byte file gets 101
    // bytes, the first read fills 100 and the next returns 0. A file reporting size 0 starts with
    // 1 byte and grows to 4096 if the limit allows.
    raw.resize(std::min(limit, opened.size + 1));
    qint64 filled = 0;
    for (;;) {
        if (filled == raw.size()) {
            if (raw.size() >= limit)
                break;
            raw.resize(std::min(limit, std::max<qint64>(raw.size() * 2, 4096)));
        }
        const ssize_t got = ::read(opened.fd.get(), raw.data() + filled, raw.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The status is still Failed here, and the bytes read so far are not handed out.
            result.error = errno;
            return result;
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (refuse && filled > max_bytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    raw.truncate(filled);
    result.status = FileRead::Status::Ok;
    result.bytes = std::move(raw);
    return result;
}

} // namespace qorvel::platform
