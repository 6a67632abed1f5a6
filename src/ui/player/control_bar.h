#pragma once
// The transport bar at the foot of the video page and of the audio page: play, previous, next,
// loop mode, time label and seek bar, playback-rate chip, volume button with its hover popup,
// the record/spectrum switch, the audio-track and subtitle menus and the full-screen button.
// Seeking, rate and volume go straight to the engine; everything else leaves as a signal.

#include <QFrame>
#include <QMediaPlayer>
#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;

namespace qorvel {

class IconButton;
class SeekBar;
class VolumePopup;

// The playback-rate chip: a small frame around the rate label that reports every mouse press
// (any button) and consumes it.
class RateChip : public QFrame {
    Q_OBJECT
public:
    explicit RateChip(QWidget* parent = nullptr);

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class ControlBar : public QFrame {
    Q_OBJECT
public:
    explicit ControlBar(QWidget* parent = nullptr);
    ~ControlBar() override;

    // Fits the bar to its page: "video" shows the track, subtitle and full-screen buttons,
    // "audio" the record/spectrum switch; the loop button always shows.
    void set_mode(const QString& mode);
    // Whether the volume popup or any popup of the application is open.
    bool floating_open() const;

    // Loop mode (0..2); setting folds the value into range, restyles, emits nothing.
    int loop_mode() const { return _loop_mode; }
    void set_loop_mode(int value);

    // Volume: change by `delta` points (no popup); show the popup for at least 1 s; hide it.
    void nudge_volume(int delta);
    void show_volume_hint();
    void dismiss_volume_popup();
    VolumePopup* volume_popup() const { return _vol_popup; }
    int last_volume() const { return _last_volume; }

    // Track lists and checked entries of the audio-track and subtitle menus.
    void set_tracks(const QStringList& names);
    void set_subtitles(const QStringList& names);
    void set_active_track(int idx);
    void set_active_sub(int idx);
    const QStringList& tracks() const { return _tracks; }
    const QStringList& subtitles() const { return _subs; }
    int active_track() const { return _active_track; }
    int active_sub() const { return _active_sub; }

    IconButton* btn_prev = nullptr;
    IconButton* btn_play = nullptr;
    IconButton* btn_next = nullptr;
    IconButton* btn_loop = nullptr;
    IconButton* btn_mode = nullptr;
    QLabel* time_lbl = nullptr;
    SeekBar* seek = nullptr;
    RateChip* btn_rate = nullptr;
    QLabel* rate_lbl = nullptr;
    IconButton* btn_full = nullptr;
    IconButton* btn_vol = nullptr;
    QPushButton* btn_track = nullptr;
    QPushButton* btn_sub = nullptr;

Q_SIGNALS:
    void play_clicked();
    void prev_clicked();
    void next_clicked();
    void loop_toggled(int mode);
    void mode_toggled();
    void track_selected(int index);
    void subtitle_selected(int index);
    void fullscreen_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    using IntSignal = void (ControlBar::*)(int);

    void _on_position(qint64 pos);
    void _on_duration(qint64 dur);
    void _on_state(QMediaPlayer::PlaybackState state);
    void _set_time_label(qint64 a, qint64 b);
    void _on_seek_moved(int v);
    void _on_seek_committed(int v);
    void _on_seek_finished();
    void _toggle_rate_menu();
    void _on_loop();
    void _apply_loop_style();

    void _show_volume();
    void _keep_volume();
    QRect _volume_rect(const QWidget* w) const;
    void _poll_volume_hover();
    void _on_vol_click();
    void _set_volume(int v);
    void _on_vol_change(int v);
    void _update_vol_icon(int v);

    void _on_track_menu();
    void _on_sub_menu();
    void _show_menu(QWidget* anchor, const QStringList& items, const QString& title, IntSignal sig,
                    int active = -1, const QString& off_label = {});

    bool _seeking = false;
    int _loop_mode = 0;
    QStringList _tracks;
    QStringList _subs;
    int _active_track = -1;
    int _active_sub = -1;

    VolumePopup* _vol_popup = nullptr; // a top-level window; deleted by the destructor
    int _last_volume = 100;
    int VOL_GAP = 2; // gap between the volume button and its popup
    double _vol_outside_since = 0.0;
    double _vol_hold_until = 0.0;
    QTimer* _vol_hover_timer = nullptr;
};

} // namespace qorvel
