// Feeds arbitrary bytes as a file name: the mapping between the system's names and the program's
// text gives back the same bytes, the shown name holds no lone surrogate, and the name crosses the
// single-instance message and a file URL unchanged.

#include "core/app/single_instance.h"
#include "platform/file_names.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = platform::name_from_bytes(bytes);
    if (platform::name_to_bytes(name) != bytes)
        std::abort();
    const QString shown = platform::display_name(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else if (shown[i].isSurrogate())
            std::abort();
    }
    const std::optional<QStringList> handed = decode_paths(encode_paths({name}));
    if (!handed || *handed != QStringList{name})
        std::abort();
    if (!bytes.contains('\0')) {
        const QString path = QLatin1Char('/') + name;
        if (platform::path_from_url(platform::file_url(path)) != path)
            std::abort();
    }
    return 0;
}
