#pragma once
// Where the tests find the source tree and their cache of generated fixtures.

#include <QByteArray>
#include <QDir>
#include <QString>

namespace qorvel::test {

// The project's source folder (for files shipped with the sources).
QString source_dir();
// A folder in the build tree where generated media fixtures are kept between runs.
QString fixture_cache_dir();
// Writes `bytes` to `name` in `dir` and returns the file's path, or "" when it cannot be written.
QString write_file(const QDir& dir, const QString& name, const QByteArray& bytes);

} // namespace qorvel::test
