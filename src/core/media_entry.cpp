/*
 * Compares and hashes playlist entries, and sorts file names into audio, video and subtitle kinds
 * by extension. Each extension list is a function-local static with a hash set built from it on
 * first use, which the predicates search. ext_of and stem_of both split a name through ext_dot, so
 * they agree on where it divides.
 */
#include "core/media_entry.h"

#include <QHash>
#include <QSet>

namespace qorvel {

namespace {

QSet<QString> to_set(const QStringList& list) {
    return {list.cbegin(), list.cend()};
}

// Only the argument is lower-cased, not the set, so an upper-case item in one of the lists below
// would never match.
bool in_set(const QSet<QString>& set, QStringView ext) {
    return !ext.isEmpty() && set.contains(ext.toString().toLower());
}

const QSet<QString>& audio_set() {
    static const QSet<QString> set = to_set(audio_exts());
    return set;
}

const QSet<QString>& video_set() {
    static const QSet<QString> set = to_set(video_exts());
    return set;
}

const QSet<QString>& subtitle_set() {
    static const QSet<QString> set = to_set(subtitle_exts());
    return set;
}

// Position of the dot that separates the extension, or -1 when the name has no extension.
qsizetype ext_dot(QStringView name) {
    // For "a.tar.gz" the dot is at 5, giving "gz" and "a.tar". For ".mp3" it is at 0, which counts
    // as no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : -1;
}

} // namespace

bool MediaEntry::operator==(const MediaEntry& other) const {
    return path == other.path && name == other.name && is_video == other.is_video &&
           subtitle_path == other.subtitle_path && is_dir == other.is_dir;
}

// Equal entries have equal paths, so this agrees with operator==; entries that differ only in
// other fields share a hash.
size_t qHash(const MediaEntry& entry, size_t seed) noexcept {
    return qHash(entry.path, seed);
}

const QStringList& audio_exts() {
    static const QStringList exts{"mp3", "flac", "wav",  "m4a", "aac", "ogg",  "oga", "opus",
                                  "wma", "ape",  "aiff", "aif", "mid", "midi", "ac3"};
    return exts;
}

const QStringList& video_exts() {
    static const QStringList exts{"mp4", "mkv", "avi",  "mov",  "wmv", "flv",  "webm",
                                  "m4v", "mpg", "mpeg", "ts",   "mts", "m2ts", "vob",
                                  "3gp", "f4v", "asf",  "rmvb", "rm",  "divx", "ogv"};
    return exts;
}

const QStringList& subtitle_exts() {
    static const QStringList exts{"srt", "ass", "ssa", "vtt", "sub"};
    return exts;
}

bool is_audio_ext(QStringView ext) {
    return in_set(audio_set(), ext);
}
bool is_video_ext(QStringView ext) {
    return in_set(video_set(), ext);
}
bool is_media_ext(QStringView ext) {
    return is_audio_ext(ext) || is_video_ext(ext);
}
bool is_subtitle_ext(QStringView ext) {
    return in_set(subtitle_set(), ext);
}

namespace detail {

QString ext_of(QStringView name) {
    const qsizetype dot = ext_dot(name);
    return dot < 0 ? QString() : name.sliced(dot + 1).toString().toLower();
}

QString stem_of(QStringView name) {
    const qsizetype dot = ext_dot(name);
    return (dot < 0 ? name : name.first(dot)).toString();
}

} // namespace detail

} // namespace qorvel
