#pragma once
// The player's one top-level window: the frameless frame with its toolbar, the playback area and
// the playlist panel side by side, and every road between them, the playback engine and the
// worker tasks. The implementation is split by feature:
//   main_window.cpp          frame, toolbar, playlist toggle, wiring, title menu
//   main_window_playback.cpp starting entries, transport, loop modes, stream fail-over
//   main_window_roads.cpp    folder, file, network-folder and settings roads, tasks, closing
//   main_window_files.cpp    files handed to the window, drag and drop, start-up rescan
//   main_window_iptv.cpp     the IPTV road and the background prefetch
//   main_window_chrome.cpp   keys, player full screen, moving, maximising and resizing

#include "core/media_entry.h"
#include "core/probe/iptv_load_stats.h"
#include "core/probe/scan_task.h"
#include "ui/main_window/main_window_rules.h"
#include "ui/widgets.h"

#include <QMainWindow>
#include <QMediaPlayer>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QPushButton;
class QSettings;

namespace qorvel {

class PlayerArea;
class PlaylistPanel;
class UpdateRoads;

// The first part of the window title.
inline constexpr auto WINDOW_APP_NAME = "Qorvel Player";
// How long after construction the background IPTV prefetch of the saved source starts.
inline constexpr int STARTUP_PREFETCH_DELAY_MS = 1500;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `prefetch_delay_ms` is the start-up prefetch's delay (tests shorten or postpone it).
    explicit MainWindow(const QStringList& open_files = {},
                        int prefetch_delay_ms = STARTUP_PREFETCH_DELAY_MS);
    ~MainWindow() override;

    // ---- roads the user starts (toolbar, playlist, keys) ----
    void open_folder();
    void open_file();
    void open_settings();
    void open_net_folder();
    void open_iptv();
    // A later start of the program handed these files over.
    void handle_external_open(const QStringList& paths);

    // Plays an entry; the marker goes to the first playlist row with its address (none when
    // no row has it).
    void play_entry(const MediaEntry& entry);
    // Plays the playlist's row `row` and marks that very row: rows that share one address (a
    // stream listed under two names or groups) stay apart.
    void play_row(int row);
    void play_next();
    void play_prev();
    void toggle_player_fullscreen();
    void toggle_maximize();

    // ---- steps of the roads, public for the tests that drive them without dialogs ----
    void open_folder_chosen(const QString& folder);
    void _open_single_file(const QString& path);
    void _browse_root(const QString& path, const QString& to_play = QString());
    void _browse_child(const QString& path);
    void _browse_back();
    void _start_iptv(const QString& source, bool force = false);
    void _prefetch_iptv();
    void _open_external(const QStringList& paths);
    void _toggle_play();
    void _on_loop_changed(int mode);
    void _on_delete(const MediaEntry& entry);
    void _on_media_status(QMediaPlayer::MediaStatus status);
    void _on_error(const QString& message);
    void _on_stalled();
    bool _try_next_source();
    bool _handle_player_key(int key, Qt::KeyboardModifiers modifiers);
    // The zone of a global point for the frameless frame's borders.
    int _hit_test(QPoint global) const;

    // How warnings reach the user: a modal warning box unless a test puts its own in.
    std::function<void(const QString& title, const QString& text)> warn;

    // ---- state, read by tests ----
    ScanTaskBase* scan_task() const { return _scan_task; }
    ScanTaskBase* initial_task() const { return _initial_task; }
    IptvTask* iptv_prefetch() const { return _iptv_prefetch; }
    bool iptv_view() const { return _iptv_view; }
    const QString& browse_path() const { return _browse_path; }
    const QStringList& nav_stack() const { return _nav_stack; }
    const std::optional<MediaEntry>& current_entry() const { return _cur_entry; }
    const FailoverState& failover() const { return _failover; }
    bool playlist_hidden() const { return _playlist_hidden; }
    int toolbar_height() const { return _toolbar_h; }
    QSettings& settings() const { return *_settings; }

