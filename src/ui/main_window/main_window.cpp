/*
 * Builds the frameless main window, a toolbar above a player area and a playlist, and routes their
 * signals to the window's methods and the shared playback engine. The widgets have to exist before
 * _connect(), which dereferences them. Slow start-up work is put off with single-shot timers;
 * playback comes up through _bring_up_playback(), which acts only on its first call. The
 * destructor takes back what reaches beyond the window, the application event filter and the
 * override cursor.
 */
#include "ui/main_window/main_window.h"

#include "core/app/app_settings.h"
#include "core/app/theme.h"
#include "core/app/version.h"
#include "core/playback/player_engine.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/update_roads.h"
#include "ui/main_window/main_window_log.h"
#include "ui/plain_text.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace qorvel {

// The default threshold is warning, so the qCInfo lines here print only once a logging rule
// enables this category.
Q_LOGGING_CATEGORY(lc_window, "qorvel.window", QtWarningMsg)

namespace {
// The longest that playback waits for a first paint, counted from the end of the constructor once
// the event loop runs.
constexpr int UNPAINTED_BRING_UP_MS = 1000;
} // namespace

MainWindow::MainWindow(const QStringList& open_files, int prefetch_delay_ms)
    : QMainWindow(nullptr) {
    setWindowTitle(QLatin1StringView(WINDOW_APP_NAME) + QStringLiteral(" v") + app_version() +
                   QStringLiteral(" · Norlune"));
    resize(R::px(1280), R::px(760));
    setAcceptDrops(true);
    setWindowFlags(Qt::FramelessWindowHint);

    _settings = app_settings();
    _pending_files = open_files;
    // The same value as the fixed height set in _build_toolbar(); change both together.
    _toolbar_h = R::px(64);
    warn = [this](const QString& title, const QString& text) {
        show_plain_warning(this, title, text);
    };

    // Created without a parent; setCentralWidget() takes ownership, and the layouts below hand
    // their widgets on to it.
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("root"));
    setCentralWidget(root);
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);
    root_layout->addWidget(_build_toolbar());

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    player_area = new PlayerArea();
    playlist = new PlaylistPanel();
    _body_layout = body;
    // Stretch 1 against the playlist's 0 gives the player area the spare width, so it is the one
    // that grows with the window and fills the gap when the playlist is hidden.
    body->addWidget(player_area, 1);
    body->addWidget(playlist, 0);
    root_layout->addLayout(body, 1);

    // Runs after the toolbar, player area and playlist are built. The button updates that follow
    // bring the toolbar in line with the starting state before any files are loaded.
    _connect();
    _update_playlist_btn();
    _update_net_btn();
    _update_iptv_btn();
    _load_initial();
    _open_pending_files();
    // A window that is not painted soon (never shown, or started minimised) brings playback up
    // all the same.
    QTimer::singleShot(UNPAINTED_BRING_UP_MS, this, &MainWindow::_bring_up_playback);

    // The window is the timers' context object, so a window destroyed before they fire cancels
    // them and the lambdas never run on a dead object.
    QTimer::singleShot(3000, this, [this] { _check_update(true); });
    QTimer::singleShot(prefetch_delay_ms, this, [this] { _prefetch_iptv(); });
}

MainWindow::~MainWindow() {
    // Goes first, because events delivered during the teardown below would otherwise still pass
    // through this window's filter.
    qApp->removeEventFilter(this);
    // Override cursors form an application-wide stack. The flag guards the pop: a restore without
    // a matching push would take off a cursor that someone else had set.
    if (_zone_cursor_on)
        QGuiApplication::restoreOverrideCursor();
    // Raised before the tasks are shut down, so code that runs during the shutdown already sees
    // the window as closing.
    _closing = true;
    _shutdown_tasks();
    // A playback area still shown full screen has no parent to delete it.
    if (player_area->isWindow())
        delete player_area;
}

