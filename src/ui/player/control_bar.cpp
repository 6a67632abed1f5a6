/*
 * Builds the row of playback controls and links it to the shared playback engine in both
 * directions. Button clicks mostly leave as signals for the owner to act on, while seeking and the
 * playback rate go straight to the engine. Engine signals come back to move the slider, the time
 * label and the play button. The slider's maximum doubles as the stored duration, and _seeking
 * keeps position reports from moving the slider during a drag. The loop mode is held here and
 * drawn by _apply_loop_style().
 */
#include "ui/player/control_bar.h"

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "ui/plain_text.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_math.h"
#include "ui/player/seek_bar.h"
#include "ui/player/volume_popup.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace qorvel {

RateChip::RateChip(QWidget* parent)
    : QFrame(parent) {}

void RateChip::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from going on to the parent widget.
    event->accept();
    emit pressed();
}

ControlBar::ControlBar(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("controls"));
    _loop_mode = LOOP_OFF;

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(R::px(18), R::px(10), R::px(18), R::px(10));
    lay->setSpacing(R::px(10));

    btn_prev = new IconButton(QStringLiteral("⏮"), QStringLiteral("上一首"), 40, 18);
    btn_play = new IconButton(QStringLiteral("▶"), QStringLiteral("播放"), 52, 24);
    btn_next = new IconButton(QStringLiteral("⏭"), QStringLiteral("下一首"), 40, 18);
    // Made without text; _apply_loop_style() gives it its picture at the end of the constructor.
    btn_loop = new IconButton(QString(), loop_tip(LOOP_OFF), 40, 16);
    btn_mode = new IconButton(QStringLiteral("🎨"), QStringLiteral("黑胶/频谱"), 40, 16);
    time_lbl = new_plain_label(QStringLiteral("00:00 / 00:00"));
    time_lbl->setObjectName(QStringLiteral("timeLabel"));

    seek = new SeekBar();
    seek->setObjectName(QStringLiteral("seekBar"));
    seek->setCursor(Qt::PointingHandCursor);
    // An empty range stands for an unknown duration until the engine reports one.
    seek->setRange(0, 0);
    seek->setFixedHeight(R::px(20));
    // The slider belongs to the user from seek_started until seek_finished; _on_position() checks
    // this flag.
    connect(seek, &SeekBar::seek_started, this, [this] { _seeking = true; });
    connect(seek, &SeekBar::seek_changed, this, &ControlBar::_on_seek_moved);
    connect(seek, &SeekBar::seek_committed, this, &ControlBar::_on_seek_committed);
    connect(seek, &SeekBar::seek_finished, this, &ControlBar::_on_seek_finished);

    btn_rate = new RateChip();
    btn_rate->setCursor(Qt::PointingHandCursor);
    auto* rate_lay = new QHBoxLayout(btn_rate);
    rate_lay->setContentsMargins(R::px(10), R::px(4), R::px(10), R::px(4));
    rate_lbl = new_plain_label(QStringLiteral("1.0x"));
    rate_lbl->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_MAIN.name()).arg(R::fs(13)));
    rate_lay->addWidget(rate_lbl);
    connect(btn_rate, &RateChip::pressed, this, &ControlBar::_toggle_rate_menu);

    btn_full = new IconButton(QStringLiteral("⛶"), QStringLiteral("全屏"), 40, 15);
    btn_vol = new IconButton(QStringLiteral("🔊"),
                             QStringLiteral("音量（点击静音，悬停拖动调音量）"), 40, 15);
    const QString text_btn_style =
        QStringLiteral(
            "QPushButton { background: transparent; border: none; color: %1; font-size: %2px; "
            "padding: 4px 10px; border-radius: %3px; } QPushButton:hover { background: "
            "rgba(255,255,255,32); }")
            .arg(TEXT_MAIN.name())
            .arg(R::fs(13))
            .arg(R::px(6));
    btn_track = new QPushButton(QStringLiteral("音轨"));
    btn_sub = new QPushButton(QStringLiteral("字幕"));
    for (auto [button, tip] : {std::pair{btn_track, QStringLiteral("音轨")},
                               std::pair{btn_sub, QStringLiteral("字幕")}}) {
        button->setCursor(Qt::PointingHandCursor);
        // Clicking these buttons leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        set_plain_tooltip(button, tip);
        button->setStyleSheet(text_btn_style);
    }

    lay->addWidget(btn_prev);
    lay->addWidget(btn_play);
    lay->addWidget(btn_next);
    lay->addWidget(btn_loop);
    lay->addSpacing(R::px(4));
    lay->addWidget(time_lbl);
    lay->addWidget(seek, 1);
    lay->addWidget(btn_rate);
    lay->addWidget(btn_vol);
    lay->addWidget(btn_mode);
    lay->addWidget(btn_track);
    lay->addWidget(btn_sub);
    lay->addWidget(btn_full);

    connect(btn_prev, &QPushButton::clicked, this, &ControlBar::prev_clicked);
    connect(btn_play, &QPushButton::clicked, this, &ControlBar::play_clicked);
    connect(btn_next, &QPushButton::clicked, this, &ControlBar::next_clicked);
    connect(btn_full, &QPushButton::clicked, this, &ControlBar::fullscreen_clicked);
    connect(btn_loop, &QPushButton::clicked, this, &ControlBar::_on_loop);
    connect(btn_mode, &QPushButton::clicked, this, &ControlBar::mode_toggled);

    // Volume: the popup is a top-level window of its own, owned by this bar.
    _vol_popup = new VolumePopup(nullptr);
    if (auto* app = QCoreApplication::instance()) {
        // With no parent to close it, the popup is closed when the application quits.
        connect(app, &QCoreApplication::aboutToQuit, _vol_popup, &QWidget::close);
    }
    connect(_vol_popup, &VolumePopup::value_changed, this, &ControlBar::_on_vol_change);
    _last_volume = initial_last_volume(volume_percent(engine().volume()));
    VOL_GAP = R::px(2);
    _vol_outside_since = 0.0;
    _vol_hold_until = 0.0;
    _vol_hover_timer = new QTimer(this);
    // The polling interval is set here, but the timer is not started yet.
    _vol_hover_timer->setInterval(120);
    connect(_vol_hover_timer, &QTimer::timeout, this, &ControlBar::_poll_volume_hover);
    // Tracking delivers mouse moves over the button even with no mouse button held.
    btn_vol->setMouseTracking(true);
    // An event filter sees the events of the object it is installed on, not those of its children,
    // so the popup's slider and label each need their own.
    btn_vol->installEventFilter(this);
    _vol_popup->installEventFilter(this);
    _vol_popup->slider->installEventFilter(this);
    _vol_popup->value_lbl->installEventFilter(this);
    connect(btn_vol, &QPushButton::clicked, this, &ControlBar::_on_vol_click);

    // Menus: the bar stores a choice before anyone else hears of it.
    connect(btn_track, &QPushButton::clicked, this, &ControlBar::_on_track_menu);
    connect(btn_sub, &QPushButton::clicked, this, &ControlBar::_on_sub_menu);
    // Direct connections run in the order they were made. Connecting the bar's own slot in the
    // constructor puts it ahead of listeners added later, which then find the choice already
    // stored.
    connect(this, &ControlBar::track_selected, this, &ControlBar::set_active_track);
    connect(this, &ControlBar::subtitle_selected, this, &ControlBar::set_active_sub);

    _apply_loop_style();
    _update_vol_icon(volume_percent(engine().volume()));

    connect(&engine(), &PlayerEngine::position_changed, this, &ControlBar::_on_position);
    connect(&engine(), &PlayerEngine::duration_changed, this, &ControlBar::_on_duration);
    connect(&engine(), &PlayerEngine::state_changed, this, &ControlBar::_on_state);
}

