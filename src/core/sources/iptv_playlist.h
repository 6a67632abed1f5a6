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
// Longest channel name and group kept from a list, in code points: a longer one is cut and ends
// in "…" (text::cut_code_points). A playlist row shows at most three lines, about 80 Latin or 43
// Chinese characters each at the panel's widest, so a whole display name "group · name" (at most
// 195 code points) still fits a row, and a list's memory no longer grows with what its lines
// hold. Two names that differ only beyond the cut read the same, and merge as one channel.
inline constexpr qsizetype MAX_NAME_CHARS = 128;
inline constexpr qsizetype MAX_GROUP_CHARS = 64;
// Ends a TXT group line (compared with its case as written).
inline constexpr QStringView GENRE_TAG = u"#genre#";

// Chooses the format from the first 4096 characters and parses the whole text. Names and groups
// come out trimmed and cut to MAX_NAME_CHARS and MAX_GROUP_CHARS.
QList<Channel> parse_playlist(QStringView text);
QList<Channel> parse_m3u(QStringView text);
QList<Channel> parse_txt(QStringView text);

// A playlist entry for a channel: the display name is "group · title" unless the group is empty
// or the title already starts with it; audio only when the address has an audio extension. The
// title (the name, else the address's name, else the address) is cut to MAX_NAME_CHARS and the
// group to MAX_GROUP_CHARS. The entry's path shares `url`'s text when it needs no trimming.
MediaEntry make_entry(const QString& url, QStringView name, QStringView group = {});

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
