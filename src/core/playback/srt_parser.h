#pragma once
// External subtitles: SubRip (SRT; also used for "vtt" and "sub" files) and the events of
// SubStation Alpha (ASS/SSA) files, read into cues sorted by start time, and the cue lookup that
// the video view runs every 100 ms.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace qorvel {

struct SubtitleCue {
    std::int64_t start = 0; // first millisecond shown
    std::int64_t end = 0;   // last millisecond shown (inclusive)
    QString text;           // lines separated by "\n"; never empty in a parsed list

    bool operator==(const SubtitleCue&) const = default;
};

// The largest subtitle file read; a larger one is treated as unreadable.
inline constexpr qint64 MAX_SUBTITLE_BYTES = 64 * 1024 * 1024;

// The cues of the file at `path` ("ass"/"ssa" by extension, anything else as SRT), sorted by
// start (stable). The file is read as UTF-8 (a BOM skipped, bad bytes become U+FFFD, CR LF and
// CR become LF). A missing or unreadable file, one that is not a regular file (a FIFO, a
// device), one over MAX_SUBTITLE_BYTES, or an empty path gives an empty list. The path is a
// name kept as by platform/file_names.h. Reads the file: call it off the GUI thread
// (SubtitleLoader does).
QList<SubtitleCue> parse_subtitle(const QString& path);

// The text of the covering cue on the binary-search path over `cues` (sorted by start, both ends
// inclusive), or none.
std::optional<QString> cue_at(const QList<SubtitleCue>& cues, std::int64_t ms);

namespace detail {

// ((h × 60 + m) × 60 + s) × 1000 + ms, saturating at the limits of 64 bits.
std::int64_t time_ms(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t ms);
// Decodes file bytes: BOM skipped, invalid UTF-8 replaced, line ends made LF.
QString decode_subtitle_text(const QByteArray& bytes);
QList<SubtitleCue> parse_srt(const QString& text);
QList<SubtitleCue> parse_ass(const QString& text);
// Splits the fields of a Dialogue line at commas outside braces.
QStringList split_ass(QStringView text);
// Hours, minutes, seconds and centiseconds of an ASS time ("h:mm:ss.cc"), or none.
std::optional<std::array<std::int64_t, 4>> ass_time(QStringView text);

} // namespace detail
} // namespace qorvel
