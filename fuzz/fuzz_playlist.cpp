// Feeds arbitrary bytes to the IPTV list road as a downloaded or read list arrives: the charset
// decoding (byte-order marks, strict UTF-8, strict GB18030, replacing UTF-8), then the list
// parsers, the block filter and the entries, and checks what every result must hold: names and
// groups bounded in code points whatever a line holds, never a surrogate pair cut in two.

#include "core/sources/iptv.h"
#include "core/sources/iptv_playlist.h"
#include "core/text_rules.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

namespace {

// At most `max` code points, and a pair that was whole in the input is whole here: a cut never
// leaves a high surrogate before the ellipsis.
void check_bounded(const QString& s, qsizetype max) {
    if (text::code_point_count(s) > max)
        std::abort();
    if (s.endsWith(QChar(0x2026)) && s.size() >= 2 && s[s.size() - 2].isHighSurrogate())
        std::abort();
}

} // namespace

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
        for (const Channel& c : channels) {
            if (!detail::is_url(c.url))
                std::abort();
            check_bounded(c.name, MAX_NAME_CHARS);
            check_bounded(c.group, MAX_GROUP_CHARS);
        }
        for (const MediaEntry& e : filter_channels(channels).entries) {
            check_bounded(e.name, MAX_GROUP_CHARS + 3 + MAX_NAME_CHARS);
            if (e.name.isEmpty() || e.path.isEmpty())
                std::abort();
        }
    }
    const detail::ExtinfInfo info = detail::parse_extinf(text);
    check_bounded(info.name, MAX_NAME_CHARS);
    check_bounded(info.group, MAX_GROUP_CHARS);
    const auto [head, tail] = detail::split_outside_quotes(text);
    if (head.size() + tail.size() > text.size())
        std::abort();
    return 0;
}
