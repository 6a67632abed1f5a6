#pragma once
// Duration of a local MPEG program stream (.mpg, .mpeg, .vob) from the largest presentation time
// stamp found in its PES packet headers (MPEG-2 and MPEG-1 system layouts). Nothing is decoded.

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace qorvel {

// The estimated duration in whole milliseconds (largest PTS × 1000 / 90000, floored), or none
// when the file cannot be sized or opened, holds fewer than 16 bytes, shrinks while it is read,
// or has no PTS above 0. The whole file is scanned with bounded sequential reads; when a read
// fails part-way, the last 64 MiB are scanned as well. `cancel`, when given and set, ends the
// scan early with no value.
std::optional<std::int64_t> probe_mpeg_ps_duration_ms(const QString& path,
                                                      const std::atomic<bool>* cancel = nullptr);

namespace detail {

// The most bytes of the file's tail scanned after a failed read.
inline constexpr std::int64_t MPEG_TAIL_BYTES = 64 * 1024 * 1024;

// The 33-bit time stamp of the five-byte field at m[p], or none when p + 5 > n.
std::optional<std::int64_t> parse_pts(const std::uint8_t* m, std::int64_t p, std::int64_t n);
// The PTS of the PES packet whose header starts at m[hdr] (right after the length field), read
// as an MPEG-2 header when it starts with the '10' marker, else as an MPEG-1 packet header.
std::optional<std::int64_t> read_pts(const std::uint8_t* m, std::int64_t hdr, std::int64_t n);
// Scans m[0, n) for start-code prefixes of accepted stream ids and returns the largest PTS seen,
// or `best` when none is larger. Every prefix counts; payloads are not skipped.
std::int64_t scan_pts(const std::uint8_t* m, std::int64_t n, std::int64_t best);

} // namespace detail
} // namespace qorvel
