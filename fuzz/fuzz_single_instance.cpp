// Feeds arbitrary messages to the single-instance channel's decoding (what a second start, or
// anything else that reaches the socket, sends to the running window).

#include "core/app/single_instance.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

namespace {

bool has_lone_surrogate(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> paths = decode_paths(raw);
    if (!paths)
        return 0;
    // What the sender would make of the same paths reads back as the same paths (names with
    // lone surrogates have no UTF-8 form).
    for (const QString& p : *paths)
        if (has_lone_surrogate(p))
            return 0;
    if (decode_paths(encode_paths(*paths)) != paths)
        std::abort();
    return 0;
}
