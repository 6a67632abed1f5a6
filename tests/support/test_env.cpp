/*
 * Turns paths fixed at build time into folders for the tests and writes small files.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>

namespace qorvel::test {

QString source_dir() {
    return QStringLiteral(QORVEL_SOURCE_DIR);
}

QString fixture_cache_dir() {
    const QString dir = QStringLiteral(QORVEL_FIXTURE_CACHE);
    QDir().mkpath(dir);
    return dir;
}

QString write_file(const QDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write fails like a failed open; an existing file is emptied first.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace qorvel::test
