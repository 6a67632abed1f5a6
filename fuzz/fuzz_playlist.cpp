// Feeds arbitrary text to the IPTV list parsers and checks what every result must hold.

#include "core/iptv_playlist.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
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
