// Feeds arbitrary sampled heads to the prober's HLS reading: the playlist test, the head's
// decoding and the address lines resolved against the playlist's address.

#include "core/probe/probe_detail.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray head(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString base = QStringLiteral("http://cdn.example:8080/live/chan/index.m3u8?token=1");
    (void)probe_detail::is_playlist(base, head);
    const QString text = probe_detail::decode_playlist(head);
    if (text.toUtf8().size() > head.size())
        std::abort(); // invalid bytes are dropped, never added to
    for (const QString& address : probe_detail::uri_list(text, base)) {
        if (address.isEmpty() || address.startsWith(u'#'))
            std::abort();
        (void)probe_detail::is_playlist(address, head.left(64));
        // A line resolved again against itself must not fail either.
        (void)probe_detail::resolve_reference(address, QStringLiteral("../seg.ts"));
    }
    return 0;
}
