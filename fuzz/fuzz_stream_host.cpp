// Feeds arbitrary stream addresses to the prober's host and port split and the multicast test
// (what a channel list's address lines reach before any connection is made).

#include "core/probe/probe_detail.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString url =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QString host = probe_detail::host_of(url);
        if (host != host.toLower())
            std::abort();
        (void)probe_detail::is_multicast(url);
        const std::optional<int> port = probe_detail::port_of(url);
        if (port && (*port < 0 || *port > 65535))
            std::abort();
    } catch (const probe_detail::InvalidUrl&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
