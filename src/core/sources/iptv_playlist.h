#pragma once
// Parsing of IPTV channel lists (M3U/M3U8 and TXT) into channels, and a channel's playlist entry.
// Part of core/sources/iptv; every scanner is linear in its input.

#include "core/deployment.h"
#include "core/media_entry.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace qorvel {

// One channel of a list, as the list gives it, with what the whole name and group decide before
// they are cut.
struct Channel {
    QString url;
    QString name;  // cut to MAX_NAME_CHARS
    QString group; // cut to MAX_GROUP_CHARS
    // The label of the first block rule matched by the whole name and group, "" for none.
    QString blocked_by;
    // Set when the name or group was cut: the merge key of the whole display name
    // (core/sources/merge_key.h), carried on into the channel's entry.
    std::optional<QString> merge_key;
    bool operator==(const Channel& other) const = default;
};

inline constexpr int MAX_CHANNELS = 5000;
// Longest channel name and group kept from a list, in code points: a longer one is cut and ends
// in "…" (text::cut_code_points). A playlist row shows at most three lines, about 80 Latin or 43
// Chinese characters each at the panel's widest, so a whole display name "group · name" (at most
// 195 code points) still fits a row, and a list's memory no longer grows with what its lines
// hold. The block rules and the merge key still see the whole texts: the parsers work both out
// before the cut, so two names that differ only beyond it read the same but stay two channels.
inline constexpr qsizetype MAX_NAME_CHARS = 128;
inline constexpr qsizetype MAX_GROUP_CHARS = 64;
// Ends a TXT group line (compared with its case as written).
inline constexpr QStringView GENRE_TAG = u"#genre#";

// Chooses the format from the first 4096 characters and parses the whole text. Names and groups
// come out trimmed and cut to MAX_NAME_CHARS and MAX_GROUP_CHARS; `rules` decide blocked_by on
// the whole texts (a group line's own match is worked out once for all its channels).
QList<Channel> parse_playlist(QStringView text, const QList<BlockRule>& rules = {});
QList<Channel> parse_m3u(QStringView text, const QList<BlockRule>& rules = {});
QList<Channel> parse_txt(QStringView text, const QList<BlockRule>& rules = {});

// A playlist entry for a channel: the display name is "group · title" unless the group is empty
// or the title already starts with it; audio only when the address has an audio extension. The
// title (the name, else the address's name, else the address) is cut to MAX_NAME_CHARS and the
// group to MAX_GROUP_CHARS. The entry's path shares `url`'s text when it needs no trimming. When
// the title or group is cut, the entry carries the merge key of the whole display name.
MediaEntry make_entry(const QString& url, QStringView name, QStringView group = {});
// The entry of a parsed channel, carrying the merge key the parser worked out.
MediaEntry make_entry(const Channel& channel);

namespace detail {

struct ExtinfInfo {
    QString name;
    QString group;
    QStringView whole_name; // trimmed, uncut: views into the line
    QStringView whole_group;
};
// Title (or tvg-name) and group-title of one "#EXTINF" line; a linear scan, whatever the line.
ExtinfInfo parse_extinf(QStringView line);
// Splits at the first comma outside double quotes: (before, after), or (text, "").
std::pair<QStringView, QStringView> split_outside_quotes(QStringView text);
// Trimmed and lower-cased, starts with one of the ten accepted stream schemes.
bool is_url(QStringView text);

} // namespace detail

} // namespace qorvel
