#include "platform/user_dirs.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

namespace qorvel::platform {

namespace {

// True when `path` is a real folder (not a link) owned by this user and closed to others.
bool is_private_dir(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString user_temp_dir() {
    // The session's runtime folder as the session set it. Qt's own stand-in for a missing one
    // is a name under the shared temporary folder that it may create itself; ours below is
    // checked the same way as the session's.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && is_private_dir(runtime))
        return QDir::cleanPath(runtime);

    const QString dir = QDir::tempPath() + QStringLiteral("/qorvel-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return is_private_dir(dir) ? dir : QString();
}

} // namespace qorvel::platform
