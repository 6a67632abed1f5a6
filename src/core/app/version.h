#pragma once
// The program's version: the text of "version.txt" beside the executable, read on every call.

#include <QString>

namespace qorvel {

// The version shown when the file is missing, empty, unreadable or not UTF-8.
inline constexpr auto FALLBACK_VERSION = "0.0.0";

// The version text of "version.txt" beside the running executable, or FALLBACK_VERSION.
QString app_version();

// The version text of the file at `path`: its UTF-8 content without a leading byte-order mark
// and without white space at either end; FALLBACK_VERSION when the file cannot be read, is not
// valid UTF-8 or holds nothing but white space.
QString read_version_file(const QString& path);

namespace detail {
// Full path of "version.txt" in the folder of the running executable.
QString version_file();
} // namespace detail

} // namespace qorvel
