#include "ui/player/video_view.h"

#include "core/app/theme.h"
#include "core/playback/cue_markup.h"
#include "core/playback/player_engine.h"
#include "core/playback/subtitle_loader.h"
#include "ui/plain_text.h"
#include "ui/player/control_bar.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMediaMetaData>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>

namespace qorvel {

namespace {

// Names that two or more tracks share cannot tell the tracks apart (the GStreamer back end gives
// every track of an MP4 the container's title): those become empty, which the menu shows as
// "轨道 N".
QStringList distinct_names(QStringList names) {
    QHash<QString, int> count;
    for (const QString& n : names)
        ++count[n];
    for (QString& n : names) {
        if (count.value(n) > 1)
            n.clear();
    }
    return names;
}

} // namespace

VideoView::VideoView(QWidget* parent)
    : QWidget(parent) {
    _lay = new QVBoxLayout(this);
    _lay->setContentsMargins(0, 0, 0, R::px(8));
    _lay->setSpacing(0);

    _host = new QFrame();
    _host->setObjectName(QStringLiteral("videoHost"));
    _host_lay = new QVBoxLayout(_host);
    _host_lay->setContentsMargins(0, 0, 0, 0);

    // The strip spans the host's width; cues keep their known styles (rich text of our own),
    // errors are set as plain text.
    subtitle_lbl = new_plain_label(QString(), _host);
    subtitle_lbl->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    subtitle_lbl->setWordWrap(true);
    subtitle_lbl->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0,0,0,140); border-radius: 6px; "
                       "padding: 4px 10px; font-size: %1px;")
            .arg(R::fs(15)));
    subtitle_lbl->hide();
    _host_lay->addWidget(subtitle_lbl, 0);
    _lay->addWidget(_host, 1);

    bar = new ControlBar();
    _lay->addWidget(bar, 0);

    _bar_overlay = false;
    _bar_shown = true;
    _bar_h = 0;
    _bar_settling = false;
    _bar_anim = new QPropertyAnimation(bar, "pos", this);
    _bar_anim->setDuration(BAR_SLIDE_MS);
    _bar_anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_bar_anim, &QPropertyAnimation::finished, this, &VideoView::_on_bar_anim_finished);

    _sub_timer = new QTimer(this);
    _sub_timer->setInterval(100);
    connect(_sub_timer, &QTimer::timeout, this, &VideoView::_update_subtitle);
    _subtitles = new SubtitleLoader(this);
    connect(_subtitles, &SubtitleLoader::loaded, this, &VideoView::_on_subtitles_loaded);

    connect(&engine(), &PlayerEngine::tracks_changed, this, &VideoView::_refresh_tracks);
    connect(&engine(), &PlayerEngine::error_occurred, this, &VideoView::_on_error);
}

void VideoView::bind() {
    engine().bind_video_output(_ensure_video());
}

QVideoWidget* VideoView::_ensure_video() {
    // A video widget brings up the whole media back end and its graphics buffers, so the page
    // makes it only when it is first bound, above the subtitle strip.
    if (!video) {
        video = new QVideoWidget(_host);
        video->setObjectName(QStringLiteral("video"));
        _host_lay->insertWidget(0, video, 1);
        video->show();
    }
    return video;
}

void VideoView::load_subtitle(const std::optional<QString>& path) {
    _cue_list.clear();
    _sub_timer->stop();
    _hide_strip();
    if (!path || path->isEmpty())
        _subtitles->cancel();
    else
        _subtitles->request(*path);
}

void VideoView::_on_subtitles_loaded(quint64 ticket, const QString& path,
                                     const QList<SubtitleCue>& cues) {
    Q_UNUSED(path);
    if (ticket != _subtitles->current())
        return; // cues of an entry no longer shown
    _cue_list = cues;
    if (!_cue_list.isEmpty())
        _sub_timer->start();
}

void VideoView::release() {
    _sub_timer->stop();
}

void VideoView::show_notice(const QString& text) {
    if (!_notice_timer) {
        _notice_timer = new QTimer(this);
        _notice_timer->setSingleShot(true);
        _notice_timer->setInterval(NOTICE_MS);
        connect(_notice_timer, &QTimer::timeout, this, [this] {
            _hide_strip();
            if (!_cue_list.isEmpty())
                _update_subtitle();
        });
    }
    _show_message(text);
    _notice_timer->start();
}

void VideoView::_update_subtitle() {
    if (_notice_timer && _notice_timer->isActive())
        return;
    const std::optional<QString> text = cue_at(_cue_list, engine().position());
    if (!text || text->isEmpty()) {
        _hide_strip();
        return;
    }
    // The same cue comes back on every tick while it lasts: it is built and set once, within the
    // bounds that cue_markup keeps, so the strip lays it out once.
    if (_shown_cue != text) {
        _shown_cue = *text;
        const CueMarkup markup = cue_markup(*text);
        // check-plain-text: rich, built by cue_markup from escaped runs and our own styles only
        subtitle_lbl->setTextFormat(markup.rich ? Qt::RichText : Qt::PlainText);
        subtitle_lbl->setText(markup.text);
    }
    subtitle_lbl->show();
}

void VideoView::_hide_strip() {
    _shown_cue.reset();
    subtitle_lbl->hide();
}

void VideoView::_show_message(const QString& text) {
    _shown_cue.reset();
    subtitle_lbl->setTextFormat(Qt::PlainText);
    subtitle_lbl->setText(text);
    subtitle_lbl->show();
}

void VideoView::_on_error(const QString& msg) {
    if (_notice_timer)
        _notice_timer->stop();
    _show_message(QStringLiteral("播放出错：") + msg);
}

QString VideoView::_meta_name(const QMediaMetaData& md) {
    QString lang = md.stringValue(QMediaMetaData::Language);
    // The GStreamer back end reports an untagged track as "any language": that is no language.
    const QVariant raw = md.value(QMediaMetaData::Language);
    if (raw.isValid() && raw.value<QLocale::Language>() == QLocale::AnyLanguage) {
        lang.clear();
    }
    if (lang == QLocale::languageToString(QLocale::AnyLanguage)) {
        lang.clear();
    }
    const QString title = md.stringValue(QMediaMetaData::Title);
    if (!title.isEmpty()) {
        return lang.isEmpty() ? title : title + QStringLiteral("（") + lang + QStringLiteral("）");
    }
    return lang;
}

void VideoView::_refresh_tracks() {
    // A page shown before playback is up has no tracks to show; asking the player would bring
    // the media back end up before the window's first paint.
    if (!engine().has_backend()) {
        bar->set_tracks({});
        bar->set_subtitles({});
        return;
    }
    // The engine's lists name the languages that the back end leaves out.
    PlayerEngine& playback = engine();
    QStringList names;
    for (const QMediaMetaData& md : playback.audio_tracks()) {
        names << _meta_name(md);
    }
    names = distinct_names(names);
    bar->set_tracks(names);
    if (!names.isEmpty()) {
        // The track heard is checked from the start, not only once one is chosen.
        const int active = playback.active_audio_track();
        if (active < 0) {
            playback.player()->setActiveAudioTrack(0);
        }
        bar->set_active_track(std::max(active, 0));
    }
    QStringList sub_names;
    for (const QMediaMetaData& md : playback.subtitle_tracks()) {
        sub_names << _meta_name(md);
    }
    bar->set_subtitles(distinct_names(sub_names));
}

} // namespace qorvel
