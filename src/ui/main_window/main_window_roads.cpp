// The folder, file, network-folder and settings roads, the one foreground listing slot, and the
// stopping of worker tasks at close.

#include "core/app/app_settings.h"
#include "core/playback/player_engine.h"
#include "core/probe/probe_cache.h"
#include "core/probe/scan_task.h"
#include "core/sources/net_scan.h"
#include "platform/file_names.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/plain_text.h"
#include "ui/player/player_area.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/widgets.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace qorvel {

namespace {

constexpr int STOP_WAIT_MS = 3000;

// The dialogs' start folder: the folder opened last, else the home folder.
QUrl start_folder(const QSettings& settings) {
    const QString dir = stored_path(settings, KEY_LAST_DIR);
    return platform::file_url(dir.isEmpty() ? QDir::homePath() : dir);
}

} // namespace

// The dialogs answer with URLs: a platform file dialog reports a name that is not UTF-8 with its
// bytes percent-encoded, which local_path_of keeps (a path text would have lost them).
void MainWindow::open_folder() {
    const QString folder = local_path_of(QFileDialog::getExistingDirectoryUrl(
        this, QStringLiteral("打开文件夹"), start_folder(*_settings)));
    if (folder.isEmpty())
        return;
    open_folder_chosen(folder);
}

void MainWindow::open_folder_chosen(const QString& folder) {
    store_path(*_settings, KEY_LAST_DIR, folder);
    _browse_root(folder);
}

void MainWindow::open_file() {
    const QString path = local_path_of(QFileDialog::getOpenFileUrl(
        this, QStringLiteral("打开文件"), start_folder(*_settings),
        QStringLiteral("媒体文件 (*.mp4 *.mkv *.avi *.mov *.wmv *.flv *.ts *.webm *.m4v *.mp3 "
                       "*.flac *.wav *.m4a *.aac *.ogg *.opus *.wma);;所有文件 (*.*)")));
    if (path.isEmpty())
        return;
    _open_single_file(path);
}

void MainWindow::open_net_folder() {
    const QString address = load_net_dir();
    if (address.isEmpty()) {
        open_settings();
        return;
    }
    _browse_root(address);
}

void MainWindow::_update_net_btn() {
    const QString address = load_net_dir();
    set_plain_tooltip(btn_net_folder, address.isEmpty()
                                          ? QStringLiteral("网络文件夹（尚未设置，点击去设置）")
                                          : QStringLiteral("网络文件夹（点击打开）\n") + address);
}

void MainWindow::open_settings() {
    SettingsDialog dlg(this, load_net_dir(), load_iptv(), load_probe_options());
    const int result = dlg.exec();
    _update_net_btn();
    _update_iptv_btn();
    if (result != QDialog::Accepted)
        return;
    const QString address = dlg.address();
    if (!address.isEmpty())
        save_net_dir(address);
    const QString source = dlg.iptv_source();
    if (!source.isEmpty()) {
        if (source != load_iptv())
            clear_probe_cache();
        save_iptv(source);
        if (!load_probe_cache(source))
            _prefetch_iptv();
    }
    save_probe_options(dlg.probe_options());
    _update_net_btn();
    _update_iptv_btn();
}

void MainWindow::_browse_root(const QString& path, const QString& to_play) {
    _nav_stack.clear();
    _start_browse(path, to_play);
}

void MainWindow::_browse_child(const QString& path) {
    if (!_browse_path.isEmpty())
        _nav_stack.push_back(_browse_path);
    _start_browse(path, QString());
}

void MainWindow::_browse_back() {
    if (_nav_stack.isEmpty())
        return;
    const QString top = _nav_stack.takeLast();
    _start_browse(top, QString());
}

void MainWindow::_start_browse(const QString& path, const QString& to_play) {
    _start_scan(new ScanTask(path, this), path, to_play, false);
}

bool MainWindow::_slot_taken() const {
    return _scan_task && _scan_task->isRunning();
}

