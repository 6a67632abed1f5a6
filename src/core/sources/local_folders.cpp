#include "core/sources/local_folders.h"

#include "core/text_rules.h"
#include "platform/file_names.h"

#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>

namespace qorvel {

namespace {

// One name of a folder listing: the path for the file system (bytes as listed) and for the
// entries, and the name, both kept losslessly (platform/file_names.h).
struct Listed {
    QByteArray fs_path;
    QString path;
    QString name;
};

QByteArray join_bytes(const QByteArray& folder, const char* name) {
    if (folder.isEmpty())
        return QByteArray(name);
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

bool stat_mode(const QByteArray& path, mode_t& mode) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

bool is_folder(const QByteArray& path) {
    mode_t mode = 0;
    return stat_mode(path, mode) && S_ISDIR(mode);
}

bool is_regular_file(const QByteArray& path) {
    mode_t mode = 0;
    return stat_mode(path, mode) && S_ISREG(mode);
}

// Every name of a folder in the order the system lists them ("." and ".." left out), or none
// when the folder cannot be opened or its listing fails part way. With a budget, each name read
// uses one of it, and the listing ends early when none is left.
std::optional<QList<Listed>> list_folder(const QString& root, qsizetype* budget = nullptr) {
    const QByteArray fs_root = platform::name_to_bytes(root);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fs_root.constData()), &::closedir);
    if (!dir)
        return std::nullopt;
    QList<Listed> listed;
    while (budget == nullptr || *budget > 0) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        if (budget != nullptr)
            --*budget;
        const QString name = platform::name_from_bytes(item->d_name);
        listed.append(
            Listed{join_bytes(fs_root, item->d_name), detail::join_path(root, name), name});
    }
    return listed;
}

QString base_name(QStringView path) {
    return path.sliced(path.lastIndexOf(u'/') + 1).toString();
}

// Lower-cased stem of a subtitle file -> its paths in the order they were met.
using SubtitleMap = QHash<QString, QStringList>;

void add_subtitle(SubtitleMap& map, const QString& name, const QString& path) {
    map[detail::stem_of(name).toLower()].append(path);
}

std::optional<QString> subtitle_for(const SubtitleMap& map, const QString& name) {
    const auto it = map.constFind(detail::stem_of(name).toLower());
    if (it == map.cend() || it->isEmpty())
        return std::nullopt;
    return it->first();
}

// `name` is the file's name as listed; the entry shows it with U+FFFD for undecodable bytes.
MediaEntry media_entry(const QString& path, const QString& name, const SubtitleMap& subtitles) {
    return MediaEntry{.path = path,
                      .name = platform::display_name(name),
                      .is_video = is_video_ext(detail::ext_of(name)),
                      .subtitle_path = subtitle_for(subtitles, name)};
}

// Stable sort by lower-cased name in code-point order.
template <typename T, typename NameOf>
void sort_by_name(QList<T>& items, NameOf name_of) {
    QList<std::pair<QString, T>> keyed;
    keyed.reserve(items.size());
    for (const T& item : items)
        keyed.append({name_of(item).toLower(), item});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return text::less_code_points(a.first, b.first);
    });
    items.clear();
    for (auto& [key, item] : keyed)
        items.append(std::move(item));
}

// One walk of a tree. A real folder (device and inode, reached by any path or link) is walked
// once for its files; it is walked again only for its sub-folders, when it is met again with
// more levels left below it than before (a link deep in the tree may reach it first), so links
// neither repeat files nor hide folders that the depth allows. `names_left` bounds the names
// read over the whole walk.
struct Walk {
    QHash<std::pair<quint64, quint64>, int> levels_walked;
    qsizetype names_left = 0;
    QStringList files;
};

void walk(const QString& root, const QByteArray& fs_root, int max_depth, Walk& w) {
    struct stat st {};
    if (max_depth < 0 || w.names_left <= 0 || ::stat(fs_root.constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return;
    const std::pair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
    const auto seen = w.levels_walked.constFind(id);
    const bool first = seen == w.levels_walked.cend();
    if (!first && *seen >= max_depth)
        return;
    w.levels_walked.insert(id, max_depth);
    const std::optional<QList<Listed>> listed = list_folder(root, &w.names_left);
    if (!listed)
        return;
    for (const Listed& item : *listed) {
        mode_t mode = 0;
        if (!stat_mode(item.fs_path, mode))
            continue;
        if (S_ISREG(mode)) {
            if (first)
                w.files.append(item.path);
        } else if (S_ISDIR(mode)) {
            walk(item.path, item.fs_path, max_depth - 1, w);
        }
    }
}

} // namespace

namespace detail {

QString join_path(QStringView folder, QStringView name) {
    if (folder.isEmpty())
        return name.toString();
    QString joined = folder.toString();
    if (!folder.endsWith(u'/'))
        joined += u'/';
    joined.append(name);
    return joined;
}

QStringList list_files(const QString& root, int max_depth, qsizetype max_names) {
    Walk w;
    w.names_left = max_names;
    walk(root, platform::name_to_bytes(root), max_depth, w);
    return w.files;
}

} // namespace detail

QList<MediaEntry> list_directory(const QString& root) {
    if (!is_folder(platform::name_to_bytes(root)))
        return {};
    const std::optional<QList<Listed>> listed = list_folder(root);
    if (!listed)
        return {};

    QList<Listed> folders;
    QList<Listed> files;
    SubtitleMap subtitles;
    for (const Listed& item : *listed) {
        const QString ext = detail::ext_of(item.name);
        if (is_folder(item.fs_path)) {
            folders.append(item);
            continue;
        }
        if (is_media_ext(ext))
            files.append(item);
        else if (is_subtitle_ext(ext) && is_regular_file(item.fs_path))
            add_subtitle(subtitles, item.name, item.path);
    }
    sort_by_name(folders, [](const Listed& l) { return l.name; });
    sort_by_name(files, [](const Listed& l) { return l.name; });

    QList<MediaEntry> result;
    result.reserve(folders.size() + files.size());
    for (const Listed& folder : folders)
        result.append(MediaEntry{.path = folder.path,
                                 .name = platform::display_name(folder.name),
                                 .is_video = false,
                                 .is_dir = true});
    for (const Listed& file : files)
        result.append(media_entry(file.path, file.name, subtitles));
    return result;
}

QList<MediaEntry> scan_directory(const QString& root, int max_depth, qsizetype max_names) {
    if (!is_folder(platform::name_to_bytes(root)))
        return {};
    const QStringList paths = detail::list_files(root, max_depth, max_names);
    SubtitleMap subtitles;
    for (const QString& path : paths) {
        const QString name = base_name(path);
        if (is_subtitle_ext(detail::ext_of(name)))
            add_subtitle(subtitles, name, path);
    }
    QList<MediaEntry> entries;
    for (const QString& path : paths) {
        const QString name = base_name(path);
        if (is_media_ext(detail::ext_of(name)))
            entries.append(media_entry(path, name, subtitles));
    }
    sort_by_name(entries, [](const MediaEntry& e) { return base_name(e.path); });
    return entries;
}

} // namespace qorvel
