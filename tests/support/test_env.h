#pragma once
// Where the tests find the source tree and their cache of generated fixtures.

#include <QString>

namespace qorvel::test {

// The project's source folder (for files shipped with the sources).
QString source_dir();
// A folder in the build tree where generated media fixtures are kept between runs.
QString fixture_cache_dir();

} // namespace qorvel::test
