#pragma once
// Per-user folders that the player writes to outside its settings store.

#include <QString>

namespace qorvel::platform {

// A temporary folder that only this user can write to: the session's runtime folder when one is
// set, else a folder of this user's own under the system temporary folder, created with
// user-only access. A folder that is a link, belongs to someone else or is open to others is
// refused (empty result), since another user could have planted it.
QString user_temp_dir();

} // namespace qorvel::platform
