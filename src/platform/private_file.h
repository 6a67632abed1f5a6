#pragma once
// Files that may hold secrets (an address can carry a user name and password) are kept readable
// by their owner only.

#include <QString>

namespace qorvel::platform {

// Makes `path` a regular file that only this user can read and write: its folder is created
// when missing (user-only), the file is created empty with mode 0600 when missing, and an
// existing regular file of this user with wider access is narrowed to 0600. Links are not
// followed and anything that is not a regular file is left alone. Returns whether the file is
// now user-only.
bool make_user_only_file(const QString& path);

} // namespace qorvel::platform
