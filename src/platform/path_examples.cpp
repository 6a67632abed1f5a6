#include "platform/path_examples.h"

namespace qorvel::platform {

// Linux: a share of the local network is read where it is mounted (a folder under /mnt or
// /media, or a gvfs mount); a "\\host\share" path is read through such a mount.
const PathExamples& path_examples() {
    static const PathExamples examples{
        .lan_addresses = {QStringLiteral("/mnt/media"), QStringLiteral("\\\\192.168.1.10\\共享")},
        .lan_hint = QStringLiteral("\\\\主机名\\共享名 需先挂载（gvfs 或 CIFS）"),
        .lan_forms = QStringLiteral("已挂载的文件夹（/mnt/media）或 \\\\主机名\\共享名"),
        .lan_browse_tip = QStringLiteral("选择已挂载的共享文件夹"),
        .iptv_file = QStringLiteral("/path/to/cctv.m3u"),
    };
    return examples;
}

} // namespace qorvel::platform