ControlBar::~ControlBar() {
    // The popup has no parent, so it would outlive the bar.
    delete _vol_popup;
}

// "video" shows the track, subtitle and full-screen buttons, "audio" the visualiser button. Any
// other value hides all four and leaves the loop button.
void ControlBar::set_mode(const QString& mode) {
    const bool video = mode == QLatin1String("video");
    btn_track->setVisible(video);
    btn_sub->setVisible(video);
    btn_full->setVisible(video);
    btn_loop->setVisible(true);
    btn_mode->setVisible(mode == QLatin1String("audio"));
}

bool ControlBar::floating_open() const {
    if (_vol_popup->isVisible()) {
        return true;
    }
    // This covers the whole application: an open menu counts whichever widget opened it.
    return QApplication::activePopupWidget() != nullptr;
}

void ControlBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(BG);
    const double radius = R::px(10);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void ControlBar::_set_time_label(qint64 a, qint64 b) {
    // Some media report positions past their duration near the end (an MPEG program stream
    // whose duration comes from its time stamps): the label never shows more than the total.
    if (b > 0)
        a = std::min(a, b);
    time_lbl->setText(fmt_time(a) + QStringLiteral(" / ") + fmt_time(b));
}

void ControlBar::_on_position(qint64 pos) {
    if (!_seeking) {
        // Clamped before narrowing to int: 3000000000 becomes 2147483647, where a plain conversion
        // would wrap to a negative value.
        seek->setValue(int(std::clamp<qint64>(pos, INT_MIN, INT_MAX)));
    }
    _set_time_label(pos, seek->maximum());
}

