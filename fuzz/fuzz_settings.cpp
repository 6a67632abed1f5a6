// Feeds arbitrary settings files to the reading back of the player's settings: the file is
// written where the store keeps it (a private folder), then the network folder, the IPTV
// source and the probe options are read as at start, and must come back usable. As in the
// player, a GUI application object exists (the store turns "@Variant(...)" values into Qt
// objects of any registered type, GUI types such as cursors and images included).
//
// Qt's reading of a serialized list reserves room for whatever count the file names without
// touching it, and carries on when the reservation fails (a plain build reading such files stays
// near 20 MiB resident under a 2 GB address-space cap). The sanitizer would poison the shadow
// of such a reservation when it is freed, gigabytes for nothing, so run this target with huge
// allocations failing as they may in the player, and only resident memory limited:
//   ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024 \
//       fuzz_settings -malloc_limit_mb=1000000 ...

#include "core/app/app_settings.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QString>

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>

using namespace qorvel;

namespace {

QByteArray settings_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char folder[] = "/tmp/qorvel-fuzz-settings.XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    settings_path = QFile::encodeName(app_settings()->fileName());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(QFile::decodeName(settings_path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Every file gets a time stamp of its own, so the store reads it afresh.
    static long long stamp = 1'000'000'000;
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    if (::utimensat(AT_FDCWD, settings_path.constData(), times, 0) != 0)
        std::abort();

    (void)load_net_dir();
    (void)load_iptv();
    const ProbeOptions o = load_probe_options();
    if (o.workers < WORKERS_RANGE.low || o.workers > WORKERS_RANGE.high)
        std::abort();
    if (!(o.timeout >= TIMEOUT_RANGE.low && o.timeout <= TIMEOUT_RANGE.high))
        std::abort();
    if (!(o.slow_kbps >= SLOW_KBPS_RANGE.low && o.slow_kbps <= SLOW_KBPS_RANGE.high))
        std::abort();
    return 0;
}
