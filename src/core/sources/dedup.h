#pragma once
// Merging of same-name IPTV channels: one entry survives per channel, its best-ranked stream,
// carrying up to three more streams of the channel in alt_paths as spares for fail-over.

#include "core/media_entry.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace qorvel {

// Separator between group and title in an IPTV display name.
inline constexpr QStringView NAME_SEP = u" · ";
inline constexpr bool PREFER_UNPROBED = false;
inline constexpr int MAX_SOURCES_PER_CHANNEL = 4;

// The title part of a display name: the text after the first NAME_SEP, stripped.
QString channel_title(QStringView name);
// The merge key: title, NFKC, upper case, no white space, trailing quality tags ("高清", "HD",
// "1080P", ...) and separators removed. May be empty; an empty key never merges.
QString channel_key(QStringView name);

struct MergeResult {
    QList<MediaEntry> entries; // a new list; entries keep their input order
    int removed = 0;           // entries given minus entries returned
};

// Entries group by the kept form of their merge key (core/sources/merge_key.h): an entry's own
// merge_key when its name was cut, else that of channel_key(name). `rates` are KiB/s parallel to
// `entries`; missing, non-positive and non-finite rates count as
// unmeasured. Measured streams rank first (fastest first) unless prefer_unprobed; ties keep the
// input order. `max_sources` streams are kept per channel (at least 1), the head included.
MergeResult merge_by_name(const QList<MediaEntry>& entries, const QList<double>& rates = {},
                          bool prefer_unprobed = PREFER_UNPROBED,
                          int max_sources = MAX_SOURCES_PER_CHANNEL);

} // namespace qorvel
