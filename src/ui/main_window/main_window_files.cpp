// Files handed to the window (command line, later starts), drag and drop, and the start-up
// rescan of the folder opened last.

#include "core/app/app_settings.h"
#include "core/probe/scan_task.h"
#include "platform/file_names.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>

namespace qorvel {

// The path is made absolute before its parent is taken, so a bare file name still yields a real
// folder. That folder is remembered for the next start's rescan, and the file itself travels along
// as the entry to play.
void MainWindow::_open_single_file(const QString& path) {
    const QString folder = platform::parent_folder(platform::absolute_path(path));
    store_path(*_settings, KEY_LAST_DIR, folder);
    _browse_root(folder, path);
}

void MainWindow::_open_pending_files() {
    // The waiting list is copied and emptied before anything is opened, so no file is handed on
    // twice should opening lead back here.
    const QStringList files = _pending_files;
    _pending_files.clear();
    _open_external(files);
}

void MainWindow::handle_external_open(const QStringList& paths) {
    _bring_to_front();
    _open_external(paths);
}

void MainWindow::_bring_to_front() {
    // Only a minimised window is restored; calling showNormal on a maximised one would shrink it.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::_open_external(const QStringList& paths) {
    // Only absolute paths of existing regular files are opened.
    const QStringList files = handed_files(paths);
    if (files.isEmpty())
        return;
    if (files.size() == 1) {
        // A lone file goes through its folder, so its neighbours are listed as well. Several files
        // are instead added to the present playlist, and the remembered folder stays as it was.
        if (entry_from_path(files.front()))
            _open_single_file(files.front());
        return;
    }
    QList<MediaEntry> entries;
    for (const QString& f : files) {
        if (auto e = entry_from_path(f))
            entries << *e;
    }
    if (entries.isEmpty())
        return;
    _ensure_playlist_visible();
    playlist->add_entries(entries);
    _report_playlist();
    play_entry(entries.front());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << local_path_of(url);
    }
    if (paths.isEmpty())
        return;
    QStringList dirs;
    for (const QString& p : paths) {
        if (platform::is_folder(p))
            dirs << p;
    }
    // Only the first dropped folder is browsed; the loop below skips every folder.
    if (!dirs.isEmpty())
        _browse_root(dirs.front());
    QList<MediaEntry> added;
    for (const QString& p : paths) {
        if (dirs.contains(p))
            continue;
        if (const auto e = dropped_entry(p))
            added += playlist->add_entries({*e});
    }
    if (added.isEmpty())
        return;
    _ensure_playlist_visible();
    _report_playlist();
    // Playback starts only when the drop held a single local path. One folder plus one file makes
    // two paths, so the file is added but not started.
    if (paths.size() == 1)
        play_entry(added.front());
}

void MainWindow::_load_initial() {
    const QString last = stored_path(*_settings, KEY_LAST_DIR);
    if (last.isEmpty())
        return;
    auto* task = new RecursiveScanTask(last, this);
    connect(task, &RecursiveScanTask::finished_scan, this, &MainWindow::_on_initial_loaded);
    connect(task, &QThread::finished, this, [this, t = QPointer<ScanTaskBase>(task)] {
        if (!t)
            return;
        // The slot is cleared only while it still holds this task, and the task is deleted only
        // while the window is its parent.
        if (_initial_task == t)
            _initial_task = nullptr;
        if (t->parent() == this)
            t->deleteLater();
    });
    _initial_task = task;
    task->start();
}

void MainWindow::_on_initial_loaded(const QString& path, const QList<MediaEntry>& entries) {
    Q_UNUSED(path);
    // A rescan that ends late must not overwrite what the user has browsed to or added meanwhile.
    if (!_browse_path.isEmpty() || !playlist->entries().isEmpty())
        return;
    playlist->set_entries(entries);
    _report_playlist();
}

} // namespace qorvel
