#pragma once
// The one playback engine of the process: a QMediaPlayer with its QAudioOutput, the player's
// notifications as signals of its own, clamped operations, the stall watchdog and, for local
// MPEG program streams whose duration the back end does not report, a background duration probe.
// Every operation, handler and signal runs on the GUI thread.
//
// Bringing up the media back end takes a large share of a start-up, so the player and its audio
// output are made on first use (`backend()`): until then the engine answers queries as a fresh
// player would (no source, stopped, position and duration 0) and keeps the volume it was given.
//
// Leaving a video that plays: the back end changes the pipeline's state synchronously, and its
// video sink waits for the GUI thread to take each picture, so a source changed or stopped while
// the picture moves blocks the window for about a third of a second. The engine pauses such a
// video first and makes the change once the sink has handed over its still picture (or after
// LEAVE_BOUND_MS): the window stays free, and the change follows a few milliseconds later.

#include "core/playback/false_end_guard.h"
#include "core/playback/seek_check.h"
#include "core/playback/stall_watchdog.h"
#include "core/playback/track_selector.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>

#include <memory>
#include <optional>
#include <vector>

class QAudioOutput;
class QTimer;
class QVideoFrame;

namespace qorvel {

namespace detail {
struct DurationProbeJob;

// Whether a duration probe is wanted at LoadedMedia: no duration reported, and the source is a
// local file ending ".mpg", ".mpeg" or ".vob" (any letter case).
bool wants_duration_probe(qint64 player_duration, const QUrl& source);
// Whether a probe result for `probed_path` still belongs to `current_source` (paths compare
// exactly: this is a POSIX file system).
bool probe_result_applies(const QUrl& current_source, const QString& probed_path);
} // namespace detail

class PlayerEngine : public QObject {
    Q_OBJECT
public:
    explicit PlayerEngine(QObject* parent = nullptr);
    ~PlayerEngine() override;

    // The media player; other parts read its state, tracks and source directly. Brings up the
    // back end when it does not exist yet.
    QMediaPlayer* player() { return backend(); }
    // Whether the back end has been brought up.
    bool has_backend() const { return _player != nullptr; }

    // Arms the watchdog, clears the source, sets `url` and plays.
    void open_url(const QUrl& url);
    // open_url() that also makes `output` the video output (nullptr: none) while the player has
    // no source: the output is in place before the new stream plays, and the GStreamer back end
    // changes its sink on an empty pipeline instead of a running one.
    void open_url(const QUrl& url, QObject* output);
    // Pauses while playing; otherwise plays, from the start when at the end of the media.
    void play_or_pause();
    // Plays the current source again from its start (repeat-one, play after the end), with the
    // tracks and the rate chosen for it. Counts as a new play request for the once-per-request
    // error rule.
    void replay();
    // Opens the current source once more and goes back to where it was, with the audio and
    // subtitle tracks chosen (a frozen item without a spare stream); a source
    // that cannot seek starts from its beginning.
    void reopen();
    void stop();
    // The current item counts as broken: `message` is reported as the back end's errors are
    // (once per opening), and its player is let go of at the next change.
    void fail(const QString& message);
    // Whether the watchdog has seen the current opening play on after its grace (frames
    // arriving, or the position moving, at a tick that judged it).
    bool played_on_since_open() const { return _played_on; }
    // Position in ms; below 0 becomes 0, no upper clamp.
    void seek(qint64 ms);
    // How often the latest seek had to be asked again because the back end had dropped it.
    int seek_retries() const { return _seek.retries; }
    qint64 position() const;
    qint64 duration() const;
    bool playing() const;
    // The current source (empty while none is set); while a change waits for the video being
    // left, the source it opens (empty for a stop).
    QUrl source() const;
    // Volume in percent, clamped to 0..100.
    void set_volume(double percent);
    double volume() const;
    // Playback rate factor, floor 0.25.
    void set_rate(double rate);
    // The source `source` cannot jump: its server answers a range request with the whole file,
    // and the back end's seek (a change of rate seeks too) would fail and end the item. While it
    // is the current source, seeks and changes of rate are refused with jump_refused(), and
    // playback goes on where it is.
    void refuse_jumps(const QUrl& source);
    bool jumps_refused() const;
    // Makes audio track `index` the one heard. With the GStreamer back end the track selector is
    // switched while playing (track_selector.h): the GUI thread is not held, and the track is
    // heard within a fraction of a second.
    void set_audio_track(int index);
    // -1 turns embedded subtitles off.
    void set_subtitle_track(int index);
    // The index of the audio track heard, -1 when none (or no player yet).
    int active_audio_track() const;
    // The player's audio and subtitle tracks, in its order, with the language that a track's tags
    // name where the back end left it out.
    QList<QMediaMetaData> audio_tracks() const;
    QList<QMediaMetaData> subtitle_tracks() const;
    // Makes `output` (a QVideoWidget, a QVideoSink or anything the player accepts as a video
    // output; nullptr detaches) the player's video output, and watches its sink's frames. While
    // a change waits for the video being left, the output is bound by that change.
    void bind_video_output(QObject* output);