// The buttons are created without a parent and become children of the bar when its layout takes
// them in. The pointers kept in members are therefore plain references, valid as long as the bar
// lives.
QFrame* MainWindow::_build_toolbar() {
    auto* bar = new QFrame();
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(R::px(64));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(R::px(20), 0, R::px(20), 0);
    lay->setSpacing(R::px(12));

    auto* logo = new_plain_label(QStringLiteral("▶"));
    logo->setFixedSize(R::px(40), R::px(40));
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 ") +
                        QColor(ACCENT).name() +
                        QStringLiteral(", stop:0.5 #4D8DFF, stop:1 #7C5CFF); border-radius: ") +
                        QString::number(R::px(10)) +
                        QStringLiteral("px; color: white; font-size: ") +
                        QString::number(R::fs(20)) + QStringLiteral("px; font-weight: 700;"));
    lay->addWidget(logo);

    btn_app_title = new QPushButton(QStringLiteral("Qorvel Player"));
    btn_app_title->setObjectName(QStringLiteral("appTitleBtn"));
    set_plain_tooltip(btn_app_title, QStringLiteral("关于 Qorvel Player"));
    btn_app_title->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, so the title button does not start taking
    // key presses such as Space.
    btn_app_title->setFocusPolicy(Qt::NoFocus);
    connect(btn_app_title, &QPushButton::clicked, this, &MainWindow::_on_app_title_click);
    lay->addWidget(btn_app_title);
    // Takes up the free width, keeping the title at the left and the tool and window buttons at
    // the right.
    lay->addStretch(1);

    btn_open_file = new ToolbarButton(ICON_FOLDER_OPEN, QStringLiteral("打开文件"));
    btn_open_folder = new ToolbarButton(ICON_FOLDER, QStringLiteral("打开文件夹"));
    btn_net_folder = new ToolbarButton(ICON_NETWORK, QStringLiteral("网络文件夹"));
    btn_iptv = new ToolbarButton(ICON_IPTV, QStringLiteral("IPTV 直播"));
    btn_settings = new ToolbarButton(ICON_SETTINGS, QStringLiteral("设置"));
    btn_toggle_playlist = new ToolbarButton(ICON_PLAYLIST, QStringLiteral("隐藏播放列表"));
    for (ToolbarButton* b : {btn_open_file, btn_open_folder, btn_net_folder, btn_iptv, btn_settings,
                             btn_toggle_playlist})
        lay->addWidget(b);

    btn_min = new WindowButton(ICON_MIN, QStringLiteral("最小化"));
    btn_max = new WindowButton(ICON_MAX, QStringLiteral("最大化"));
    btn_close = new WindowButton(ICON_CLOSE, QStringLiteral("关闭"), true);
    lay->addSpacing(R::px(4));
    lay->addWidget(btn_min);
    lay->addWidget(btn_max);
    lay->addWidget(btn_close);
    return bar;
}

void MainWindow::_on_toggle_playlist() {
    // The state is kept in a flag of its own because isVisible() is also false while the whole
    // window is hidden, as it is when the constructor first updates the button.
    _playlist_hidden = !_playlist_hidden;
    playlist->setVisible(!_playlist_hidden);
    _update_playlist_btn();
}

void MainWindow::_update_playlist_btn() {
    const bool visible = !_playlist_hidden;
    // The object name is what the style sheet selects on: the highlighted look means that the list
    // is showing, while the tooltip names what a click will do.
    btn_toggle_playlist->setObjectName(visible ? QStringLiteral("toolBtnHighlight")
                                               : QStringLiteral("toolBtn"));
    set_plain_tooltip(btn_toggle_playlist,
                      visible ? QStringLiteral("隐藏播放列表") : QStringLiteral("显示播放列表"));
    // Qt does not match style sheet rules again when an object name changes; taking the style off
    // and putting it back makes the new name count.
    btn_toggle_playlist->style()->unpolish(btn_toggle_playlist);
    btn_toggle_playlist->style()->polish(btn_toggle_playlist);
}

void MainWindow::_ensure_playlist_visible() {
    if (!_playlist_hidden)
        return;
    _playlist_hidden = false;
    playlist->show();
    _update_playlist_btn();
}

// Meant to run once per window: these connections are not unique, so a second call would make each
// click act twice, and a doubled playlist toggle would cancel itself out.
void MainWindow::_connect() {
    connect(btn_open_folder, &QPushButton::clicked, this, &MainWindow::open_folder);
    connect(btn_open_file, &QPushButton::clicked, this, &MainWindow::open_file);
    connect(btn_net_folder, &QPushButton::clicked, this, &MainWindow::open_net_folder);
    connect(btn_iptv, &QPushButton::clicked, this, &MainWindow::open_iptv);
    // Without this policy a right click does not emit customContextMenuRequested.
    btn_iptv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btn_iptv, &QWidget::customContextMenuRequested, this, &MainWindow::_on_iptv_menu);
    connect(btn_settings, &QPushButton::clicked, this, &MainWindow::open_settings);
    connect(btn_toggle_playlist, &QPushButton::clicked, this, &MainWindow::_on_toggle_playlist);
    connect(btn_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(btn_max, &QPushButton::clicked, this, &MainWindow::toggle_maximize);
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);

    connect(playlist, &PlaylistPanel::play_requested, this, &MainWindow::_on_play_requested);
    connect(playlist, &PlaylistPanel::delete_requested, this, &MainWindow::_on_delete);
    connect(playlist, &PlaylistPanel::dir_opened, this, &MainWindow::_browse_child);
    connect(playlist, &PlaylistPanel::back_requested, this, &MainWindow::_browse_back);

    ControlBar* vbar = player_area->video_view->bar;
    ControlBar* abar = player_area->audio_view->bar;
    // Both bars drive the same transport methods, so play, previous and next behave alike for
    // video and audio. Track and subtitle choices are wired for the video bar only, the animation
    // mode for the audio bar only.
    for (ControlBar* bar : {vbar, abar}) {
        connect(bar, &ControlBar::play_clicked, this, &MainWindow::_toggle_play);
        connect(bar, &ControlBar::prev_clicked, this, &MainWindow::play_prev);
        connect(bar, &ControlBar::next_clicked, this, &MainWindow::play_next);
    }
    connect(vbar, &ControlBar::track_selected, this, [](int i) { engine().set_audio_track(i); });
    connect(vbar, &ControlBar::subtitle_selected, this,
            [](int i) { engine().set_subtitle_track(i); });
    connect(abar, &ControlBar::mode_toggled, player_area->audio_view->anim,
            &AudioAnimation::toggle_mode);
    connect(vbar, &ControlBar::loop_toggled, this, &MainWindow::_on_loop_changed);
    connect(abar, &ControlBar::loop_toggled, this, &MainWindow::_on_loop_changed);
    connect(player_area, &PlayerArea::fullscreen_clicked, this,
            &MainWindow::toggle_player_fullscreen);
    connect(player_area, &PlayerArea::open_file_requested, this, &MainWindow::open_file);

    // Installed on the application rather than on the window, so events bound for other widgets,
    // including a player area that has become its own window, pass through here too. The
    // destructor removes it.
    qApp->installEventFilter(this);

    connect(&engine(), &PlayerEngine::media_changed, this, &MainWindow::_on_media_status);
    connect(&engine(), &PlayerEngine::error_occurred, this, &MainWindow::_on_error);
    connect(&engine(), &PlayerEngine::stalled, this, &MainWindow::_on_stalled);
}

