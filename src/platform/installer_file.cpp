/*
 * Derives an installer's file suffix from its address and prepares a folder for the current user.
 * private_subdir creates the folder first and inspects it afterwards, so a new and an existing one
 * pass the same checks.
 */
#include "platform/installer_file.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qorvel::platform {

namespace {

constexpr qsizetype MAX_SUFFIX = 16;

bool is_ascii_alnum(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString refuse(QString* reason, const QString& text) {
    if (reason)
        *reason = text;
    return {};
}

} // namespace

QString installer_suffix(const QString& url) {
#ifdef Q_OS_WIN
    Q_UNUSED(url);
    return QStringLiteral(".exe");
#else
    const QString name = QUrl(url).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "setup.tar.gz" gives ".gz", while ".run" has its dot at 0 and gives none.
    if (dot <= 0) // no suffix, or a name that only starts with a dot
        return {};
    const QString suffix = name.mid(dot + 1);
    if (suffix.isEmpty() || suffix.size() > MAX_SUFFIX ||
        !std::all_of(suffix.begin(), suffix.end(), is_ascii_alnum))
        return {};
    return u'.' + suffix;
#endif
}

QString private_subdir(const QString& parent, const QString& name, QString* reason) {
    if (parent.isEmpty())
        return refuse(reason, QStringLiteral("没有可用的用户临时文件夹"));
    const QString dir = QDir(parent).filePath(name);
    const QByteArray native = QFile::encodeName(dir);
    // Creates one level only, so `parent` must exist. EEXIST is no failure here: the checks below
    // decide whether what already stands there is acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(reason, QStringLiteral("无法创建文件夹 %1：%2")
                                  .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report its target as a folder.
    if (::lstat(native.constData(), &st) != 0)
        return refuse(reason, QStringLiteral("无法访问文件夹 %1").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return refuse(reason, QStringLiteral("%1 不是文件夹（或是一个链接）").arg(dir));
    if (st.st_uid != ::getuid())
        return refuse(reason, QStringLiteral("文件夹 %1 属于其他用户").arg(dir));
    return dir;
}

} // namespace qorvel::platform