    // The sink whose frames the watchdog watches, or nullptr.
    QVideoSink* frame_sink() const { return _frame_sink; }
    // Whether a duration probe is still running.
    bool probe_running() const;

Q_SIGNALS:
    void position_changed(qint64 ms);
    void duration_changed(qint64 ms);
    void state_changed(QMediaPlayer::PlaybackState state);
    void media_changed(QMediaPlayer::MediaStatus status);
    // The back end's message, once per opening or play request (never for NoError).
    void error_occurred(const QString& message);
    void tracks_changed();
    void stalled();
    // A seek (`rate_change` false) or a change of rate was refused: the current source cannot
    // jump.
    void jump_refused(bool rate_change);

public:
    // The error of an item of sound alone when no audio output exists (no sound server).
    static inline const QString NO_AUDIO_OUTPUT_MESSAGE =
        QStringLiteral("没有可用的音频输出设备，无法播放声音");
    // Longest wait for a video's still picture before a change goes ahead all the same.
    static constexpr int LEAVE_BOUND_MS = 150;
    // Whether a change of source or a stop waits for the video being left.
    bool leaving() const { return _leaving.has_value(); }

private:
    // A change of source (or a stop, without `url`) waiting for the video being left.
    struct Change {
        std::optional<QUrl> url;
        std::optional<QObject*> output;
    };

    // The one place where a player (and, the first time, the audio output) comes into existence.
    QMediaPlayer* backend();
    // Whether the player must be let go of rather than stopped or given a new source: its source
    // failed, or is still loading, buffering or stalled.
    bool must_let_go() const;
    // Lets go of the player without stopping it; a fresh one with the same outputs and rate takes
    // its place.
    void let_go_of_player();
    bool at_end() const;
    // Sets `url` afresh (binding `output` first, when given, while there is no source) and plays,
    // once the video being left has settled.
    void start_source(const QUrl& url, std::optional<QObject*> output);
    // Carries out `change` at once.
    void apply(const Change& change);
    // Starts leaving a moving picture for `change`; false when nothing needs to settle (the
    // change is then the caller's). A change asked for meanwhile replaces the waiting one.
    bool settle_then(const Change& change);
    void finish_leaving();
    // bind_video_output() at once.
    void bind_now(QObject* output);
    // finish_leaving() from the event loop, unless another change starts meanwhile.
    void finish_leaving_soon();
    void on_media_status(QMediaPlayer::MediaStatus status);
    // Goes back to where reopen() left once the new source is loaded and can seek.
    void resume_if_ready();
    void on_error(QMediaPlayer::Error error, const QString& message);
    // Passes `message` on once per opening or play request.
    void report_error(const QString& message);
    // Once per opening, when the source is loaded: sound alone with no audio output is an error.
    void check_audio_output();
    void maybe_probe_duration();
    void on_probe_result(const QString& path, qint64 ms);
    void arm_watchdog();
    void tick_watchdog();
    // Opens the current source once more when its video never showed a picture.
    bool reopen_without_picture(const PlayerView& view, double now);
    void on_video_frame(const QVideoFrame& frame);
    // What every opening asked for from outside the engine starts with.
    void begin_opening();
    // The player's track lists changed: tracks to restore after a reopening are chosen again.
    void on_tracks_changed();
    // Makes audio track `index` the active one, through the track selector where it has the
    // player's tracks, else through the player.
    void choose_audio_track(int index);
    // Seeks the player to `target`; through the pipeline when the player counts its source
    // unseekable and the pipeline can seek now.
    void set_position(qint64 target);
    // Whether the audio track selector's tracks are the player's.
    bool audio_selector_usable() const;
    // At the end of the media: when it came right after a switch of audio or subtitle track,
    // far from the real end, playback goes on where it would be and true is returned.
    bool false_end_mended();

