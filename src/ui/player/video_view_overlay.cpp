// The video page's overlay bar of player full screen: the control bar leaves the page's layout,
// becomes a frameless tool window on the bottom edge of the full-screen window and slides in and
// out of view.

#include "core/app/theme.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_math.h"
#include "ui/player/video_view.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace qorvel {

// Reads _bar_h, so a caller has to refresh that from the bar's size hint first.
QPoint VideoView::_bar_target(bool show) const {
    return overlay_bar_target(window()->geometry(), _bar_h, show);
}

bool VideoView::bar_animating() const {
    return _bar_anim->state() == QAbstractAnimation::Running;
}

void VideoView::set_bar_overlay(bool on) {
    if (on == _bar_overlay) {
        return;
    }
    // While this flag is set, _on_bar_anim_finished returns at once, so stopping a slide here
    // cannot hide the bar or emit bar_done in the middle of the switch.
    _bar_settling = true;
    _bar_anim->stop();
    _bar_settling = false;
    _bar_overlay = on;
    bar->dismiss_volume_popup();
    bar->hide();
    if (on) {
        _lay->setContentsMargins(0, 0, 0, 0);
        _lay->removeWidget(bar);
        bar->setParent(window(), Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        bar->setAttribute(Qt::WA_TranslucentBackground, true);
        bar->setAttribute(Qt::WA_ShowWithoutActivating, true);
        bar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // The overlay starts out of view and ignores the mouse until slide_bar(true) brings it in.
        // The height is taken before the geometry because _bar_target uses it.
        _bar_shown = false;
        _bar_h = bar->sizeHint().height();
        bar->setGeometry(QRect(_bar_target(false), QSize(window()->width(), _bar_h)));
        bar->show();
        bar->raise();
    } else {
        bar->setAttribute(Qt::WA_TranslucentBackground, false);
        bar->setAttribute(Qt::WA_ShowWithoutActivating, false);
        bar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // setParent hides the widget, hence the show() below. Index 1 puts the bar back right
        // after the layout's first item.
        bar->setParent(this, Qt::Widget);
        _lay->insertWidget(1, bar);
        _lay->setContentsMargins(0, 0, 0, R::px(8));
        _bar_shown = true;
        bar->show();
    }
}

void VideoView::slide_bar(bool show) {
    if (!_bar_overlay) {
        bar->setVisible(show);
        _bar_shown = show;
        return;
    }
    // A repeated request is dropped only at rest. During a slide it goes on, which lets
    // _sync_bar_geometry aim the slide anew after a resize.
    if (_bar_shown == show && !bar_animating()) {
        return;
    }
    _bar_shown = show;
    bar->setAttribute(Qt::WA_TransparentForMouseEvents, !show);
    _bar_h = bar->sizeHint().height();
    bar->resize(window()->width(), _bar_h);
    bar->show();
    bar->raise();
    _bar_settling = true;
    _bar_anim->stop();
    // Starting from the current position lets a slide that is reversed halfway turn back without a
    // jump.
    _bar_anim->setStartValue(bar->pos());
    _bar_anim->setEndValue(_bar_target(show));
    _bar_anim->start();
    _bar_settling = false;
}

void VideoView::_on_bar_anim_finished() {
    if (_bar_settling || bar_animating()) {
        return;
    }
    // The signal goes out last, when the bar is already hidden or placed at its final position.
    if (!_bar_shown) {
        bar->hide();
    }
    _sync_bar_geometry();
    emit bar_done(_bar_shown);
}

void VideoView::_sync_bar_geometry() {
    if (!_bar_overlay) {
        return;
    }
    if (bar_animating()) {
        slide_bar(_bar_shown);
        return;
    }
    _bar_h = bar->sizeHint().height();
    bar->setGeometry(QRect(_bar_target(_bar_shown), QSize(window()->width(), _bar_h)));
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _sync_bar_geometry();
}

} // namespace qorvel
