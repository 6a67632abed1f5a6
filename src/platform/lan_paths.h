#pragma once
// Shared folders of the local network as the local file system reaches them. A share path
// "\\host\share\rest" is read through the place where the share is mounted: a gvfs SMB mount of
// this session, or a CIFS/SMB mount of the system. Absolute paths (a share mounted by hand under
// /mnt or /media) are used as they are.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace qorvel::platform {

// The local folder for a network-folder path: for "\\host\share\rest" the mounted share's
// folder followed by rest ("/" joined), or the empty text when the share is not mounted; any
// other path unchanged.
QString local_folder_of(const QString& path);

namespace detail {

// One mounted share: host and share name, the folder inside the share that was mounted (empty
// for the share's root) and where it is mounted.
struct ShareMount {
    QString host;
    QString share;
    QString subfolder; // "/"-separated, no leading or trailing "/"
    QString mount_point;
};

// The gvfs SMB mounts found as the "smb-share:server=...,share=..." folders of `gvfs_dir`.
QList<ShareMount> gvfs_mounts(const QString& gvfs_dir);
// The cifs and smb3 mounts of a mount table in the format of /proc/self/mounts.
QList<ShareMount> cifs_mounts(const QByteArray& table);
// "\\host\share\rest" over `mounts` (host, share and folders compared without case; the mount
// of the deepest matching folder wins); the empty text when none matches.
QString resolve_share_path(QStringView path, const QList<ShareMount>& mounts);

} // namespace detail

} // namespace qorvel::platform