    QMediaPlayer* _player = nullptr;
    // The back end's track selectors of `_player` (none with a back end other than GStreamer).
    PlayerSelectors _selectors;
    QAudioOutput* _audio = nullptr;
    // The volume (0..1) while there is no audio output yet.
    float _volume = 1.0f;
    QTimer* _watch = nullptr;
    QPointer<QVideoSink> _frame_sink;
    // The video output bound last (a replacing player gets it too).
    QPointer<QObject> _output;
    // The player's source failed: its next change of source or stop replaces it.
    bool _player_failed = false;
    // Handlers of a player's own signals on the stack. Such a handler can run an event loop (a
    // modal box), in which a queued change lets go of that very player: the player is deleted only
    // once no handler is left on the stack, since the back end's code that emitted the signal
    // goes on with the player's own data when the handler returns.
    int _player_signal_depth = 0;
    std::vector<QPointer<QMediaPlayer>> _let_go;
    class SignalScope;
    bool in_player_signal() const { return _player_signal_depth > 0; }
    // Deletes a player let go of, once no handler of a player's signal is on the stack.
    void dispose(QMediaPlayer* player);
    // A source was just set: the back end's events queued before it belong to the old source.
    bool _stale_events = false;
    // The latest change was a stop: what the stopped source still reports (its server going
    // away, say) is no error of anything playing.
    bool _stopped = false;
    quint64 _open_serial = 0;
    // The back end reports a broken source several times over; only the first error after
    // each opening (or each play request) is passed on.
    bool _error_reported = false;
    bool _audio_checked = false;
    WatchdogState _wd;
    bool _played_on = false;
    // Frames the watched sink has shown since the last opening (diagnostics of `qorvel.frames`).
    int _frames_since_open = 0;
    // How long the current video has played without a picture, and whether it has been opened
    // again for want of one (once per opening by the user).
    int _picture_wait_ms = 0;
    bool _reopened = false;
    // The tracks chosen before reopen(), until they are chosen anew.
    struct TrackChoice {
        int audio = -1;
        int subtitle = -1;
    };
    std::optional<TrackChoice> _resume_tracks;
    // The latest switch of audio or subtitle track, against the back end's false end after it.
    FalseEndGuard _false_end;
    // The change waiting for the video being left, and the bound of that wait.
    std::optional<Change> _leaving;
    quint64 _leave_serial = 0;
    QTimer* _leave_bound = nullptr;
    // The latest seek, followed until the position shows it.
    SeekCheck _seek;
    // A source that cannot jump (see refuse_jumps()).
    QUrl _no_jumps;
    // Where reopen() goes back to once the source is loaded again (-1: nowhere).
    qint64 _resume_at = -1;
    std::shared_ptr<detail::DurationProbeJob> _probe;
};

// The process-wide engine, made on first use (after the application object exists) and owned by
// the application object.
PlayerEngine& engine();

// Monotonic seconds, the clock of the watchdog.
double monotonic_seconds();

} // namespace qorvel
