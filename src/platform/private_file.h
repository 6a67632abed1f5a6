#pragma once
// Files that may hold secrets (an address can carry a user name and password) are kept readable
// by their owner only.

#include "platform/local_file.h"

#include <QString>

namespace qorvel::platform {

// Why `path` may not hold this user's private data, or the empty text when it may: a missing
// path (it can be created), a regular file, or a link (or chain of links) whose final target is
// a regular file of this user. Refused are a dangling link or a loop of links, a link to a FIFO,
// device, socket, folder or to another user's file, and a FIFO, device, socket or folder itself.
// The reason is a short English phrase for the log ("is a dangling link").
QString private_file_refusal(const QString& path);

// Makes `path` a regular file that only this user can read and write: its folder is created
// when missing (user-only), the file is created empty with mode 0600 when missing, and an
// existing regular file of this user with wider access is narrowed to 0600. A link is followed
// to its final target, which is narrowed the same way but never created (a dangling link stays
// dangling); anything that is not a regular file is left alone. Returns whether the file is now
// user-only.
bool make_user_only_file(const QString& path);

// Opens `path` for appending, without blocking: a missing file is created with mode 0600 (its
// folder must exist). Refused, with an invalid descriptor, are a link (never followed), a FIFO,
// device, socket or folder, and a file of another user. `size` receives the file's size.
FileDescriptor open_private_append(const QString& path, qint64* size = nullptr);

} // namespace qorvel::platform
