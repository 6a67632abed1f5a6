/*
 * Lays out the audio page and keeps it in step with the playback engine. The engine's state signal
 * drives the animation and its error signal writes to the status line. That line is shared:
 * set_media(), errors and timed notices all write to it, so a notice remembers the text it covers
 * and puts it back only if it is still the one showing.
 */
#include "ui/player/audio_view.h"

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "ui/plain_text.h"
#include "ui/player/control_bar.h"
#include "ui/player/spectrum_bars.h"
#include "ui/player/vinyl_disc.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qorvel {

AudioAnimation::AudioAnimation(QWidget* parent)
    : QWidget(parent) {
    _mode = QStringLiteral("disc");
    stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    disc = new VinylDisc();
    spec = new SpectrumBars();
    stack->addWidget(disc);
    stack->addWidget(spec);
    stack->setCurrentIndex(0);
}

void AudioAnimation::set_playing(bool play) {
    // Both visualisers are told, the hidden one too, so toggle_mode() can swap them during
    // playback without passing the state on again.
    disc->set_spinning(play);
    spec->set_playing(play);
}

void AudioAnimation::toggle_mode() {
    _mode = _mode == QLatin1String("disc") ? QStringLiteral("spec") : QStringLiteral("disc");
    // The indexes follow the order of the addWidget() calls in the constructor: 0 is the record, 1
    // the meter.
    stack->setCurrentIndex(_mode == QLatin1String("spec") ? 1 : 0);
}

AudioView::AudioView(QWidget* parent)
    : QWidget(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(40), R::px(30), R::px(40), R::px(8));
    lay->setSpacing(R::px(18));

    anim = new AudioAnimation();
    // The stretch of 1 gives the animation the spare height.
    lay->addWidget(anim, 1);

    // Title and status show outside text (names, engine messages): never as rich text.
    title = new_plain_label();
    title->setObjectName(QStringLiteral("trackTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                             .arg(TEXT_MAIN.name())
                             .arg(R::fs(20)));
    title->setWordWrap(true);
    lay->addWidget(title);

    status = new_plain_label();
    status->setObjectName(QStringLiteral("statusSub"));
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(13)));
    lay->addWidget(status);

    bar = new ControlBar();
    lay->addWidget(bar);

    connect(&engine(), &PlayerEngine::state_changed, this, &AudioView::_on_state);
    connect(&engine(), &PlayerEngine::error_occurred, this, &AudioView::_on_error);
}

void AudioView::set_media(const MediaEntry& entry) {
    title->setText(entry.name);
    status->setText(entry.is_video ? QStringLiteral("正在播放") : QStringLiteral("音频文件"));
}

void AudioView::_on_state(QMediaPlayer::PlaybackState state) {
    anim->set_playing(state == QMediaPlayer::PlayingState);
}

void AudioView::_on_error(const QString& msg) {
    status->setText(QStringLiteral("播放出错：") + msg);
}

void AudioView::show_notice(const QString& text) {
    if (!_notice_timer) {
        _notice_timer = new QTimer(this);
        _notice_timer->setSingleShot(true);
        _notice_timer->setInterval(NOTICE_MS);
        connect(_notice_timer, &QTimer::timeout, this, [this] {
            // Unless something else was said meanwhile (an error, another entry).
            if (status->text() == _notice)
                status->setText(_before_notice);
        });
    }
    // A notice that replaces a running one must not save that one as the text to restore. With "A"
    // showing, a notice at 0 s saves "A"; a second at 1 s keeps "A" and restores it at 4 s. If an
    // error was written in between, the texts differ and the error is saved instead.
    if (!_notice_timer->isActive() || status->text() != _notice)
        _before_notice = status->text();
    _notice = text;
    status->setText(text);
    // Starting a running timer begins its interval again.
    _notice_timer->start();
}

} // namespace qorvel
