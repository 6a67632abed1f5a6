/*
 * Resolves the Linux link /proc/self/exe to the program's real path and returns its folder.
 */
#include "platform/executable.h"

#include <QFileInfo>

namespace qorvel::platform {

QString executable_dir() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

} // namespace qorvel::platform
