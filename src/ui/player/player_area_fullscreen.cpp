// Player full screen: the idle poll that slides the overlay bar out and blanks the cursor after
// 3 s without activity while playing, and the volume keys.

#include "core/playback/player_engine.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/player_math.h"
#include "ui/player/video_view.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QVideoWidget>

namespace qorvel {

// The cursor position and the idle start are renewed before the poll timer starts, so the first
// poll compares with the present and the full idle time counts from the switch. Leaving also goes
// through _show_controls(), which gives back a blanked cursor and a hidden bar before polling
// stops.
void PlayerArea::set_fullscreen(bool flag) {
    _fullscreen = flag;
    video_view->set_bar_overlay(flag);
    _last_cursor_pos = QCursor::pos();
    _idle_since = monotonic_seconds();
    _show_controls();
    if (flag) {
        _idle_timer->start();
    } else {
        _idle_timer->stop();
    }
}

void PlayerArea::nudge_volume(int delta) {
    if (_fullscreen) {
        _show_controls();
        _idle_since = monotonic_seconds();
    }
    ControlBar* bar = active_bar();
    bar->nudge_volume(delta);
    // The wait is read after _show_controls(), which may just have started a slide: the hint then
    // comes 30 ms after the slide's duration. Passing the bar as context drops the call if the bar
    // is destroyed first.
    const int wait = video_view->bar_animating() ? VideoView::BAR_SLIDE_MS + 30 : 0;
    QTimer::singleShot(wait, bar, [bar] { bar->show_volume_hint(); });
}

QRect PlayerArea::_controls_rect() const {
    const ControlBar* bar = video_view->bar;
    return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

void PlayerArea::_show_controls() {
    _restore_cursor();
    // Both this class's flag and the view's own state must say shown; if they disagree, the slide
    // is requested again.
    if (_bar_visible && video_view->bar_shown()) {
        return;
    }
    _bar_visible = true;
    video_view->slide_bar(true);
}

void PlayerArea::_hide_controls() {
    if (!_bar_visible) {
        return;
    }
    _bar_visible = false;
    video_view->slide_bar(false);
    // Without a running slide the cursor is blanked at once; otherwise that is left to
    // _on_bar_done(false).
    if (!video_view->bar_animating()) {
        _hide_cursor();
    }
}

void PlayerArea::_hide_cursor() {
    if (video_view->video)
        video_view->video->setCursor(Qt::BlankCursor);
    setCursor(Qt::BlankCursor);
    _cursor_hidden = true;
}

void PlayerArea::_restore_cursor() {
    if (!_cursor_hidden) {
        return;
    }
    if (video_view->video)
        video_view->video->unsetCursor();
    unsetCursor();
    _cursor_hidden = false;
}

void PlayerArea::_on_bar_done(bool shown) {
    if (!shown) {
        _hide_cursor();
    }
}

void PlayerArea::_poll_fullscreen_idle() {
    if (!_fullscreen) {
        return;
    }
    const double now = monotonic_seconds();
    // While nothing plays, each poll restarts the idle time, so resuming grants the full 3 s
    // again.
    if (!engine().playing()) {
        _show_controls();
        _idle_since = now;
        return;
    }
    const QPoint pos = QCursor::pos();
    const bool moved = cursor_moved(_last_cursor_pos, pos);
    // Stored on each poll while playing, so movement is measured between neighbouring polls: a
    // drift of 2 pixels per poll never counts.
    _last_cursor_pos = pos;
    const bool hovering_bar = _bar_visible && _controls_rect().contains(pos);
    const bool holding = QApplication::mouseButtons() != Qt::NoButton;
    const bool floating = video_view->bar->floating_open();
    if (moved || hovering_bar || holding || floating) {
        _show_controls();
        _idle_since = now;
        return;
    }
    if (_bar_visible && !video_view->bar_animating() &&
        now - _idle_since >= AUTO_HIDE_MS / 1000.0) {
        _hide_controls();
    }
}

} // namespace qorvel
