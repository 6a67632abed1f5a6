#pragma once
// Per-user folders that the player writes to outside its settings store.

#include <QString>

namespace qorvel::platform {

// A temporary folder that only this user can write to: the session's runtime folder
// (XDG_RUNTIME_DIR) when it is set, else the folder "qorvel-<uid>" of this user under the system
// temporary folder, created with user-only access. Either one is used only when it is a real
// folder (not a link) that belongs to this user and is closed to others; otherwise the result is
// empty, since another user could have planted it, and whatever needs the folder goes without.
QString user_temp_dir();

} // namespace qorvel::platform