void MainWindow::_on_app_title_click() {
    QMenu menu(this);
    menu.setStyleSheet(window_menu_qss());
    QAction* check = menu.addAction(QStringLiteral("检查更新"));
    menu.addSeparator();
    QAction* about = menu.addAction(QStringLiteral("关于 Qorvel Player"));
    QAction* license = menu.addAction(QStringLiteral("许可协议"));
    // Blocks until the menu closes and returns null when it is dismissed, which matches none of
    // the branches below.
    QAction* chosen = menu.exec(btn_app_title->mapToGlobal(btn_app_title->rect().bottomLeft()));
    // Done before the choice is acted on, so the button is already redrawn if a dialog opens next.
    _settle_title_hover();
    if (chosen == check)
        _check_update(false);
    else if (chosen == about)
        _show_about();
    else if (chosen == license)
        _show_license();
}

// The button's leave comes while the menu is up (once the pointer is over the menu), and Qt sends
// no hover leave then, the event that redraws the button: it would keep its hover tint until the
// pointer leaves the window. Once the menu is closed the button is drawn for where the cursor is.
void MainWindow::_settle_title_hover() {
    const bool over = btn_app_title->rect().contains(btn_app_title->mapFromGlobal(QCursor::pos()));
    // Only a stale hover is corrected: with the cursor still on the button the flag is right and
    // no leave is sent.
    if (btn_app_title->underMouse() && !over) {
        QEvent leave(QEvent::Leave);
        // Delivered synchronously, so the event can live on the stack. QApplication clears the
        // under-mouse flag on the way, and the repaint below then draws the button without its
        // tint.
        QCoreApplication::sendEvent(btn_app_title, &leave);
    }
    btn_app_title->update();
}

void MainWindow::_report_playlist() {
    const int n = int(playlist->entries().size());
    qCInfo(lc_window).noquote() << QStringLiteral("playlist %1 entries").arg(n);
    // Emitted whether or not the log category is enabled, also for an empty list, with a count of
    // 0.
    emit playlist_filled(n);
}

void MainWindow::_report_shown() {
    qCInfo(lc_window).noquote() << QStringLiteral("window shown");
}

void MainWindow::_bring_up_playback() {
    if (_playback_up)
        return;
    // Set before the work starts, so a call that arrives while the back end is coming up returns
    // at once instead of binding the output twice.
    _playback_up = true;
    // The media back end and the video output take a large share of a first play; they come up
    // here, after the first paint, so that the window's appearance does not wait for them. The
    // video widget is the player's output from now on, ready for the first video.
    engine().player();
    player_area->video_view->bind();
    qCInfo(lc_window).noquote() << QStringLiteral("playback ready");
    // A stream started before the first paint opens now (a video once its surface is exposed).
    if (_pending_open && (!_pending_open->video || _surface_exposed))
        _open_pending(_pending_open->url);
}

// The silent check after start-up and the title menu's "检查更新" share one roads object, which
// hooks itself to the update service on first use.
void MainWindow::_check_update(bool silent) {
    // Made on the first check and kept, so later checks reuse its signal connections; as a child
    // of the window it is deleted along with it.
    if (!_update_roads)
        _update_roads = new UpdateRoads(this);
    _update_roads->check(silent);
}

void MainWindow::_show_about() {
    show_about(this);
}
void MainWindow::_show_license() {
    show_license(this);
}

} // namespace qorvel
