#include "core/playback/mpeg_probe.h"

#include "platform/local_file.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qorvel {

namespace {

constexpr std::uint8_t PRIVATE_ID = 0xBD;
constexpr std::int64_t MIN_FILE_BYTES = 16;
constexpr std::int64_t READ_BLOCK = 1 << 20;
// Bytes a packet header may reach past its start-code prefix: hdr = i + 6, then up to 8 bytes.
constexpr std::int64_t LOOKAHEAD = 16;

bool accepted_stream(std::uint8_t id) {
    return id == PRIVATE_ID || (id >= 0xC0 && id <= 0xEF);
}

// The first 00 00 01 in [from, end): memchr for the 01, then a look at the two bytes before it.
const std::uint8_t* find_prefix(const std::uint8_t* from, const std::uint8_t* end) {
    const std::uint8_t* p = from + 2;
    while (p < end) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 1, static_cast<size_t>(end - p)));
        if (!p)
            return nullptr;
        if (p[-1] == 0 && p[-2] == 0)
            return p - 2;
        ++p;
    }
    return nullptr;
}

enum class ScanEnd { Done, ReadFailed, Shrunk, Cancelled };

// Scans [start, size) of the open file with reads of at most READ_BLOCK bytes, keeping enough
// bytes of one block for a header that straddles into the next. Never reads past `size`.
ScanEnd scan_file(QFile& file, std::int64_t start, std::int64_t size, std::int64_t& best,
                  const std::atomic<bool>* cancel) {
    if (!file.seek(start))
        return ScanEnd::ReadFailed;
    const std::int64_t block =
        std::min<std::int64_t>(READ_BLOCK, std::max<std::int64_t>(size - start, 0));
    std::vector<std::uint8_t> buf(static_cast<size_t>(block + LOOKAHEAD));
    std::int64_t base = start; // file offset of buf[0]
    std::int64_t len = 0;      // bytes held in buf
    while (true) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return ScanEnd::Cancelled;
        const std::int64_t want =
            std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()) - len, size - base - len);
        if (want > 0) {
            const qint64 got = file.read(reinterpret_cast<char*>(buf.data() + len), want);
            if (got < 0)
                return ScanEnd::ReadFailed;
            if (got == 0)
                return ScanEnd::Shrunk;
            len += got;
        }
        const bool at_end = base + len >= size;
        const std::int64_t limit = at_end ? len : len - LOOKAHEAD;
        const std::uint8_t* data = buf.data();
        const std::uint8_t* hit = find_prefix(data, data + len);
        std::int64_t keep_from = std::max<std::int64_t>(0, len - 2);
        while (hit) {
            const std::int64_t i = hit - data;
            if (i >= limit) {
                keep_from = i;
                break;
            }
            if (i + 4 > len)
                return ScanEnd::Done;
            if (accepted_stream(data[i + 3])) {
                if (const auto pts = detail::read_pts(data, i + 6, len); pts && *pts > best)
                    best = *pts;
            }
            hit = find_prefix(hit + 1, data + len);
        }
        if (at_end)
            return ScanEnd::Done;
        std::memmove(buf.data(), buf.data() + keep_from, static_cast<size_t>(len - keep_from));
        base += keep_from;
        len -= keep_from;
    }
}

} // namespace

namespace detail {

std::optional<std::int64_t> parse_pts(const std::uint8_t* m, std::int64_t p, std::int64_t n) {
    if (p + 5 > n)
        return std::nullopt;
    return (std::int64_t(m[p] & 0x0E) << 29) | (std::int64_t(m[p + 1]) << 22) |
           (std::int64_t(m[p + 2] & 0xFE) << 14) | (std::int64_t(m[p + 3]) << 7) |
           (std::int64_t(m[p + 4]) >> 1);
}

std::optional<std::int64_t> read_pts(const std::uint8_t* m, std::int64_t hdr, std::int64_t n) {
    if (hdr + 5 > n)
        return std::nullopt;
    const std::uint8_t b = m[hdr];
    if ((b & 0xC0) == 0x80) {
        if ((m[hdr + 1] & 0x80) && hdr + 8 <= n)
            return parse_pts(m, hdr + 3, n);
        return std::nullopt;
    }
    if ((b & 0xE0) == 0x20) // 0010 or 0011: PTS, or PTS then DTS
        return parse_pts(m, hdr, n);
    if ((b & 0xC0) == 0x40) { // STD-buffer field first
        if (hdr + 2 < n && (m[hdr + 2] & 0xE0) == 0x20)
            return parse_pts(m, hdr + 2, n);
    }
    return std::nullopt;
}

std::int64_t scan_pts(const std::uint8_t* m, std::int64_t n, std::int64_t best) {
    const std::uint8_t* hit = find_prefix(m, m + n);
    while (hit) {
        const std::int64_t i = hit - m;
        if (i + 4 > n)
            break;
        if (accepted_stream(m[i + 3])) {
            if (const auto pts = read_pts(m, i + 6, n); pts && *pts > best)
                best = *pts;
        }
        hit = find_prefix(hit + 1, m + n);
    }
    return best;
}

} // namespace detail

std::optional<std::int64_t> probe_mpeg_ps_duration_ms(const QString& path,
                                                      const std::atomic<bool>* cancel) {
    // Opened without blocking and checked on the descriptor: a FIFO or device in the file's
    // place cannot hold the probe.
    platform::OpenedFile opened = platform::open_regular_file(path);
    if (opened.status != platform::OpenedFile::Status::Ok)
        return std::nullopt;
    const std::int64_t size = opened.size;
    if (size < MIN_FILE_BYTES)
        return std::nullopt;
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                   QFileDevice::DontCloseHandle))
        return std::nullopt;
    std::int64_t best = -1;
    switch (scan_file(file, 0, size, best, cancel)) {
    case ScanEnd::Done:
        break;
    case ScanEnd::Shrunk:
    case ScanEnd::Cancelled:
        return std::nullopt;
    case ScanEnd::ReadFailed: {
        // A read error part-way: look at the tail as well; what was found so far still counts.
        const std::int64_t from = std::max<std::int64_t>(0, size - detail::MPEG_TAIL_BYTES);
        if (scan_file(file, from, size, best, cancel) == ScanEnd::Cancelled)
            return std::nullopt;
        break;
    }
    }
    if (best <= 0)
        return std::nullopt;
    return best * 1000 / 90000;
}

} // namespace qorvel
