// Feeds arbitrary Location headers to the HTTP client's redirect rules: the first line is the
// address that answered, the second the Location; resolution and the http(s)-only rule.

#include "core/net/http_redirects.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = raw.indexOf('\n');
    // The Location's bytes as they came; the address that answered is one the client sent.
    const QByteArray location = newline < 0 ? raw : raw.mid(newline + 1);
    QString from = newline < 0 ? QString() : QString::fromLatin1(raw.left(newline));
    if (from.isEmpty())
        from = QStringLiteral("http://127.0.0.1:8080/a/b?c=d");
    (void)RedirectGuard::resolve(from, location);
    RedirectGuard guard;
    for (int i = 0; i < RedirectGuard::MAX_TARGETS + 1; ++i) {
        const QString target = guard.follow(from, location);
        if (target.isEmpty())
            break;
        if (!target.startsWith(QLatin1String("http://")) &&
            !target.startsWith(QLatin1String("https://")))
            std::abort();
        // No blank or control character reaches the request line (a host outside ASCII is
        // refused by the client's own address check before anything is sent).
        for (const QChar c : target)
            if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
                std::abort();
        from = target;
    }
    return 0;
}
