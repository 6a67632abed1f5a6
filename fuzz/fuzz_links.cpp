// Feeds arbitrary pages to the link extraction of the web folder listing, and every link found to
// reference resolution and the folder scope test.

#include "core/sources/net_scan.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString page =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString start = QStringLiteral("http://host:8080/media/");
    for (const QString& link : detail::parse_links(page)) {
        if (link.isEmpty() || link.startsWith(u'#'))
            std::abort();
        const QString child = detail::resolve_reference(start, link);
        if (detail::same_scope(child, start) && !child.startsWith(start))
            std::abort();
        // Resolving text as a base must not fail either.
        (void)detail::resolve_reference(link, u"../x/./y");
    }
    return 0;
}
