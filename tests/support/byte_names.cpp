/*
 * Works on files through POSIX calls with raw byte paths, so a name that is not UTF-8 reaches the
 * file system unchanged. The writing helpers report failure as false and the reading one as an
 * empty array. Copying builds on the writer, and only its source is opened through QFile.
 */
#include "support/byte_names.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qorvel::test {

QList<ByteName> byte_names() {
    return {
        {"valid UTF-8", QByteArray("电影 2024")},
        {"GBK", QByteArray("film\xb5\xe7\xd3\xb0")},
        {"lone 0xFF", QByteArray("bad\xff")},
        {"ends in an incomplete sequence", QByteArray("clip\xe7\x94")},
        {"encoded surrogate ED B2 80", QByteArray("x\xed\xb2\x80y")},
    };
}

bool make_folder(const QByteArray& path) {
    // Starting at 1 skips the root slash: for /a/b/c this makes /a and /a/b. A failure here is
    // ignored, since the last mkdir would then fail too.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // EEXIST is also given for a plain file of that name, hence the check.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_bytes(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // A single write may take fewer bytes than it was offered.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    return ::close(fd) == 0;
}

bool copy_file(const QString& from, const QByteArray& to) {
    QFile in(from);
    return in.open(QIODevice::ReadOnly) && write_bytes(to, in.readAll());
}

QByteArray read_bytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

} // namespace qorvel::test
