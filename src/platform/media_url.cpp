/*
 * Gives the player a URL for a path and finds the path again from the URL. Where has_kept_bytes()
 * holds, media_url opens the file and names it through /proc/self/fd, keeping the descriptor in a
 * bounded list shared under one mutex. Such a URL works while its entry is kept; media_path
 * searches the same list before decoding the URL itself.
 */
#include "platform/media_url.h"

#include "platform/file_names.h"
#include "platform/local_file.h"

#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

#include <deque>

namespace qorvel::platform {

namespace {

// The open descriptor keeps the inode number from being reused, so a matching device and inode
// really mean the same file.
struct KeptMedia {
    QString path;
    FileDescriptor fd;
    quint64 device = 0;
    quint64 inode = 0;
    QUrl url;
};

// Most recently requested first.
struct MediaDescriptors {
    QMutex lock;
    std::deque<KeptMedia> kept;
};

MediaDescriptors& descriptors() {
    static MediaDescriptors instance;
    return instance;
}

QUrl descriptor_url(int fd) {
    return QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

// Whether `path` still names the file kept open as (device, inode).
bool still_names(const QString& path, quint64 device, quint64 inode) {
    struct stat st {};
    return ::stat(name_to_bytes(path).constData(), &st) == 0 && quint64(st.st_dev) == device &&
           quint64(st.st_ino) == inode;
}

} // namespace

QUrl media_url(const QString& path) {
    if (!has_kept_bytes(path))
        return file_url(path);
    MediaDescriptors& d = descriptors();
    const QMutexLocker guard(&d.lock);
    for (auto it = d.kept.begin(); it != d.kept.end(); ++it) {
        // If the path now names another file, the old entry stays until it is pushed out, and a
        // new one is opened below.
        if (it->path == path && still_names(path, it->device, it->inode)) {
            KeptMedia found = std::move(*it);
            d.kept.erase(it);
            const QUrl url = found.url;
            // Moving the entry to the front protects it longest from removal.
            d.kept.push_front(std::move(found));
            return url;
        }
    }
    OpenedFile opened = open_regular_file(path);
    if (opened.status != OpenedFile::Status::Ok)
        return file_url(path);
    KeptMedia media{.path = path, .device = opened.device, .inode = opened.inode};
    media.url = descriptor_url(opened.fd.get());
    media.fd = std::move(opened.fd);
    const QUrl url = media.url;
    d.kept.push_front(std::move(media));
    // Dropping the last entry closes its descriptor, which ends the URL given out for it.
    while (d.kept.size() > size_t(MAX_MEDIA_DESCRIPTORS))
        d.kept.pop_back();
    return url;
}

QString media_path(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    {
        MediaDescriptors& d = descriptors();
        const QMutexLocker guard(&d.lock);
        for (const KeptMedia& media : d.kept) {
            if (media.url == url)
                return media.path;
        }
    }
    return path_from_url(url);
}

} // namespace qorvel::platform
