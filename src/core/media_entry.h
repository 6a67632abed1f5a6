#pragma once
// The playlist item of every source, and the extension sets that class file names.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace qorvel {

// One playlist item. Entries are values once built: nothing assigns to a field of an existing
// entry, so lists of entries cross threads freely. Build with designated initializers:
//   MediaEntry{.path = p, .name = n, .is_video = true}
struct MediaEntry {
    QString path;                         // local file or folder path, or stream/HTTP address
    QString name;                         // display text
    bool is_video = false;                // video page (true) or audio page (false)
    std::optional<QString> subtitle_path; // paired external subtitle file; none or "" = none
    bool is_dir = false;                  // a folder entry: browsed into, never played
    QStringList alt_paths;                // spare stream addresses, best first (merged channels)
    // An IPTV channel whose name or group was cut for display: the merge key of its whole name
    // (core/sources/merge_key.h), which the merge uses in place of the one of `name`.
    std::optional<QString> merge_key;

    // The first five fields; alt_paths and merge_key take no part.
    bool operator==(const MediaEntry& other) const;
};

// The hash of an entry is the hash of its path alone.
size_t qHash(const MediaEntry& entry, size_t seed = 0) noexcept;

// Extension sets: lower-case, without the dot.
const QStringList& audio_exts();    // 15
const QStringList& video_exts();    // 21
const QStringList& subtitle_exts(); // 5

// The predicates lower-case their argument; an extension given with its dot matches nothing.
bool is_audio_ext(QStringView ext);
bool is_video_ext(QStringView ext);
bool is_media_ext(QStringView ext);
bool is_subtitle_ext(QStringView ext);

namespace detail {
// The extension of a base name (after its last dot, lower-cased) and its stem (before it, case
// kept). A name whose only dot is its first character, or that has none, has no extension.
QString ext_of(QStringView name);
QString stem_of(QStringView name);
} // namespace detail

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::MediaEntry)
