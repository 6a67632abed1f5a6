#pragma once
// Network-folder addresses typed in the settings: a shared folder of the local network (a UNC
// path with either kind of slash, "smb://" or "file://" addresses, a bare host and share, a
// drive path, or the absolute path of a mounted share) or a web folder. Pure text functions:
// nothing is looked up on disk or on the network, and nothing fails.

#include <QString>
#include <QStringView>

namespace qorvel {

// The canonical form of a typed address: the empty text for blank input; a web address (any text
// with an http or https scheme, or one that starts with "//") in the form of normalize_http_url,
// so "http:/host/x" without its "//" gives the empty text; an absolute POSIX path unchanged;
// otherwise a drive path ("C:\Media") or a path that starts with two backslashes
// ("\\nas\share\movies").
QString normalize_net_path(QStringView text);

// Whether a normalised address can be saved as the network folder: an http(s) address with a
// host, a share path "\\host\share...", a drive path "C:\..." or an absolute POSIX path.
bool is_valid_net_path(QStringView path);

namespace detail {
// The local-share form of a typed address that is not a web address.
QString normalize_local_path(QStringView text);
} // namespace detail

} // namespace qorvel
