// Window chrome of the frameless window (moving by the toolbar, maximising, resize borders), the
// application-wide keys and player full screen.

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "ui/main_window/main_window.h"
#include "ui/plain_text.h"
#include "ui/player/player_area.h"
#include "ui/widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace qorvel {

namespace {

constexpr int FULLSCREEN_EXIT_MS = 50;

bool is_text_widget(const QWidget* w) {
    return w && (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
                 qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w));
}

// Platforms on which a window cannot place itself: moving goes through the compositor.
bool platform_moves_windows_itself() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

bool MainWindow::eventFilter(QObject* obj, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (_handle_player_key(key->key(), key->modifiers()))
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (obj == windowHandle() && _on_frame_mouse(event))
            return true;
        break;
    case QEvent::Leave:
        if (obj == windowHandle())
            _set_zone_cursor(HT_CLIENT);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (_is_child_surface(obj)) {
            _on_surface_drag(static_cast<QDropEvent*>(event));
            return true;
        }
        break;
    case QEvent::UpdateRequest:
        // The video surface's first update after its exposure makes its renderer (a GL context
        // on the GUI thread, slow on a software rasteriser) and hands it to the sink. A stream
        // opened before that would preroll while the GUI thread is busy with it, and the sink's
        // renderer gives up after waiting a second for the GUI thread: the picture stays black.
        if (!_surface_exposed && _is_child_surface(obj) &&
            static_cast<QWindow*>(obj)->isExposed()) {
            _surface_exposed = true;
            // Queued behind this update, whose handling makes the renderer.
            if (_pending_open && _pending_open->video)
                QTimer::singleShot(0, this,
                                   [this, url = _pending_open->url] { _open_pending(url); });
        }
        break;
    case QEvent::Expose:
        if (!_exposed && obj == windowHandle() && windowHandle()->isExposed()) {
            _exposed = true;
            _report_shown();
            // Queued behind this exposure, whose handling paints the window.
            QTimer::singleShot(0, this, &MainWindow::_bring_up_playback);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(obj, event);
}

// A window of its own inside this window that is no widget's window: the video surface is one
// (a native child window of the video widget). The platform delivers drags over it to it, not
// to the widgets, so its drags are handled here as the window's own (also while the playback
// area is a full-screen window of its own).
bool MainWindow::_is_child_surface(const QObject* obj) const {
    if (!obj->isWindowType() || obj->inherits("QWidgetWindow"))
        return false;
    const QWindow* area = player_area->isWindow() ? player_area->windowHandle() : nullptr;
    for (const QWindow* w = static_cast<const QWindow*>(obj)->parent(); w; w = w->parent()) {
        if (w == windowHandle() || (area && w == area))
            return true;
    }
    return false;
}

void MainWindow::_on_surface_drag(QDropEvent* event) {
    if (event->type() == QEvent::Drop)
        dropEvent(event);
    else if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

bool MainWindow::_handle_player_key(int key, Qt::KeyboardModifiers modifiers) {
    KeyContext ctx;
    ctx.modal_or_popup = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    ctx.text_focus = is_text_widget(QApplication::focusWidget());
    ctx.has_source = !engine().source().isEmpty();
    ctx.fullscreen = player_area->_fullscreen;
    switch (player_key_action(key, modifiers, ctx)) {
    case KeyAction::TogglePlay:
        _toggle_play();
        return true;
    case KeyAction::LeaveFullscreen:
        toggle_player_fullscreen();
        return true;
    case KeyAction::VolumeUp:
        player_area->nudge_volume(5);
        return true;
    case KeyAction::VolumeDown:
        player_area->nudge_volume(-5);
        return true;
    case KeyAction::None:
        break;
    }
    return false;
}

void MainWindow::toggle_player_fullscreen() {
    if (player_area->_fullscreen)
        _exit_player_fullscreen();
    else
        _enter_player_fullscreen();
}

void MainWindow::_enter_player_fullscreen() {
    // A request during the short leaving step waits for nothing: the step is finished first.
    if (_leaving_fullscreen)
        _finish_fullscreen_exit();
    player_area->copyright_bar->hide();
    // Without a window manager (a kiosk session, a virtual display) the full-screen state alone
    // leaves the new window at its old size: it is placed over the window's screen first.
    const QRect screen_rect = screen()->geometry();
    player_area->setParent(nullptr);
    player_area->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    player_area->setGeometry(screen_rect);
    player_area->showFullScreen();
    player_area->set_fullscreen(true);
}

void MainWindow::_exit_player_fullscreen() {
    player_area->set_fullscreen(false);
    player_area->showNormal();
    _leaving_fullscreen = true;
    QTimer::singleShot(FULLSCREEN_EXIT_MS, this, [this] {
        if (_leaving_fullscreen)
            _finish_fullscreen_exit();
    });
}

void MainWindow::_finish_fullscreen_exit() {
    _leaving_fullscreen = false;
    if (!player_area->isWindow())
        return;
    player_area->setParent(centralWidget(), Qt::Widget);
    _body_layout->insertWidget(0, player_area, 1);
    player_area->copyright_bar->show();
    player_area->show();
}

void MainWindow::toggle_maximize() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWindow::_update_max_icon() {
    if (isMaximized()) {
        btn_max->set_svg(ICON_RESTORE);
        set_plain_tooltip(btn_max, QStringLiteral("还原"));
    } else {
        btn_max->set_svg(ICON_MAX);
        set_plain_tooltip(btn_max, QStringLiteral("最大化"));
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        _update_max_icon();
    QMainWindow::changeEvent(event);
}

bool MainWindow::_in_drag_zone(QPoint pos) const {
    if (pos.y() > _toolbar_h)
        return false;
    const QWidget* child = childAt(pos);
    return !child || !qobject_cast<const QPushButton*>(child);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !isMaximized() && _in_drag_zone(pos)) {
        if (platform_moves_windows_itself() && windowHandle() &&
            windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        _drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (_drag_offset) {
        move(event->globalPosition().toPoint() - *_drag_offset);
        event->accept();
        return;
    }
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    _drag_offset.reset();
    QMainWindow::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _in_drag_zone(event->position().toPoint())) {
        toggle_maximize();
        event->accept();
        return;
    }
    QMainWindow::mouseDoubleClickEvent(event);
}

int MainWindow::_hit_test(QPoint global) const {
    return hit_zone(frameGeometry(), global, R::px(6), isMaximized() || isFullScreen());
}

void MainWindow::_set_zone_cursor(int zone) {
    const bool want = zone != HT_CLIENT;
    if (want) {
        if (_zone_cursor_on)
            QGuiApplication::changeOverrideCursor(QCursor(zone_cursor(zone)));
        else
            QGuiApplication::setOverrideCursor(QCursor(zone_cursor(zone)));
        _zone_cursor_on = true;
    } else if (_zone_cursor_on) {
        QGuiApplication::restoreOverrideCursor();
        _zone_cursor_on = false;
    }
}

// Mouse events of the window's own surface, before any widget sees them: the resize borders.
// A press in a border zone asks the window system to resize; where it refuses (offscreen, some
// X11 window managers) the window follows the mouse itself until the release.
bool MainWindow::_on_frame_mouse(QEvent* event) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    if (_resize_edges) {
        if (event->type() == QEvent::MouseMove) {
            setGeometry(resized_frame(_resize_start, _resize_edges, global - _resize_origin,
                                      minimumSizeHint().boundedTo(QSize(R::px(480), R::px(320)))));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            _resize_edges = {};
            return true;
        }
        return true;
    }
    const int zone = _hit_test(global);
    if (event->type() == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
        _set_zone_cursor(zone);
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress || me->button() != Qt::LeftButton ||
        zone == HT_CLIENT)
        return false;
    const Qt::Edges edges = zone_edges(zone);
    if (windowHandle()->startSystemResize(edges))
        return true;
    _resize_edges = edges;
    _resize_origin = global;
    _resize_start = geometry();
    return true;
}

} // namespace qorvel