void ControlBar::_on_duration(qint64 dur) {
    // A negative duration becomes 0. The range is set on each report because the other handlers
    // read the total back from the slider's maximum.
    seek->setRange(0, int(std::clamp<qint64>(dur, 0, INT_MAX)));
    _set_time_label(engine().position(), dur);
}

// Paused and stopped look the same: both offer play.
void ControlBar::_on_state(QMediaPlayer::PlaybackState state) {
    if (state == QMediaPlayer::PlayingState) {
        btn_play->setText(QStringLiteral("⏸"));
        set_plain_tooltip(btn_play, QStringLiteral("暂停"));
    } else {
        btn_play->setText(QStringLiteral("▶"));
        set_plain_tooltip(btn_play, QStringLiteral("播放"));
    }
}

void ControlBar::_on_seek_moved(int v) {
    // A move just previews the target time; the engine is asked to jump on commit.
    _set_time_label(v, seek->maximum());
}

void ControlBar::_on_seek_committed(int v) {
    engine().seek(v);
    // Shows the target at once instead of waiting for the engine's next position report.
    _set_time_label(v, seek->maximum());
}

void ControlBar::_on_seek_finished() {
    _seeking = false;
}

void ControlBar::_toggle_rate_menu() {
    // Steps from the player's actual rate, not from the label, so a refused change does not shift
    // the next step.
    const double next = next_rate(engine().player()->playbackRate());
    engine().set_rate(next);
    // A source that cannot jump keeps its rate, and the chip what it showed.
    if (engine().player()->playbackRate() == next)
        rate_lbl->setText(rate_text(next));
}

// Sets the mode from outside: the value is wrapped into range and loop_toggled is not emitted, so
// a caller gets no echo of its own change.
void ControlBar::set_loop_mode(int value) {
    _loop_mode = wrap_loop_mode(value);
    _apply_loop_style();
}

void ControlBar::_on_loop() {
    _loop_mode = next_loop_mode(_loop_mode);
    _apply_loop_style();
    // Emitted last, when the mode is stored and the button redrawn, so a listener finds the bar up
    // to date.
    emit loop_toggled(_loop_mode);
}

// Tooltip, colour and picture all derive from _loop_mode, so code that changes the field has to
// call this afterwards. The second argument of loop_svg() is true just for LOOP_ONE.
void ControlBar::_apply_loop_style() {
    const int mode = _loop_mode;
    set_plain_tooltip(btn_loop, loop_tip(mode));
    btn_loop->set_svg(loop_svg(loop_color(mode).name(), mode == LOOP_ONE));
}

} // namespace qorvel