    QPushButton* btn_app_title = nullptr;
    ToolbarButton* btn_open_file = nullptr;
    ToolbarButton* btn_open_folder = nullptr;
    ToolbarButton* btn_net_folder = nullptr;
    ToolbarButton* btn_iptv = nullptr;
    ToolbarButton* btn_settings = nullptr;
    ToolbarButton* btn_toggle_playlist = nullptr;
    WindowButton* btn_min = nullptr;
    WindowButton* btn_max = nullptr;
    WindowButton* btn_close = nullptr;
    PlayerArea* player_area = nullptr;
    PlaylistPanel* playlist = nullptr;

Q_SIGNALS:
    // The playlist's entries changed through one of the window's roads (count after the change).
    void playlist_filled(int count);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // frame, toolbar, wiring (main_window.cpp)
    QFrame* _build_toolbar();
    void _on_toggle_playlist();
    void _update_playlist_btn();
    void _ensure_playlist_visible();
    void _connect();
    void _on_app_title_click();
    void _settle_title_hover();
    void _report_playlist();
    void _report_shown();
    // Brings up the media back end and the video output, and opens a stream that waited for it;
    // runs once, right after the window's first paint.
    void _bring_up_playback();

    // playback (main_window_playback.cpp)
    // Starts `entry` and marks playlist row `row` (-1: none).
    void _start_entry(const MediaEntry& entry, int row);
    // A double-click: the clicked row is the playlist's current item by now.
    void _on_play_requested(const MediaEntry& entry);
    void _skip_broken();
    void _switch_source_delayed();
    // Opens the stream that waits for the first paint or the video surface, unless another entry
    // was started meanwhile.
    void _open_pending(const QUrl& url);
    void _after_delay(void (MainWindow::*action)());

    // roads and tasks (main_window_roads.cpp)
    void _update_net_btn();
    void _start_browse(const QString& path, const QString& to_play);
    bool _start_scan(ScanTaskBase* task, const QString& path, const QString& to_play, bool iptv);
    void _release_scan_task(ScanTaskBase* task);
    void _on_browsed(const QString& path, const QList<MediaEntry>& entries, const QString& to_play,
                     bool iptv);
    void _on_browse_failed(const QString& path, const QString& reason);
    bool _slot_taken() const;
    void _shutdown_tasks();

    // files handed over, drops, start-up rescan (main_window_files.cpp)
    void _open_pending_files();
    void _bring_to_front();
    void _load_initial();
    void _on_initial_loaded(const QString& path, const QList<MediaEntry>& entries);

    // IPTV (main_window_iptv.cpp)
    void _on_iptv_menu(QPoint pos);
    void _update_iptv_btn();
    void _on_iptv_progress(int done, int total);
    void _on_iptv_loaded(const QString& source, const QList<MediaEntry>& entries,
                         const std::optional<IptvLoadStats>& stats, bool cached);
    void _on_iptv_failed(const QString& source, const QString& reason);
    bool _is_tracked_prefetch(const IptvTask* task) const;
    void _on_prefetch_progress(int done, int total);
    void _on_prefetch_loaded(const QString& source, const QList<MediaEntry>& entries,
                             const IptvLoadStats& stats);
    void _on_prefetch_failed();
    void _abort_prefetch();

    // chrome (main_window_chrome.cpp)
    void _enter_player_fullscreen();
    void _exit_player_fullscreen();
    void _finish_fullscreen_exit();
    void _update_max_icon();
    bool _in_drag_zone(QPoint pos) const;
    bool _on_frame_mouse(QEvent* event);
    void _set_zone_cursor(int zone);
    bool _is_child_surface(const QObject* obj) const;
    void _on_surface_drag(QDropEvent* event);

    // update roads, about box and licence viewer (main_window.cpp)
    void _check_update(bool silent);
    void _show_about();
    void _show_license();
    UpdateRoads* _update_roads = nullptr;

    std::unique_ptr<QSettings> _settings;
    QPointer<ScanTaskBase> _scan_task;
    QPointer<ScanTaskBase> _initial_task;
    QPointer<IptvTask> _iptv_prefetch;
    bool _iptv_view = false;
    QString _browse_path;
    QStringList _nav_stack;
    FailoverState _failover;
    std::optional<MediaEntry> _cur_entry;
    std::optional<QPoint> _drag_offset;
    QStringList _pending_files;
    int _toolbar_h = 0;
    bool _playlist_hidden = false;
    bool _closing = false;
    // A resize by hand where the platform refuses to resize the window itself.
    Qt::Edges _resize_edges;
    QPoint _resize_origin;
    QRect _resize_start;
    bool _leaving_fullscreen = false;
    bool _zone_cursor_on = false;
    bool _exposed = false;
    bool _playback_up = false;
    // The video surface has been updated on screen once (its renderer reached the video sink).
    bool _surface_exposed = false;
    // The stream that waits for the window's first paint or the video surface's first update.
    struct PendingOpen {
        QUrl url;
        bool video = false;
    };
    std::optional<PendingOpen> _pending_open;
    QHBoxLayout* _body_layout = nullptr;
};

} // namespace qorvel
