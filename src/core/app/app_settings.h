#pragma once
// The player's few per-user settings: the network-folder address, the IPTV source, the stream
// probe options and the folder opened last. Every operation opens the store afresh, reads or
// writes a few keys and flushes after a write. Values read back are never trusted: missing,
// malformed or out-of-range values give their default or the nearest bound, and nothing here
// reports a failure to its caller.

#include "core/app/net_path.h"
#include "core/probe/probe_options.h"

#include <QLatin1StringView>
#include <QSettings>

#include <memory>

namespace qorvel {

inline constexpr char ORG_NAME[] = "QORVEL-PLAYER";
inline constexpr char APP_NAME[] = "Qorvel Player";

inline constexpr QLatin1StringView KEY_NET_DIR{"net_folder/address"};
inline constexpr QLatin1StringView KEY_IPTV{"iptv/source"};
inline constexpr QLatin1StringView KEY_PROBE_WORKERS{"iptv/probe_workers"};
inline constexpr QLatin1StringView KEY_PROBE_TIMEOUT{"iptv/probe_timeout"};
inline constexpr QLatin1StringView KEY_PROBE_SLOW{"iptv/probe_slow_kbps"};
inline constexpr QLatin1StringView KEY_PROBE_MERGE{"iptv/merge_duplicates"};
inline constexpr QLatin1StringView KEY_LAST_DIR{"last_dir"};

// A new store object for this user (QSettings, native format), owned by the caller. The file
// behind it is readable by this user only. A settings file that is a link (dotfile managers keep
// them) is read and written through: a save writes the new file beside the link's final target
// and renames it over that target, so the link stays a link. A settings file that is not a
// regular file of this user after links are followed (a FIFO would hang the read; a dangling
// link, a device, a folder, another user's file) is neither read nor written: the store is then
// one kept for this run only, starting from the defaults, and the refusal is logged once.
std::unique_ptr<QSettings> app_settings();

// A file-system path under `key` of `store` ("last_dir", a local IPTV list): written as text
// when its name is valid UTF-8, else as its bytes (a byte-array value), so that a name in a
// legacy code page comes back as the same file. Written without a sync.
void store_path(QSettings& store, QLatin1StringView key, const QString& path);
// The path under `key` as store_path wrote it (text or bytes), kept as by
// platform/file_names.h; the empty text when none.
QString stored_path(const QSettings& store, QLatin1StringView key);

// The saved address, stripped of white space; the empty text when none.
QString load_net_dir();
// Stores a non-empty text unchanged (callers normalise it first); the empty text removes it.
void save_net_dir(const QString& path);
void clear_net_dir();

QString load_iptv();
void save_iptv(const QString& source);
void clear_iptv();

// Each field clamped to its range; unreadable, zero and negative values give the default; a
// stored slow threshold of 300, 100 or 250 (defaults of earlier versions) counts as unset.
ProbeOptions load_probe_options();
// Writes the four options clamped the same way (no legacy check).
void save_probe_options(const ProbeOptions& options);

namespace detail {
// Where this user's settings file is (the native store of ORG_NAME and APP_NAME).
QString settings_file_path();
// Why the settings file at `path` is not used (platform::private_file_refusal: not a regular
// file of this user once links are followed), or the empty text when it may be used (also when
// it does not exist yet).
QString settings_file_refusal(const QString& path);
} // namespace detail

} // namespace qorvel
