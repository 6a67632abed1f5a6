#pragma once
// The player's few per-user settings: the network-folder address, the IPTV source, the stream
// probe options and the folder opened last. Every operation opens the store afresh, reads or
// writes a few keys and flushes after a write. Values read back are never trusted: missing,
// malformed or out-of-range values give their default or the nearest bound, and nothing here
// reports a failure to its caller.

#include "core/net_path.h"
#include "core/probe_options.h"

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
// behind it is readable by this user only.
std::unique_ptr<QSettings> app_settings();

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

} // namespace qorvel