bool MainWindow::_start_scan(ScanTaskBase* task, const QString& path, const QString& to_play,
                             bool iptv) {
    if (_closing || _slot_taken()) {
        delete task; // never started
        return false;
    }
    _ensure_playlist_visible();
    playlist->count_label()->setText(QStringLiteral("正在载入…"));
    btn_net_folder->setEnabled(false);
    btn_iptv->setEnabled(false);
    _scan_task = task;
    if (iptv) {
        auto* t = static_cast<IptvTask*>(task);
        connect(
            t, &IptvTask::finished_scan, this,
            [this](const QString& source, const QList<MediaEntry>& entries,
                   const IptvLoadStats& stats) { _on_iptv_loaded(source, entries, stats, false); });
        connect(t, &IptvTask::failed_scan, this, &MainWindow::_on_iptv_failed);
        connect(t, &IptvTask::progress, this, &MainWindow::_on_iptv_progress);
    } else {
        _iptv_view = false;
        auto* t = static_cast<ScanTask*>(task);
        connect(t, &ScanTask::finished_scan, this,
                [this, to_play](const QString& p, const QList<MediaEntry>& entries) {
                    _on_browsed(p, entries, to_play, false);
                });
        connect(t, &ScanTask::failed_scan, this, &MainWindow::_on_browse_failed);
    }
    connect(task, &QThread::finished, this, [this, t = QPointer<ScanTaskBase>(task)] {
        if (t)
            _release_scan_task(t);
    });
    Q_UNUSED(path);
    task->start();
    return true;
}

void MainWindow::_release_scan_task(ScanTaskBase* task) {
    if (_scan_task == task) {
        _scan_task = nullptr;
        btn_net_folder->setEnabled(true);
        btn_iptv->setEnabled(true);
    }
    // A task that was let go of at close deletes itself.
    if (task->parent() == this)
        task->deleteLater();
}

void MainWindow::_on_browsed(const QString& path, const QList<MediaEntry>& entries,
                             const QString& to_play, bool iptv) {
    _iptv_view = iptv;
    _browse_path = path;
    playlist->set_entries(entries);
    playlist->set_source(platform::display_name(path), !_nav_stack.isEmpty());
    _report_playlist();
    if (to_play.isEmpty())
        return;
    // Paths compare exactly (POSIX), after both are made absolute and clean.
    const QString wanted = absolute_clean(to_play);
    // The panel shows `entries` as they are: entry i is row i.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MediaEntry& e = entries.at(i);
        if (!e.is_dir && absolute_clean(e.path) == wanted) {
            play_row(int(i));
            return;
        }
    }
}

void MainWindow::_on_browse_failed(const QString& path, const QString& reason) {
    playlist->refresh_count();
    const QString hint =
        is_http_url(path)
            ? QStringLiteral("\n请确认该地址是带文件列表的目录页（Apache/nginx 目录列表），")
            : QString();
    warn(QStringLiteral("无法打开"),
         QStringLiteral("无法打开：") + platform::display_name(path) + u'\n' + reason + hint);
}

// Every task still running loses its result receivers, is asked to stop and waited for; one
// that outlives the wait is let go of and deletes itself once its thread has ended, so that no
// thread object is ever destroyed while its thread runs.
void MainWindow::_shutdown_tasks() {
    const QList<QPointer<ScanTaskBase>> tasks{QPointer<ScanTaskBase>(_iptv_prefetch.data()),
                                              _scan_task, _initial_task};
    _iptv_prefetch = nullptr;
    _scan_task = nullptr;
    _initial_task = nullptr;
    for (const QPointer<ScanTaskBase>& task : tasks) {
        if (task && task->isRunning())
            task->release(STOP_WAIT_MS);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _closing = true;
    engine().stop();
    // The full-screen playback area is a window of its own: take it back, so that closing the
    // main window ends the program.
    if (player_area->isWindow()) {
        if (player_area->_fullscreen)
            player_area->set_fullscreen(false);
        player_area->setParent(centralWidget(), Qt::Widget);
    }
    _shutdown_tasks();
    QMainWindow::closeEvent(event);
}

} // namespace qorvel
