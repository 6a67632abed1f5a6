// Playback control: starting entries, transport, loop modes and the fail-over between streams
// and items.

#include "core/playback/player_engine.h"
#include "core/text_rules.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_log.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QVideoWidget>

namespace qorvel {

namespace {
constexpr int SWITCH_DELAY_MS = 300;
// How long the first video waits for its surface's first update before it opens all the same (a
// window that is never shown). On a busy machine that update comes after a second and more.
constexpr int SURFACE_WAIT_MS = 3000;
Q_LOGGING_CATEGORY(lc_surface, "qorvel.surface")
} // namespace

void MainWindow::play_entry(const MediaEntry& entry) {
    if (entry.is_dir) {
        _browse_child(entry.path);
        return;
    }
    const QList<MediaEntry>& rows = playlist->entries();
    int row = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).path == entry.path) {
            row = int(i);
            break;
        }
    }
    _start_entry(entry, row);
}

void MainWindow::play_row(int row) {
    const QList<MediaEntry>& rows = playlist->entries();
    if (row < 0 || row >= rows.size())
        return;
    // A copy: the list may be replaced while the entry starts.
    const MediaEntry entry = rows.at(row);
    if (entry.is_dir)
        _browse_child(entry.path);
    else
        _start_entry(entry, row);
}

void MainWindow::_on_play_requested(const MediaEntry& entry) {
    if (playlist->current_entry() == entry)
        play_row(playlist->current_index());
    else
        play_entry(entry);
}

void MainWindow::_start_entry(const MediaEntry& entry, int row) {
    _cur_entry = entry;
    const QStringList urls = source_urls(entry);
    _failover.start_entry(int(urls.size()));
    // One pass of arg() with texts: a name holding "%1" or "%2" stays as it is.
    src_dbg(QStringLiteral("播放 [%1] 源数=%2")
                .arg(log_name(entry.name), QString::number(urls.size())));
    // The video sink is final before the stream is opened: with the GStreamer back end a sink
    // element replaced while the pipeline prerolls or starts playing often leaves the picture
    // black and the pipeline short of PLAYING. The sink changes when the output is bound (so the
    // stream is opened with its output, bound while the player has no source), and once more
    // when the video surface is first updated on screen (it makes its renderer and hands it to
    // the sink): until then, the video page is shown first and the stream opened after that
    // update. Before the window's first paint nothing is opened either.
    _pending_open.reset();
    const QUrl url = to_qurl(entry.path);
    if (_playback_up && (!entry.is_video || _surface_exposed)) {
        engine().open_url(url, entry.is_video ? player_area->video_view->output() : nullptr);
    } else {
        // The stream playing so far ends now: its errors and its end must not be taken for the
        // waiting entry's.
        if (engine().has_backend())
            engine().stop();
        _pending_open = PendingOpen{url, entry.is_video};
        if (entry.is_video)
            QTimer::singleShot(SURFACE_WAIT_MS, this, [this, url] {
                if (!_pending_open || _pending_open->url != url)
                    return; // another entry was started meanwhile
                qCInfo(lc_surface) << "video surface not updated after" << SURFACE_WAIT_MS
                                   << "ms; opening all the same";
                _surface_exposed = true; // or it never will be
                _open_pending(url);
            });
    }
    if (entry.is_video)
        player_area->show_video(entry);
    else
        player_area->show_audio(entry);
    playlist->mark_current(row);
}

void MainWindow::_open_pending(const QUrl& url) {
    if (!_pending_open || _pending_open->url != url)
        return; // another entry was started meanwhile
    if (!_playback_up)
        return; // opened when playback comes up, after the first paint
    const bool video = _pending_open->video;
    const QUrl target = url; // `url` may be the pending open's own, which reset() destroys
    _pending_open.reset();
    engine().open_url(target, video ? player_area->video_view->output() : nullptr);
}

void MainWindow::_toggle_play() {
    engine().play_or_pause();
}

void MainWindow::play_next() {
    if (const auto next = playlist->next_row(true))
        play_row(*next);
}

void MainWindow::play_prev() {
    if (const auto prev = playlist->prev_row(true))
        play_row(*prev);
}

void MainWindow::_on_loop_changed(int mode) {
    for (ControlBar* bar : {player_area->video_view->bar, player_area->audio_view->bar}) {
        if (bar->loop_mode() != mode)
            bar->set_loop_mode(mode);
    }
}

