#pragma once
// Parsing of IPTV channel lists (M3U/M3U8 and TXT) into channels, and a channel's playlist entry.
// Part of core/sources/iptv; every scanner is linear in its input.

#include "core/media_entry.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace qorvel {

// One channel of a list, as the list gives it.
struct Channel {
    QString url;
    QString name;
    QString group;
    bool operator==(const Channel& other) const = default;
};

inline constexpr int MAX_CHANNELS = 5000;
// Ends a TXT group line (compared with its case as written).
inline constexpr QStringView GENRE_TAG = u"#genre#";

// Chooses the format from the first 4096 characters and parses the whole text.
QList<Channel> parse_playlist(QStringView text);
QList<Channel> parse_m3u(QStringView text);
QList<Channel> parse_txt(QStringView text);

// A playlist entry for a channel: the display name is "group · title" unless the group is empty
// or the title already starts with it; audio only when the address has an audio extension.
MediaEntry make_entry(QStringView url, QStringView name, QStringView group = {});

namespace detail {

struct ExtinfInfo {
    QString name;
    QString group;
};
// Title (or tvg-name) and group-title of one "#EXTINF" line; a linear scan, whatever the line.
ExtinfInfo parse_extinf(QStringView line);
// Splits at the first comma outside double quotes: (before, after), or (text, "").
std::pair<QStringView, QStringView> split_outside_quotes(QStringView text);
// Trimmed and lower-cased, starts with one of the ten accepted stream schemes.
bool is_url(QStringView text);

} // namespace detail

} // namespace qorvel
