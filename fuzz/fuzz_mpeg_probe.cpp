// Feeds arbitrary bytes to the MPEG program-stream probe, both from memory and through a file
// (the bounded block reader), and checks that both agree.

#include "core/playback/mpeg_probe.h"

#include <QString>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t best = detail::scan_pts(data, n, -1);
    if (best > (std::int64_t(1) << 33))
        std::abort();

    const int fd = memfd_create("fuzz_mpeg_probe", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const auto ms = probe_mpeg_ps_duration_ms(QStringLiteral("/proc/self/fd/%1").arg(fd));
    close(fd);
    const std::optional<std::int64_t> expected =
        (size >= 16 && best > 0) ? std::optional<std::int64_t>(best * 1000 / 90000) : std::nullopt;
    if (ms != expected)
        std::abort();
    return 0;
}
