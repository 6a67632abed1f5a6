/*
 * Turns a "\\host\share\rest" path into the folder where that share is mounted. local_folder_of
 * gathers the mounts afresh on each call, first from the gvfs folders and then from the system's
 * mount table, and resolve_share_path picks among them. The order matters: of two mounts that
 * match equally deep, the earlier one wins, so a gvfs mount is preferred to a system one.
 */
#include "platform/lan_paths.h"

#include "platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace qorvel::platform {

namespace detail {

namespace {

// Both slash kinds separate and empty pieces vanish, so "\\nas\media/films/" gives nas, media,
// films.
QStringList segments_of(QStringView text) {
    return text.toString().replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
}

// The "\040"-style octal escapes of a mount table field.
QString unescape_mount_field(const QByteArray& field) {
    // Bytes are collected first and turned into text at the end, because one character of a name
    // may be spread over several escapes.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\040" is 0*64 + 4*8 + 0 = 32,
        // a space. A backslash without three such digits after it is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return name_from_bytes(out);
}

// Both lists must hold at least `count` entries; the caller checks this first.
bool same_folders(const QStringList& a, const QStringList& b, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace

QList<ShareMount> gvfs_mounts(const QString& gvfs_dir) {
    QList<ShareMount> out;
    const QString prefix = QStringLiteral("smb-share:");
    const QStringList names = QDir(gvfs_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        ShareMount mount{.mount_point = gvfs_dir + u'/' + name};
        // The pairs are split before percent decoding, so an encoded comma or equals sign inside a
        // value does not break it apart.
        for (const QString& pair : name.sliced(prefix.size()).split(u',')) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString value =
                QString::fromUtf8(QByteArray::fromPercentEncoding(pair.sliced(eq + 1).toUtf8()));
            if (pair.first(eq) == u"server")
                mount.host = value;
            else if (pair.first(eq) == u"share")
                mount.share = value;
        }
        if (!mount.host.isEmpty() && !mount.share.isEmpty())
            out.append(mount);
    }
    return out;
}

QList<ShareMount> cifs_mounts(const QByteArray& table) {
    QList<ShareMount> out;
    for (const QByteArray& line : table.split('\n')) {
        // Spaces inside names are still escaped here, so splitting at spaces yields the real
        // fields: source, mount point, type. Unescaping has to come after it.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || (fields[2] != "cifs" && fields[2] != "smb3"))
            continue;
        const QString source = unescape_mount_field(fields[0]);
        if (!source.startsWith(u"//") && !source.startsWith(u"\\\\"))
            continue;
        const QStringList parts = segments_of(source);
        if (parts.size() < 2)
            continue;
        out.append(ShareMount{.host = parts[0],
                              .share = parts[1],
                              .subfolder = parts.sliced(2).join(u'/'),
                              .mount_point = unescape_mount_field(fields[1])});
    }
    return out;
}

QString resolve_share_path(QStringView path, const QList<ShareMount>& mounts) {
    if (!path.startsWith(u"\\\\") || (path.size() > 2 && (path[2] == u'\\' || path[2] == u'/')))
        return {};
    const QStringList parts = segments_of(path);
    if (parts.size() < 2)
        return {};
    const QStringList rest = parts.sliced(2);
    const ShareMount* best = nullptr;
    // Starts below zero so that a mount of the share's root, with depth 0, can still be chosen.
    qsizetype best_depth = -1;
    for (const ShareMount& mount : mounts) {
        if (mount.host.compare(parts[0], Qt::CaseInsensitive) != 0 ||
            mount.share.compare(parts[1], Qt::CaseInsensitive) != 0)
            continue;
        const QStringList sub = segments_of(mount.subfolder);
        // With "films" mounted at /mnt/f and the root at /mnt/m, "\\nas\media\Films\New" matches
        // at depths 1 and 0; the deeper one wins and gives /mnt/f/New.
        if (sub.size() > rest.size() || !same_folders(sub, rest, sub.size()) ||
            sub.size() <= best_depth)
            continue;
        best = &mount;
        best_depth = sub.size();
    }
    if (!best)
        return {};
    QString out = best->mount_point;
    for (const QString& folder : rest.sliced(best_depth))
        out += u'/' + folder;
    return out;
}

} // namespace detail

QString local_folder_of(const QString& path) {
    if (!path.startsWith(u"\\\\"))
        return path;
    QList<detail::ShareMount> mounts;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        mounts += detail::gvfs_mounts(runtime + QStringLiteral("/gvfs"));
    mounts += detail::gvfs_mounts(QDir::homePath() + QStringLiteral("/.gvfs"));
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (table.open(QIODevice::ReadOnly))
        mounts += detail::cifs_mounts(table.readAll());
    return detail::resolve_share_path(path, mounts);
}

} // namespace qorvel::platform
