// Feeds arbitrary response-head lines to the HTTP client's own reading of them (status line,
// header field, end of block, chunked framing).

#include "core/net/http_header_line.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // As curl hands them over: one line at a time, each with its line end.
    qsizetype from = 0;
    while (from <= raw.size()) {
        qsizetype end = raw.indexOf('\n', from);
        end = end < 0 ? raw.size() : end + 1;
        const QByteArrayView piece(raw.constData() + from, end - from);
        const HeaderLine line = read_header_line(piece);
        if (line.kind == HeaderLine::Kind::Field) {
            if (line.name.isEmpty() || line.name.size() + line.value.size() >= piece.size())
                std::abort();
        } else if (!line.name.isEmpty() || !line.value.isEmpty() || names_chunked(line)) {
            std::abort();
        }
        if (end == raw.size())
            break;
        from = end;
    }
    return 0;
}
