#pragma once
// How the HTTP client reads one line of a response head: the status line that starts a block,
// a header field, or the empty line that ends the block. curl hands the lines over whole; their
// bytes come from the server and are taken without trust.

#include <QByteArray>
#include <QByteArrayView>

namespace qorvel {

struct HeaderLine {
    enum class Kind {
        Status, // starts with "HTTP/": a new block (an informational one, a redirect, the answer)
        Field,  // "name: value", both without blanks around them
        End,    // the empty line that ends a block
        Other,  // anything else (no colon, or only blanks before it): ignored
    };
    Kind kind = Kind::Other;
    QByteArray name;
    QByteArray value;
};

// One line as curl hands it over, its line end (CR LF or LF) included or not.
HeaderLine read_header_line(QByteArrayView raw);
// A Transfer-Encoding field that names chunked framing.
bool names_chunked(const HeaderLine& line);

} // namespace qorvel
