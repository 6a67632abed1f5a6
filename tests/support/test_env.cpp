#include "support/test_env.h"

#include <QDir>

namespace qorvel::test {

QString source_dir() {
    return QStringLiteral(QORVEL_SOURCE_DIR);
}

QString fixture_cache_dir() {
    const QString dir = QStringLiteral(QORVEL_FIXTURE_CACHE);
    QDir().mkpath(dir);
    return dir;
}

} // namespace qorvel::test
