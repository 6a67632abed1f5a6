#pragma once
// The playback area of the main window: a stack of the empty-state page, the video page and the
// audio page, a copyright bar under it, and the state of player full screen (the overlay bar's
// idle hiding and the volume keys).

#include <QFrame>
#include <QPoint>

#include <optional>

class QLabel;
class QStackedLayout;
class QTimer;

namespace qorvel {

class AudioView;
class ControlBar;
class JumpCheck;
class LinkLabel;
class OpenPlaceholder;
class VideoView;
struct MediaEntry;

class PlayerArea : public QFrame {
    Q_OBJECT
public:
    explicit PlayerArea(QWidget* parent = nullptr);

    // The audio page's bar while the audio page shows, else the video page's bar.
    ControlBar* active_bar() const;
    void show_video(const MediaEntry& entry);
    void show_audio(const MediaEntry& entry);
    void show_hint();

    // Player full screen: called by the main window after it showed the area full screen (true)
    // and before it shows it normal again (false).
    void set_fullscreen(bool flag);
    // Volume keys of player full screen: nudges the active bar's volume and shows its popup.
    void nudge_volume(int delta);

    // Whether player full screen is on (written only by set_fullscreen).
    bool _fullscreen = false;

    QStackedLayout* stack = nullptr;
    OpenPlaceholder* placeholder = nullptr;
    VideoView* video_view = nullptr;
    AudioView* audio_view = nullptr;
    // Whether the web server of the file playing lets it jump.
    JumpCheck* jump_check = nullptr;
    QWidget* copyright_bar = nullptr;
    QLabel* copyright_lbl = nullptr;
    LinkLabel* copyright_link = nullptr;

    // Full-screen bookkeeping, readable for diagnostics and tests.
    bool bar_visible() const { return _bar_visible; }
    bool cursor_hidden() const { return _cursor_hidden; }
    QTimer* idle_timer() const { return _idle_timer; }
    double idle_since() const { return _idle_since; }
    QRect _controls_rect() const;

Q_SIGNALS:
    void fullscreen_clicked();
    void open_file_requested();

private:
    void _restore_cursor();
    void _hide_cursor();
    void _show_controls();
    void _hide_controls();
    void _on_bar_done(bool shown);
    void _poll_fullscreen_idle();

    int AUTO_HIDE_MS = 3000; // idle time before the full-screen controls hide
    double _idle_since = 0.0;
    std::optional<QPoint> _last_cursor_pos;
    bool _bar_visible = true;
    bool _cursor_hidden = false;
    QTimer* _idle_timer = nullptr;
};

} // namespace qorvel
