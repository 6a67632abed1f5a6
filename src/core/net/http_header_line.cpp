/*
 * Strips and classifies one head line by its first bytes, then copies out a field's name and
 * value, on which the chunked test works.
 */
#include "core/net/http_header_line.h"

namespace qorvel {

HeaderLine read_header_line(QByteArrayView raw) {
    // Must come first: a bare CR LF becomes empty only here, and emptiness is what marks the end
    // of a block.
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    HeaderLine line;
    if (raw.isEmpty()) {
        line.kind = HeaderLine::Kind::End;
    } else if (raw.startsWith("HTTP/")) {
        line.kind = HeaderLine::Kind::Status;
    } else if (const qsizetype colon = raw.indexOf(':'); colon >= 0) {
        const QByteArrayView name = raw.first(colon).trimmed();
        if (!name.isEmpty()) { // " : x" names nothing
            line.kind = HeaderLine::Kind::Field;
            line.name = name.toByteArray();
            line.value = raw.sliced(colon + 1).trimmed().toByteArray();
        }
    }
    return line;
}

bool names_chunked(const HeaderLine& line) {
    return line.kind == HeaderLine::Kind::Field &&
           line.name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
           line.value.toLower().contains("chunked");
}

} // namespace qorvel
