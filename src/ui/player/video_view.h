#pragma once
// The video page: the picture in a black host frame, the subtitle strip under it (external cues
// and playback errors) and the page's own control bar, which becomes a sliding overlay window in
// player full screen.

#include "core/playback/srt_parser.h"

#include <QList>
#include <QMediaMetaData>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;

class QPropertyAnimation;
class QTimer;
class QVBoxLayout;
class QVideoWidget;

namespace qorvel {

class ControlBar;
class SubtitleLoader;

class VideoView : public QWidget {
    Q_OBJECT
public:
    // Shows `text` on the subtitle strip for NOTICE_MS; cues go on after it.
    void show_notice(const QString& text);
    static constexpr int NOTICE_MS = 3000;

    static constexpr int BAR_SLIDE_MS = 260;

    explicit VideoView(QWidget* parent = nullptr);

    // Makes the page's video widget the engine's video output; the widget is made on the first
    // call.
    void bind();
    // The page's video widget, made on first use.
    QVideoWidget* output() { return _ensure_video(); }
    // Loads the external subtitles of the entry being shown (none or "": none). The cues of an
    // earlier entry go at once (clock stopped, strip hidden); the file is read off the GUI
    // thread and the 100 ms cue clock starts when its cues arrive.
    void load_subtitle(const std::optional<QString>& path);
    // Stops the cue clock.
    void release();

    // Overlay bar of player full screen.
    void set_bar_overlay(bool on);
    void slide_bar(bool show);
    bool bar_animating() const;
    bool bar_shown() const { return _bar_shown; }
    bool bar_overlay() const { return _bar_overlay; }
    QPoint _bar_target(bool show) const;

    // Rebuilds the bar's audio-track and subtitle lists from the media player.
    void _refresh_tracks();
    // Display name of a track: title, with its language in full-width parentheses.
    static QString _meta_name(const QMediaMetaData& md);

    // The picture; nullptr until the page is first bound.
    QVideoWidget* video = nullptr;
    QLabel* subtitle_lbl = nullptr;
    ControlBar* bar = nullptr;

Q_SIGNALS:
    // A slide ran to its end; the argument is whether the bar is now shown.
    void bar_done(bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVideoWidget* _ensure_video();
    void _update_subtitle();
    void _on_subtitles_loaded(quint64 ticket, const QString& path, const QList<SubtitleCue>& cues);
    void _on_error(const QString& msg);
    // Hides the strip; the next cue is set anew.
    void _hide_strip();
    // Shows `text` (a notice or an error) as plain text on the strip in place of the cue.
    void _show_message(const QString& text);
    // While a notice shows on the strip, cues wait.
    QTimer* _notice_timer = nullptr;
    void _sync_bar_geometry();
    void _on_bar_anim_finished();

    QList<SubtitleCue> _cue_list;
    std::optional<QString> _shown_cue; // the cue text the strip holds, none when it holds none
    QVBoxLayout* _lay = nullptr;
    QFrame* _host = nullptr;
    QVBoxLayout* _host_lay = nullptr;
    bool _bar_overlay = false;
    bool _bar_shown = true;
    int _bar_h = 0;
    bool _bar_settling = false;
    QPropertyAnimation* _bar_anim = nullptr;
    QTimer* _sub_timer = nullptr;
    SubtitleLoader* _subtitles = nullptr;
};

} // namespace qorvel
