#include "ui/player/player_area.h"

#include "core/app/theme.h"
#include "core/deployment.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "ui/plain_text.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/jump_check.h"
#include "ui/player/link_label.h"
#include "ui/player/open_placeholder.h"
#include "ui/player/video_view.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace qorvel {

PlayerArea::PlayerArea(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("playerArea"));
    _fullscreen = false;

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // The stack joins this widget's layout before it gets its pages: a stacked layout shows its
    // current page, and a page that has no parent yet would be shown as a window of its own.
    stack = new QStackedLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(stack, 1);

    placeholder = new OpenPlaceholder();
    connect(placeholder, &OpenPlaceholder::clicked, this, &PlayerArea::open_file_requested);
    video_view = new VideoView();
    audio_view = new AudioView();
    stack->addWidget(placeholder);
    stack->addWidget(video_view);
    stack->addWidget(audio_view);
    stack->setCurrentIndex(0);

    // A seek or a change of speed that the source cannot serve is refused and said briefly on
    // the page that shows.
    jump_check = new JumpCheck(this);
    connect(&engine(), &PlayerEngine::jump_refused, this, [this](bool rate_change) {
        const QString text = rate_change ? QStringLiteral("此来源不支持变速播放")
                                         : QStringLiteral("此来源不支持跳转播放");
        if (stack->currentWidget() == audio_view)
            audio_view->show_notice(text);
        else
            video_view->show_notice(text);
    });

    copyright_bar = new QWidget();
    copyright_bar->setFixedHeight(R::px(26));
    auto* bar_lay = new QHBoxLayout(copyright_bar);
    bar_lay->setContentsMargins(0, 0, 0, 0);
    bar_lay->setSpacing(0);
    // The maker and its site come with the deployment (outside text: shown plain).
    const Deployment& dep = deployment();
    copyright_lbl = new_plain_label(QStringLiteral("© %1 版权所有   ").arg(dep.maker_name));
    copyright_lbl->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(11)));
    copyright_link = new LinkLabel(QUrl(dep.maker_site).host(), dep.maker_site);
    bar_lay->addStretch(1);
    bar_lay->addWidget(copyright_lbl);
    bar_lay->addWidget(copyright_link);
    bar_lay->addStretch(1);
    lay->addWidget(copyright_bar, 0);

    connect(video_view->bar->btn_full, &QPushButton::clicked, this,
            &PlayerArea::fullscreen_clicked);

    AUTO_HIDE_MS = 3000;
    _idle_since = 0.0;
    _last_cursor_pos.reset();
    _bar_visible = true;
    _cursor_hidden = false;
    _idle_timer = new QTimer(this);
    _idle_timer->setInterval(60);
    connect(_idle_timer, &QTimer::timeout, this, &PlayerArea::_poll_fullscreen_idle);
    connect(video_view, &VideoView::bar_done, this, &PlayerArea::_on_bar_done);
}

ControlBar* PlayerArea::active_bar() const {
    return stack->currentIndex() == 2 ? audio_view->bar : video_view->bar;
}

void PlayerArea::show_video(const MediaEntry& entry) {
    stack->setCurrentIndex(1);
    // The page binds the player's output once the player exists; a page shown before that (a
    // file opened at start, before the window's first paint) is bound when the media back end
    // comes up, so that the window does not wait for it.
    if (engine().has_backend())
        video_view->bind();
    video_view->load_subtitle(entry.subtitle_path);
    video_view->bar->set_mode(QStringLiteral("video"));
    video_view->_refresh_tracks();
}

void PlayerArea::show_audio(const MediaEntry& entry) {
    stack->setCurrentIndex(2);
    if (engine().has_backend())
        engine().bind_video_output(nullptr);
    audio_view->set_media(entry);
    audio_view->bar->set_mode(QStringLiteral("audio"));
}

void PlayerArea::show_hint() {
    stack->setCurrentIndex(0);
}

} // namespace qorvel
