#pragma once
// The main window's decisions that need no widget: the stream fail-over state, the key table,
// the resize zones of the frameless frame, media addresses, the IPTV count texts and the
// entries built from local paths. The window itself only carries them out.

#include "core/media_entry.h"
#include "core/probe/iptv_load_stats.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qorvel {

// ---- stream fail-over -------------------------------------------------------------------

// What a playback error leads to, after the engine has been stopped.
enum class ErrorAction {
    SwitchSource, // open the entry's next stream 300 ms later
    SkipItem,     // play the next item of the list 300 ms later
    Warn,         // too many broken items in a row: warn and stop automatic playback
    Nothing,      // a repeat of the recorded error with no stream left
};

struct ErrorDecision {
    ErrorAction action = ErrorAction::Nothing;
    bool repeat = false;
};

// What a stall that no spare stream answers leads to.
enum class StallAction {
    Nothing,       // no entry is being played
    Reopen,        // the first of the entry's start: log it, open the stream again where it was
    ReopenQuietly, // a later stall after the stream played on: open it again, log nothing
    GiveUp,        // the reopened stream never played on: the entry counts as broken
};

// The error and stream bookkeeping of the entry being played. Times are monotonic seconds.
class FailoverState {
public:
    static constexpr double ERR_WINDOW_S = 10.0; // repeat window of playback errors
    static constexpr int MAX_ERR_SKIPS = 3;      // most broken items skipped in a row

    // A new entry with `source_count` streams starts at its first stream. Every start moves the
    // generation on, so that a delayed action taken for an earlier start can tell it is stale.
    void start_entry(int source_count);
    // Whether the current entry has a stream after the one playing (false with no entry).
    bool has_next_source() const;
    // Moves to the next stream and returns its index; call only when has_next_source().
    int advance_source();
    // The error rules: repeat detection, recording, spare stream, skip count, warning.
    ErrorDecision on_error(const QString& message, const QString& source, double now);
    // A stall that no spare stream answers. The stream is opened again where it froze; only the
    // first stall of the entry's start is logged. A stream that was opened again and has not
    // played on since (`played_on`: the watchdog saw it run after its grace) is given up.
    StallAction on_unanswered_stall(bool played_on);
    // A media status seen while playing: the run of broken items is over.
    void on_playing() { _err_skips = 0; }

    bool has_entry() const { return _source_count > 0; }
    int current_source() const { return _cur_src; }
    int source_count() const { return _source_count; }
    int error_skips() const { return _err_skips; }
    quint64 generation() const { return _generation; }

private:
    int _source_count = 0;
    int _cur_src = 0;
    bool _stall_reported = false;
    // The current stream was opened again for a stall.
    bool _reopened = false;
    int _err_skips = 0;
    QString _last_err_msg;
    QString _last_err_src;
    double _last_err_time = 0.0;
    quint64 _generation = 0;
};

// The entry's streams: its path, then its spare streams in order.
QStringList source_urls(const MediaEntry& entry);
// A stream address (http(s) or one of the IPTV stream schemes, any letter case) as a URL read
// leniently from the unchanged text; anything else as a local file, in the form the media back
// end opens losslessly (platform::media_url).
QUrl to_qurl(const QString& path);

// ---- keyboard ---------------------------------------------------------------------------

enum class KeyAction { None, TogglePlay, LeaveFullscreen, VolumeUp, VolumeDown };

struct KeyContext {
    bool modal_or_popup = false; // a modal dialog or a popup is open
    bool text_focus = false;     // a text field, spin box or combo box has the focus
    bool has_source = false;     // the player has a source
    bool fullscreen = false;     // player full screen is on
};

// What a key press does application-wide; None leaves the key to its receiver.
KeyAction player_key_action(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context);

// ---- frameless frame --------------------------------------------------------------------

// Zone codes of the frame's borders (the values of the familiar hit-test codes).
enum HitZone : int {
    HT_CLIENT = 1,
    HT_LEFT = 10,
    HT_RIGHT = 11,
    HT_TOP = 12,
    HT_TOPLEFT = 13,
    HT_TOPRIGHT = 14,
    HT_BOTTOM = 15,
    HT_BOTTOMLEFT = 16,
    HT_BOTTOMRIGHT = 17,
};

// The zone of `global` within the window frame `frame` with borders `edge` pixels deep (each
// zone is edge + 1 pixels, the rectangle's inclusive edges counting); corners before sides,
// left before right, top before bottom. A maximised or full-screen window has no borders.
int hit_zone(const QRect& frame, QPoint global, int edge, bool maximised_or_fullscreen);
// The edges a zone resizes (none for the client area) and the cursor shown over it.
Qt::Edges zone_edges(int zone);
Qt::CursorShape zone_cursor(int zone);
// The new frame geometry when the edges `edges` of `start` are dragged by `delta`, never smaller
// than `minimum` (the opposite edges stay put).
QRect resized_frame(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum);

// ---- IPTV texts -------------------------------------------------------------------------

// The statistics note after the playlist count; empty when there is nothing to say.
QString iptv_stats_note(const std::optional<IptvLoadStats>& stats, bool cached);
// The progress text for `done` of `total` probes, or none when this step is not shown (about
// a hundred updates per load, always the last).
std::optional<QString> iptv_progress_text(int done, int total);
// The log message of an IPTV load.
QString iptv_load_message(const QList<MediaEntry>& entries,
                          const std::optional<IptvLoadStats>& stats);

// ---- local files ------------------------------------------------------------------------

// The lower-case extension of a path's base name ("" for none, a leading dot or a trailing dot).
QString file_ext_of(const QString& path);
// The playlist entry of an existing regular media file, or none. Paths are names kept as by
// platform/file_names.h; the entry's name shows undecodable bytes as U+FFFD.
std::optional<MediaEntry> entry_from_path(const QString& path);
// The entry of a dropped file: the text after the path's last dot decides (the drop's own audio
// list of nine); none for a missing file or a non-media extension.
std::optional<MediaEntry> dropped_entry(const QString& path);
// The files of a hand-off that will be opened: absolute paths of existing regular files, in
// order (relative, empty, missing, folders and devices dropped).
QStringList handed_files(const QStringList& paths);
// A path made absolute against the working folder with "." and ".." resolved (links kept), for
// the exact comparison of the file to play with the listed entries.
QString absolute_clean(const QString& path);
// The local path a file URL names (a drop, a file dialog's result) with every byte of its name
// kept (platform::path_from_url); the empty text for any other URL.
QString local_path_of(const QUrl& url);

} // namespace qorvel
