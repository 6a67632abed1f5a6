#pragma once
// How a local file is handed to the media back end. A path whose name is valid UTF-8 goes as its
// file URL. Qt 6.4's media player turns every file URL into a path text and back before the
// back end sees it, which replaces bytes that are not UTF-8; a name holding such bytes is
// therefore opened here and handed over as the URL of that open file (/proc/self/fd/N), which
// reaches the very file whatever its name. The descriptors of the most recent such files stay
// open, so that the current source (and a replay of it) stays valid.

#include <QString>
#include <QUrl>

namespace qorvel::platform {

// The most descriptors kept open for media URLs.
inline constexpr int MAX_MEDIA_DESCRIPTORS = 8;

// The URL the media back end is given for the local file `path`: file_url(path) for a name
// without kept bytes; otherwise the URL of an open descriptor of the file (a name that cannot be
// opened as a regular file gets its file_url all the same, and fails in the back end as any
// missing file does).
QUrl media_url(const QString& path);
// The local path behind a URL made by media_url (or any local file URL), or the empty text.
QString media_path(const QUrl& url);

} // namespace qorvel::platform
