#pragma once
// Where a downloaded installer is kept and what its file is called on this platform.

#include <QString>

namespace qorvel::platform {

// The file suffix (with its dot) that an installer downloaded from `url` gets. On Windows
// ".exe"; elsewhere the suffix of the address's own file name when it is made of ASCII letters
// and digits only (at most 16), else none.
QString installer_suffix(const QString& url);

// The folder `name` directly inside `parent`, made with user-only access when missing. A folder
// that is a link, not a folder, or belongs to another user is refused: the result is then empty
// and `reason` (when given) says why.
QString private_subdir(const QString& parent, const QString& name, QString* reason = nullptr);

} // namespace qorvel::platform
