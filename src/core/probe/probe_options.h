#pragma once
// The options of one IPTV probing run, their defaults and ranges, and the prober's result.

#include "core/media_entry.h"

#include <QList>

namespace qorvel {

inline constexpr int PROBE_WORKERS = 32;
inline constexpr double PROBE_TIMEOUT = 3.0;   // seconds
inline constexpr double PROBE_SLOW_KBPS = 400; // KiB per second
inline constexpr bool MERGE_DUPLICATES = true;

template <typename T>
struct Range {
    T low;
    T high;
};
inline constexpr Range<int> WORKERS_RANGE{4, 128};
inline constexpr Range<double> TIMEOUT_RANGE{1.0, 30.0};
inline constexpr Range<double> SLOW_KBPS_RANGE{20, 5000};

// A plain value record; it checks no range itself (the settings store clamps on load and save).
struct ProbeOptions {
    int workers = PROBE_WORKERS;
    double timeout = PROBE_TIMEOUT;
    double slow_kbps = PROBE_SLOW_KBPS;
    bool merge_duplicates = MERGE_DUPLICATES;

    bool operator==(const ProbeOptions&) const = default;
};

// What probing a list of entries leaves: the entries kept (working, skipped, or unfinished when
// a stop came), in input order, and one rate per kept entry (KiB/s measured for a working
// http(s) stream; 0.0 for connect-only checks, skipped and unfinished entries).
// The counts say what became of every other entry: `dead` and `slow` entries were dropped,
// `skipped` counts the kept entries without a measured verdict (skipped or unfinished).
struct ProbeOutcome {
    QList<MediaEntry> entries;
    QList<double> rates;
    int dead = 0;
    int slow = 0;
    int skipped = 0;

    // Every entry given to the run, once a run has ended: kept, dead or slow.
    int checked() const { return int(entries.size()) + dead + slow; }
    int removed() const { return dead + slow; }
};

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::ProbeOptions)
