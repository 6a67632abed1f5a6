#pragma once
// Local folders as a media source: one level for browsing, and the recursive scan. Paths are
// joined with "/" ("\\" is an ordinary file-name character) and names are compared exactly. A
// missing, unreadable or non-folder root gives an empty list.

#include "core/media_entry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qorvel {

// One level for browsing: sub-folders, then media files paired with a subtitle of the same stem
// (case ignored) from the same folder; each group sorted by lower-cased name, stable.
QList<MediaEntry> list_directory(const QString& root);
// The most names the recursive scan reads over the whole tree: far more than a media folder
// holds, and a bound on a share or mount that lists without end.
inline constexpr qsizetype MAX_SCAN_NAMES = 200000;

// Every media file of the tree down to max_depth folder levels below root, sorted by lower-cased
// name (stable, walk order), each paired with the first subtitle of its stem met in the walk.
// Each real folder gives its files once, however many links lead to it; the walk stops after
// reading max_names names, keeping what it found until then.
QList<MediaEntry> scan_directory(const QString& root, int max_depth = 4,
                                 qsizetype max_names = MAX_SCAN_NAMES);

namespace detail {
// The paths of every file of the tree, depth first in listing order; links are followed, and
// the files of a folder reached again (by a link, or a link back up the tree) are not repeated.
// At most max_names names are read.
QStringList list_files(const QString& root, int max_depth, qsizetype max_names = MAX_SCAN_NAMES);
// folder + "/" + name, without doubling a "/" that ends the folder; an empty folder gives name.
QString join_path(QStringView folder, QStringView name);
} // namespace detail

} // namespace qorvel
