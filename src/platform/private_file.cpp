#include "platform/private_file.h"

#include "platform/file_names.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qorvel::platform {

namespace {

// Creates the missing folders of `dir` with user-only access.
bool make_private_dirs(const QString& dir) {
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !make_private_dirs(parent))
        return false;
    return ::mkdir(name_to_bytes(dir).constData(), 0700) == 0 || errno == EEXIST;
}

bool is_link(const QByteArray& native) {
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

QString private_file_refusal(const QString& path) {
    const QByteArray native = name_to_bytes(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return {}; // missing: it is made when written
    if (!S_ISLNK(st.st_mode))
        return S_ISREG(st.st_mode) ? QString() : QStringLiteral("is not a regular file");
    // A link (dotfile managers keep them) is as good as the file it finally leads to.
    if (::stat(native.constData(), &st) != 0)
        return errno == ELOOP ? QStringLiteral("is a loop of links")
                              : QStringLiteral("is a dangling link");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("is a link to something that is not a regular file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("is a link to a file of another user");
    return {};
}

bool make_user_only_file(const QString& path) {
    if (path.isEmpty() || !make_private_dirs(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray native = name_to_bytes(path);
    // A link's target is opened where it lies and never created; anything else is created when
    // missing, and a link swapped in meanwhile is not followed.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (is_link(native) ? 0 : O_CREAT | O_NOFOLLOW);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

FileDescriptor open_private_append(const QString& path, qint64* size) {
    if (path.isEmpty())
        return {};
    // O_NOFOLLOW refuses a link at the name; O_NONBLOCK keeps a FIFO from holding the caller
    // (without a reader the open fails, with one the check below refuses it).
    FileDescriptor fd(::open(
        name_to_bytes(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd.valid())
        return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    if (size)
        *size = st.st_size;
    return fd;
}

} // namespace qorvel::platform
