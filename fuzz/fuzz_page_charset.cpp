// Feeds arbitrary answers to the charset handling of the web folder listing: the first line is
// the Content-Type header value, the rest the page's bytes, decoded with whatever charset the
// header names (any name ICU knows; an unknown one is an error, never a crash).

#include "core/text_codec.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = raw.indexOf('\n');
    const QByteArray header = newline < 0 ? raw : raw.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : raw.mid(newline + 1);

    // Header bytes are read as Latin-1 by the HTTP client, and lower-cased by the listing.
    const QString type = QString::fromLatin1(header).toLower();
    const QString charset = charset_of_content_type(type);
    if (charset.isEmpty())
        std::abort(); // "utf-8" stands in for a missing or empty name
    QString why;
    const std::optional<QString> text = decode_charset(body, charset, &why);
    if (!text && why.isEmpty())
        std::abort();
    if (text && text->size() > 4 * body.size() + 8)
        std::abort(); // decoding never inflates the text beyond a few units per byte
    return 0;
}
