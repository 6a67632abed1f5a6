// Feeds arbitrary bytes to the IPTV list road as a downloaded or read list arrives: the charset
// decoding (byte-order marks, strict UTF-8, strict GB18030, replacing UTF-8), then the list
// parsers, and checks what every result must hold.

#include "core/sources/iptv.h"
#include "core/sources/iptv_playlist.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = detail::decode_source(raw);
    // Every byte gives at most one code point, two UTF-16 units at most for four bytes.
    if (text.size() > raw.size())
        std::abort();
    for (const QList<Channel>& channels :
         {parse_playlist(text), parse_m3u(text), parse_txt(text)}) {
        if (channels.size() > MAX_CHANNELS)
            std::abort();
        for (const Channel& c : channels)
            if (!detail::is_url(c.url))
                std::abort();
    }
    const detail::ExtinfInfo info = detail::parse_extinf(text);
    const auto [head, tail] = detail::split_outside_quotes(text);
    if (head.size() + tail.size() > text.size())
        std::abort();
    (void)info;
    return 0;
}
