#pragma once
// Where the running program's own files are.

#include <QString>

namespace qorvel::platform {

// The folder that holds the running executable (links resolved); usable before the application
// object exists. The empty text when the system cannot tell.
QString executable_dir();

} // namespace qorvel::platform
