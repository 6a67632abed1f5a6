// The IPTV road (cached result, adopting a running prefetch, or a foreground load) and the
// background prefetch of the saved source.

#include "core/app/app_settings.h"
#include "core/probe/probe_cache.h"
#include "core/probe/scan_task.h"
#include "platform/file_names.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_log.h"
#include "ui/plain_text.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/widgets.h"

#include <QMenu>

namespace qorvel {

namespace {
// The longest time, in milliseconds, that stopping a prefetch may hold up its caller.
constexpr int STOP_WAIT_MS = 3000;
} // namespace

void MainWindow::open_iptv() {
    const QString saved = load_iptv();
    if (saved.isEmpty()) {
        open_settings();
        return;
    }
    _start_iptv(saved);
}

void MainWindow::_on_iptv_menu(QPoint pos) {
    const QString saved = load_iptv();
    if (saved.isEmpty())
        return;
    QMenu menu(this);
    menu.setStyleSheet(window_menu_qss());
    QAction* recheck = menu.addAction(QStringLiteral("重新检测频道（立即重检）"));
    // The menu's exec blocks until it closes and returns null when it is dismissed, which never
    // equals the recheck action. The recheck passes force, so the stored result is not used.
    if (menu.exec(btn_iptv->mapToGlobal(pos)) == recheck)
        _start_iptv(saved, true);
}

void MainWindow::_update_iptv_btn() {
    const QString source = load_iptv();
    set_plain_tooltip(btn_iptv, source.isEmpty()
                                    ? QStringLiteral("IPTV 直播（尚未设置，点击去设置）")
                                    : QStringLiteral("IPTV 直播（点击打开）\n") +
                                          platform::display_name(source) +
                                          QStringLiteral("\n右键：立即重新检测频道"));
}

// Takes the cheapest road that fits: a stored result is shown at once, a running prefetch of the
// same source is adopted, and otherwise a foreground task starts. A taken slot ends the call
// before the folder history is cleared, so a refused request changes nothing.
void MainWindow::_start_iptv(const QString& source, bool force) {
    if (_slot_taken())
        return;
    _nav_stack.clear();
    if (force) {
        // Once untracked, the background run can no longer store or show its result over that of
        // the forced check.
        _abort_prefetch();
    } else {
        if (const auto cached = load_probe_cache(source)) {
            _ensure_playlist_visible();
            _on_iptv_loaded(source, cached->entries, cached->stats, true);
            return;
        }
        if (_iptv_prefetch && _iptv_prefetch->isRunning() && _iptv_prefetch->source == source) {
            _ensure_playlist_visible();
            // Adopting starts no task. This flag makes the prefetch handlers, silent until now,
            // pass their progress and result on to the playlist.
            _iptv_view = true;
            playlist->count_label()->setText(QStringLiteral("正在检测…"));
            return;
        }
    }
    auto* task = new IptvTask(source, this, 15.0, load_probe_options());
    _start_scan(task, source, QString(), true);
}

void MainWindow::_on_iptv_progress(int done, int total) {
    if (const auto text = iptv_progress_text(done, total))
        playlist->count_label()->setText(*text);
}

// Shared by three callers' results: a stored one, a foreground load and an adopted prefetch. The
// first and last pass cached as true, because their data is in the cache already; only a fresh
// result whose channels were probed is saved here.
void MainWindow::_on_iptv_loaded(const QString& source, const QList<MediaEntry>& entries,
                                 const std::optional<IptvLoadStats>& stats, bool cached) {
    _on_browsed(source, entries, QString(), true);
    if (!entries.isEmpty())
        src_dbg(iptv_load_message(entries, stats));
    if (!cached && stats && stats->probed)
        save_probe_cache(source, entries, stats);
    const QString note = iptv_stats_note(stats, cached);
    if (!note.isEmpty())
        playlist->set_count_note(note);
}

void MainWindow::_on_iptv_failed(const QString& source, const QString& reason) {
    // The count is refreshed before the warning, because the default box is modal and later steps
    // would wait until the user closes it.
    playlist->refresh_count();
    warn(QStringLiteral("无法加载 IPTV 源"),
         QStringLiteral("无法加载 IPTV 源：\n") + source + u'\n' + reason +
             QStringLiteral("\n\n可在“设置”里修改 IPTV 源地址。"));
}

void MainWindow::_prefetch_iptv() {
    if (_closing)
        return;
    const QString saved = load_iptv();
    // A source with a usable stored result needs no background check.
    if (saved.isEmpty() || load_probe_cache(saved))
        return;
    if (_iptv_prefetch && _iptv_prefetch->isRunning()) {
        // A run for the saved source is left alone, while one for a source that has since been
        // changed is stopped and replaced.
        if (_iptv_prefetch->source == saved)
            return;
        _abort_prefetch();
    }
    auto* task = new IptvTask(saved, this, 15.0, load_probe_options());
    // Reports of a prefetch that was aborted or replaced may already be queued when its
    // receivers are disconnected, and Qt still delivers those: only the tracked prefetch speaks.
    const QPointer<IptvTask> tracked(task);
    connect(task, &IptvTask::progress, this, [this, tracked](int done, int total) {
        if (_is_tracked_prefetch(tracked))
            _on_prefetch_progress(done, total);
    });
    connect(task, &IptvTask::finished_scan, this,
            [this, tracked](const QString& source, const QList<MediaEntry>& entries,
                            const IptvLoadStats& stats) {
                if (_is_tracked_prefetch(tracked))
                    _on_prefetch_loaded(source, entries, stats);
            });
    connect(task, &IptvTask::failed_scan, this, [this, tracked] {
        if (_is_tracked_prefetch(tracked))
            _on_prefetch_failed();
    });
    connect(task, &QThread::finished, this, [this, t = QPointer<IptvTask>(task)] {
        if (!t)
            return;
        // The slot is emptied when the thread has ended, not when a result arrives, so reports
        // sent during the run still find their task tracked. A newer prefetch in the slot is left
        // untouched.
        if (_iptv_prefetch == t)
            _iptv_prefetch = nullptr;
        if (t->parent() == this)
            t->deleteLater();
    });
    _iptv_prefetch = task;
    task->start();
}

bool MainWindow::_is_tracked_prefetch(const IptvTask* task) const {
    // The null check matters: after an abort the slot is null, and a deleted task's pointer is
    // null too, so comparing alone would let a dead task's queued reports through.
    return task && task == _iptv_prefetch;
}

void MainWindow::_on_prefetch_progress(int done, int total) {
    if (_iptv_view)
        _on_iptv_progress(done, total);
}

void MainWindow::_on_prefetch_loaded(const QString& source, const QList<MediaEntry>& entries,
                                     const IptvLoadStats& stats) {
    // A list that was not probed is neither stored nor shown; a waiting IPTV view only gets its
    // count refreshed.
    if (!stats.probed) {
        if (_iptv_view)
            playlist->refresh_count();
        return;
    }
    // The result is stored even when the view is closed, so a later click can be answered from the
    // cache.
    save_probe_cache(source, entries, stats);
    if (_iptv_view)
        _on_iptv_loaded(source, entries, stats, true);
}

// A background failure raises no warning box, even when the user is waiting on the adopted
// prefetch.
void MainWindow::_on_prefetch_failed() {
    if (_iptv_view)
        playlist->refresh_count();
}

void MainWindow::_abort_prefetch() {
    IptvTask* task = _iptv_prefetch;
    // The slot is cleared before the wait, so reports still queued from this task fail the
    // tracking check.
    _iptv_prefetch = nullptr;
    // A prefetch that outlives its wait is let go of (it deletes itself when its thread ends),
    // so that closing the window never destroys it while it runs.
    if (task && task->isRunning())
        task->release(STOP_WAIT_MS);
}

} // namespace qorvel
