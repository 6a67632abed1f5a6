// The volume members of ControlBar: mute and restore, the hover popup and its poll, the nudge of
// the full-screen keys and the hint that shows the popup after it.

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "ui/plain_text.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_math.h"
#include "ui/player/volume_popup.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWindow>

namespace qorvel {

bool ControlBar::eventFilter(QObject* obj, QEvent* event) {
    const bool watched = obj == btn_vol || obj == _vol_popup || obj == _vol_popup->slider ||
                         obj == _vol_popup->value_lbl;
    if (watched && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        _keep_volume();
        return false;
    }
    return QFrame::eventFilter(obj, event);
}

void ControlBar::_keep_volume() {
    _vol_outside_since = 0.0;
    if (!_vol_popup->isVisible()) {
        _show_volume();
    }
    if (!_vol_hover_timer->isActive()) {
        _vol_hover_timer->start();
    }
}

void ControlBar::_show_volume() {
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        return;
    }
    _vol_popup->set_value(volume_percent(engine().volume()));
    const QPoint top_left = btn_vol->mapToGlobal(btn_vol->rect().topLeft());
    std::optional<QRect> available;
    if (const QScreen* screen = btn_vol->screen()) {
        available = screen->availableGeometry();
    }
    _vol_popup->move(
        volume_popup_pos(top_left, btn_vol->width(), _vol_popup->size(), available, VOL_GAP));
    // The popup has no parent widget, so the window manager would stack it on its own: below a
    // full-screen window, whose layer is above the one of windows that stay on top. Transient
    // for the window the button sits in (the main window, or the overlay bar of player full
    // screen), it is kept above that window.
    _vol_popup->winId(); // makes its window
    _vol_popup->windowHandle()->setTransientParent(btn_vol->window()->windowHandle());
    _vol_popup->show();
    _vol_popup->raise();
}

QRect ControlBar::_volume_rect(const QWidget* w) const {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->rect().size());
}

void ControlBar::_poll_volume_hover() {
    if (!_vol_popup->isVisible()) {
        _vol_hover_timer->stop();
        return;
    }
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        dismiss_volume_popup();
        return;
    }
    const double now = monotonic_seconds();
    if (now < _vol_hold_until) {
        return;
    }
    const QPoint pos = QCursor::pos();
    const int pad = std::max(R::px(8), VOL_GAP + R::px(4));
    const bool near = _volume_rect(btn_vol).adjusted(-pad, -pad, pad, pad).contains(pos) ||
                      _volume_rect(_vol_popup).adjusted(-pad, -pad, pad, pad).contains(pos);
    switch (volume_hover_step(now, _vol_outside_since, near)) {
    case HoverStep::inside:
        _vol_outside_since = 0.0;
        break;
    case HoverStep::start_outside:
        _vol_outside_since = now;
        break;
    case HoverStep::wait:
        break;
    case HoverStep::hide:
        _vol_popup->hide();
        _vol_hover_timer->stop();
        break;
    }
}

void ControlBar::show_volume_hint() {
    if (!isVisible()) {
        return;
    }
    _show_volume();
    _vol_hold_until = monotonic_seconds() + 1.0;
    if (!_vol_hover_timer->isActive()) {
        _vol_hover_timer->start();
    }
}

void ControlBar::dismiss_volume_popup() {
    _vol_popup->hide();
    _vol_hover_timer->stop();
}

void ControlBar::nudge_volume(int delta) {
    const int v = nudged_volume(volume_percent(engine().volume()), delta);
    if (v != 0) {
        _last_volume = v;
    }
    _set_volume(v);
}

void ControlBar::_on_vol_click() {
    const int cur = volume_percent(engine().volume());
    if (cur > 0) {
        _last_volume = cur;
        _set_volume(0);
    } else {
        _set_volume(_last_volume != 0 ? _last_volume : 60);
    }
}

void ControlBar::_set_volume(int v) {
    engine().set_volume(v);
    _vol_popup->set_value(v);
    _update_vol_icon(v);
}

void ControlBar::_on_vol_change(int v) {
    engine().set_volume(v);
    if (v > 0) {
        _last_volume = v;
    }
    _update_vol_icon(v);
}

void ControlBar::_update_vol_icon(int v) {
    btn_vol->setText(volume_glyph(v));
    set_plain_tooltip(btn_vol, volume_tooltip(v));
}

} // namespace qorvel
