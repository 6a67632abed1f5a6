#pragma once
// The one playback engine of the process: a QMediaPlayer with its QAudioOutput, the player's
// notifications as signals of its own, clamped operations, the stall watchdog and, for local
// MPEG program streams whose duration the back end does not report, a background duration probe.
// Every operation, handler and signal runs on the GUI thread.
//
// Bringing up the media back end takes a large share of a start-up, so the player and its audio
// output are made on first use (`backend()`): until then the engine answers queries as a fresh
// player would (no source, stopped, position and duration 0) and keeps the volume it was given.

#include "core/playback/stall_watchdog.h"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>

#include <memory>
#include <optional>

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
    // Plays the current source again from its start (repeat-one, play after the end). The source
    // is set afresh: once an item has been seeked, the GStreamer back end stays silent or stuck
    // when it is only seeked back to 0 and played after its end. Counts as a new play request
    // for the once-per-request error rule.
    void replay();
    void stop();
    // Position in ms; below 0 becomes 0, no upper clamp.
    void seek(qint64 ms);
    qint64 position() const;
    qint64 duration() const;
    bool playing() const;
    // The current source (empty while none is set).
    QUrl source() const;
    // Volume in percent, clamped to 0..100.
    void set_volume(double percent);
    double volume() const;
    // Playback rate factor, floor 0.25.
    void set_rate(double rate);
    void set_audio_track(int index);
    // -1 turns embedded subtitles off.
    void set_subtitle_track(int index);
    // Makes `output` (a QVideoWidget, a QVideoSink or anything the player accepts as a video
    // output; nullptr detaches) the player's video output, and watches its sink's frames.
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

private:
    // The one place where the player and its audio output come into existence.
    QMediaPlayer* backend();
    bool at_end() const;
    // Sets `url` afresh (binding `output` first, when given, while there is no source) and plays.
    void start_source(const QUrl& url, std::optional<QObject*> output);
    void on_media_status(QMediaPlayer::MediaStatus status);
    void on_error(QMediaPlayer::Error error, const QString& message);
    void maybe_probe_duration();
    void on_probe_result(const QString& path, qint64 ms);
    void arm_watchdog();
    void tick_watchdog();
    // Opens the current source once more when its video never showed a picture.
    bool reopen_without_picture(const PlayerView& view, double now);
    void on_video_frame(const QVideoFrame& frame);

    QMediaPlayer* _player = nullptr;
    QAudioOutput* _audio = nullptr;
    // The volume (0..1) while there is no audio output yet.
    float _volume = 1.0f;
    QTimer* _watch = nullptr;
    QPointer<QVideoSink> _frame_sink;
    // The back end reports a broken source several times over; only the first error after
    // each opening (or each play request) is passed on.
    bool _error_reported = false;
    WatchdogState _wd;
    // Frames the watched sink has shown since the last opening (diagnostics of `qorvel.frames`).
    int _frames_since_open = 0;
    // How long the current video has played without a picture, and whether it has been opened
    // again for want of one (once per opening by the user).
    int _picture_wait_ms = 0;
    bool _reopened = false;
    std::shared_ptr<detail::DurationProbeJob> _probe;
};

// The process-wide engine, made on first use (after the application object exists) and owned by
// the application object.
PlayerEngine& engine();

// Monotonic seconds, the clock of the watchdog.
double monotonic_seconds();

} // namespace qorvel