void MainWindow::_on_delete(const MediaEntry& entry) {
    playlist->remove_entry(entry);
    _report_playlist();
}

// Runs `action` after the switch delay unless another entry was started, or another stream
// opened, meanwhile: a delayed switch or skip belongs to the stream whose failure caused it.
void MainWindow::_after_delay(void (MainWindow::*action)()) {
    const quint64 generation = _failover.generation();
    const int source = _failover.current_source();
    QTimer::singleShot(SWITCH_DELAY_MS, this, [this, action, generation, source] {
        if (_failover.generation() == generation && _failover.current_source() == source)
            (this->*action)();
    });
}

void MainWindow::_on_media_status(QMediaPlayer::MediaStatus status) {
    QMediaPlayer* player = engine().player();
    if (player->playbackState() == QMediaPlayer::PlayingState)
        _failover.on_playing();
    if (status != QMediaPlayer::EndOfMedia)
        return;
    const int mode = player_area->active_bar()->loop_mode();
    const qint64 duration = player->duration();
    if (mode == LOOP_ONE && duration > 0) {
        engine().replay();
        return;
    }
    if (duration <= 0 && _failover.has_next_source()) {
        src_dbg(QStringLiteral("EndOfMedia 无时长且还有备用源 → 当作断流切源"));
        _after_delay(&MainWindow::_switch_source_delayed);
        return;
    }
    if (const auto next = playlist->next_row(mode != LOOP_OFF))
        play_row(*next);
    else
        engine().stop();
}

void MainWindow::_on_error(const QString& message) {
    const QString source = engine().source().toString();
    const ErrorDecision d = _failover.on_error(message, source, monotonic_seconds());
    engine().stop();
    switch (d.action) {
    case ErrorAction::SwitchSource:
        src_dbg(QStringLiteral("出错→切备用源（repeat=%1）：%2")
                    .arg(d.repeat ? QStringLiteral("True") : QStringLiteral("False"),
                         text::left_code_points(message, 60)));
        _after_delay(&MainWindow::_switch_source_delayed);
        return;
    case ErrorAction::Nothing:
        return;
    case ErrorAction::SkipItem:
        _after_delay(&MainWindow::_skip_broken);
        return;
    case ErrorAction::Warn:
        warn(QStringLiteral("播放错误"),
             message + QStringLiteral("\n\n连续多个文件无法播放，已停止自动播放。\n"
                                      "（网络源请检查地址是否有效、编码是否受支持）"));
        return;
    }
}

void MainWindow::_skip_broken() {
    if (_try_next_source())
        return;
    if (const auto next = playlist->next_row(true))
        play_row(*next);
}

void MainWindow::_switch_source_delayed() {
    _try_next_source();
}

bool MainWindow::_try_next_source() {
    if (!_cur_entry || !_failover.has_next_source())
        return false;
    const int index = _failover.advance_source();
    const QStringList urls = source_urls(*_cur_entry);
    src_dbg(QStringLiteral("切源 [%1] → %2/%3")
                .arg(log_name(_cur_entry->name), QString::number(index + 1),
                     QString::number(urls.size())));
    engine().open_url(to_qurl(urls.at(index)));
    return true;
}

void MainWindow::_on_stalled() {
    if (_try_next_source() || !_cur_entry)
        return;
    switch (_failover.on_unanswered_stall(engine().played_on_since_open())) {
    case StallAction::Nothing:
        return;
    case StallAction::Reopen:
        // Opened again once where it froze: a stream that stopped delivering often plays on
        // when it is asked afresh.
        src_dbg(
            QStringLiteral("判卡但 [%1] 没有备用源可切（该频道共 %2 条源）")
                .arg(log_name(_cur_entry->name), QString::number(source_urls(*_cur_entry).size())));
        engine().reopen();
        return;
    case StallAction::ReopenQuietly:
        // It played on after the last reopening and froze again later: a new stall.
        engine().reopen();
        return;
    case StallAction::GiveUp:
        // Opened again and still frozen: the item is as broken as a file that does not open, and
        // says so where playback errors are shown.
        src_dbg(QStringLiteral("重开后仍卡住 [%1] → 按出错处理").arg(log_name(_cur_entry->name)));
        engine().fail(QStringLiteral("播放停滞，重新打开后仍无进展"));
        return;
    }
}

} // namespace qorvel
