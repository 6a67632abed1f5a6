#pragma once
// The last probed IPTV result, kept in process memory for one source. GUI thread only: the cache
// has no lock, and task results reach it through the window's handlers of queued signals.

#include "core/media_entry.h"
#include "core/probe/iptv_load_stats.h"

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

struct ProbeCache {
    QList<MediaEntry> entries; // the kept channels, in delivery order
    IptvLoadStats stats;
};

// The record cached for `source` (compared exactly after stripping white space at both ends), or
// none. The returned list is the caller's own: changing it never reaches the cache.
std::optional<ProbeCache> load_probe_cache(const QString& source);

// Replaces the slot with `entries` for `source` (stored stripped) and `stats` (a default record
// when none is given). An empty or blank source or an empty list is refused: false, and the slot
// keeps what it held.
bool save_probe_cache(const QString& source, const QList<MediaEntry>& entries,
                      const std::optional<IptvLoadStats>& stats = std::nullopt);

// Empties the slot; harmless when it is empty.
void clear_probe_cache();

} // namespace qorvel
