#include "core/playback/player_engine.h"

#include "core/playback/heap_release.h"
#include "core/playback/media_backend.h"
#include "core/playback/mpeg_probe.h"
#include "core/playback/pipeline_seek.h"
#include "core/text_rules.h"
#include "platform/media_url.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lc_engine, "qorvel.engine")
// The first frame and the first moving picture after each opening, for benchmarks and end-to-end
// tests (info lines, off unless the logging rules turn them on).
Q_LOGGING_CATEGORY(lc_frames, "qorvel.frames", QtWarningMsg)

namespace qorvel {

namespace detail {

// One duration probe. The worker posts its result to `target` under the lock; the engine clears
// `target` under the same lock when it goes away, so nothing is ever posted to a dead engine.
struct DurationProbeJob {
    std::mutex lock;
    PlayerEngine* target = nullptr;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
};

} // namespace detail

namespace {

// Frames after which the picture counts as moving.
constexpr int MOVING_FRAMES = 10;
// Characters of an error message in the engine's log line (the message comes from outside).
constexpr int ERROR_LOG_CHARS = 200;

bool is_mpeg_ps_path(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".mpg")) || lower.endsWith(QLatin1String(".mpeg")) ||
           lower.endsWith(QLatin1String(".vob"));
}

} // namespace

namespace detail {

bool wants_duration_probe(qint64 player_duration, const QUrl& source) {
    return player_duration <= 0 && source.isLocalFile() &&
           is_mpeg_ps_path(platform::media_path(source));
}

bool probe_result_applies(const QUrl& current_source, const QString& probed_path) {
    const QString cur = platform::media_path(current_source);
    return !probed_path.isEmpty() && cur == probed_path;
}

} // namespace detail

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PlayerEngine::PlayerEngine(QObject* parent)
    : QObject(parent) {
    // The program chooses before its application object exists; a process that made the engine
    // without doing so (a test) gets the same plug-in here, before any media object exists.
    choose_media_backend();
    _leave_bound = new QTimer(this);
    _leave_bound->setSingleShot(true);
    _leave_bound->setInterval(LEAVE_BOUND_MS);
    connect(_leave_bound, &QTimer::timeout, this, &PlayerEngine::finish_leaving);
    _watch = new QTimer(this);
    _watch->setInterval(WATCH_MS);
    connect(_watch, &QTimer::timeout, this, &PlayerEngine::tick_watchdog);
    _watch->start();
    // The memory each change of item frees goes back to the system.
    new HeapRelease(this);
}

class PlayerEngine::SignalScope {
public:
    explicit SignalScope(PlayerEngine& engine)
        : _engine(engine) {
        ++_engine._player_signal_depth;
    }
    ~SignalScope() {
        if (--_engine._player_signal_depth > 0)
            return;
        for (const QPointer<QMediaPlayer>& player : std::exchange(_engine._let_go, {})) {
            if (player)
                player->deleteLater();
        }
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    PlayerEngine& _engine;
};

QMediaPlayer* PlayerEngine::backend() {
    if (_player)
        return _player;
    prepare_media_backend();
    _selectors = catch_selectors([this] { _player = new QMediaPlayer(this); });
    if (!_audio) {
        _audio = new QAudioOutput(this);
        _audio->setVolume(_volume);
    }
    _player->setAudioOutput(_audio);

    // Every handler of the player's signals runs inside a SignalScope.
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        const SignalScope scope(*this);
        Q_EMIT position_changed(ms);
    });
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        const SignalScope scope(*this);
        Q_EMIT duration_changed(ms);
    });
    connect(_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                const SignalScope scope(*this);
                Q_EMIT state_changed(state);
            });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                const SignalScope scope(*this);
                on_media_status(status);
            });
    connect(_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& message) {
                const SignalScope scope(*this);
                on_error(error, message);
            });
    connect(_player, &QMediaPlayer::seekableChanged, this, [this] {
        const SignalScope scope(*this);
        resume_if_ready();
    });
    connect(_player, &QMediaPlayer::tracksChanged, this, [this] {
        const SignalScope scope(*this);
        on_tracks_changed();
    });
    return _player;
}

void PlayerEngine::dispose(QMediaPlayer* player) {
    if (in_player_signal())
        _let_go.emplace_back(player);
    else
        player->deleteLater();
}

bool PlayerEngine::must_let_go() const {
    if (_player_failed)
        return true;
    // A source still loading, buffering or stalled cannot be stopped without the back end
    // waiting up to a second for its pipeline to settle, and what it still has to say (a late
    // error, an end) would be taken for the next source's.
    const QMediaPlayer::MediaStatus status = _player->mediaStatus();
    return !_player->source().isEmpty() && status != QMediaPlayer::LoadedMedia &&
           status != QMediaPlayer::BufferedMedia && status != QMediaPlayer::EndOfMedia;
}

void PlayerEngine::let_go_of_player() {
    _player_failed = false;
    QMediaPlayer* old = std::exchange(_player, nullptr);
    const qreal rate = old->playbackRate();
    disconnect(old, nullptr, this, nullptr);
    // The outputs go to the new player; the old one goes its way without being stopped.
    old->setVideoOutput(nullptr);
    old->setAudioOutput(nullptr);
    _selectors = PlayerSelectors{};
    dispose(old);
    backend();
    _player->setPlaybackRate(rate);
    if (_output)
        _player->setVideoOutput(_output.data());
}

PlayerEngine::~PlayerEngine() {
    if (_probe) {
        const std::lock_guard guard(_probe->lock);
        _probe->target = nullptr;
        _probe->cancel = true;
    }
}

void PlayerEngine::open_url(const QUrl& url) {
    begin_opening();
    start_source(url, std::nullopt);
}

void PlayerEngine::open_url(const QUrl& url, QObject* output) {
    begin_opening();
    start_source(url, output);
}

void PlayerEngine::begin_opening() {
    arm_watchdog();
    _error_reported = false;
    _resume_at = -1;
    _resume_tracks.reset();
}

void PlayerEngine::start_source(const QUrl& url, std::optional<QObject*> output) {
    backend();
    const Change change{url, output};
    if (!settle_then(change))
        apply(change);
}

void PlayerEngine::apply(const Change& change) {
    qCDebug(lc_engine) << "change to"
                       << (change.url ? change.url->fileName() : QStringLiteral("stop"))
                       << "from status" << _player->mediaStatus() << "state"
                       << _player->playbackState();
    _frames_since_open = 0;
    _audio_checked = false;
    _seek = SeekCheck{};
    _false_end.clear();
    // A player whose source failed or never settled is never stopped: a fresh one takes over
    // (and has nothing to stop).
    if (must_let_go())
        let_go_of_player();
    _stopped = !change.url;
    if (!change.url) {
        _player->stop();
        if (change.output)
            bind_now(*change.output);
        return;
    }
    _player->setSource(QUrl());
    // Bound while the player has no source: the sink is final before the pipeline starts.
    if (change.output)
        bind_now(*change.output);
    _player->setSource(*change.url);
    _player->play();
    // The back end hands its pipeline's messages over through the event queue: an error or an
    // end that the old source had queued before this change would otherwise be taken for the new
    // source's. Whatever is queued before this marker belongs to the old one.
    _stale_events = true;
    const quint64 serial = ++_open_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == _open_serial)
                _stale_events = false;
        },
        Qt::QueuedConnection);
}

bool PlayerEngine::settle_then(const Change& change) {
    if (_leaving) {
        _leaving = change;
        return true;
    }
    if (must_let_go()) {
        if (!in_player_signal())
            return false; // the change lets go of the player at once
        // From the event loop: never from inside the player's own signals (the receivers of an
        // error stop at once).
        _leaving = change;
        finish_leaving_soon();
        return true;
    }
    // Only a moving picture on a bound sink makes the back end wait for the GUI thread; a paused
    // one has its still picture already.
    if (!_frame_sink || _player->playbackState() != QMediaPlayer::PlayingState ||
        !_player->hasVideo())
        return false;
    _leaving = change;
    ++_leave_serial; // a finish queued for an earlier change is stale now
    // Asynchronous in the back end: the sink takes its still picture through the event loop.
    _player->pause();
    _leave_bound->start();
    return true;
}

void PlayerEngine::finish_leaving_soon() {
    const quint64 serial = ++_leave_serial; // and a finish queued earlier is stale
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == _leave_serial)
                finish_leaving();
        },
        Qt::QueuedConnection);
}

void PlayerEngine::finish_leaving() {
    _leave_bound->stop();
    if (!_leaving)
        return;
    const Change change = *std::exchange(_leaving, std::nullopt);
    apply(change);
}

void PlayerEngine::play_or_pause() {
    backend();
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _player->pause();
        return;
    }
    if (at_end()) {
        replay();
        return;
    }
    _error_reported = false;
    _stopped = false;
    _player->play();
}

void PlayerEngine::replay() {
    backend();
    // A source that failed is opened afresh (by a fresh player): its pipeline has nothing to
    // play again.
    if (must_let_go() && !_leaving) {
        const QUrl current = source();
        if (!current.isEmpty()) {
            open_url(current);
            return;
        }
    }
    _error_reported = false;
    _stopped = false;
    _false_end.clear();
    _player->setPosition(0);
    _player->play();
}

void PlayerEngine::reopen() {
    backend();
    const QUrl current = source();
    if (current.isEmpty())
        return;
    const qint64 position = _player->position();
    const TrackChoice tracks{active_audio_track(), _player->activeSubtitleTrack()};
    open_url(current);
    _resume_at = position;
    _resume_tracks = tracks;
}

bool PlayerEngine::at_end() const {
    if (_player->mediaStatus() == QMediaPlayer::EndOfMedia)
        return true;
    const qint64 dur = _player->duration();
    return dur > 0 && _player->position() >= dur;
}

void PlayerEngine::stop() {
    // A player that was never made has nothing to stop.
    if (!_player)
        return;
    _resume_at = -1;
    const Change change{std::nullopt, std::nullopt};
    if (!settle_then(change))
        apply(change);
}

void PlayerEngine::fail(const QString& message) {
    if (!_player || _player->source().isEmpty())
        return;
    _player_failed = true;
    report_error(message);
}

void PlayerEngine::refuse_jumps(const QUrl& source) {
    _no_jumps = source;
}

bool PlayerEngine::jumps_refused() const {
    return !_no_jumps.isEmpty() && _no_jumps == source();
}

void PlayerEngine::seek(qint64 ms) {
    if (jumps_refused()) {
        Q_EMIT jump_refused(false);
        return;
    }
    QMediaPlayer* player = backend();
    const qint64 target = std::max<qint64>(0, ms);
    const qint64 from = player->position();
    _false_end.clear(); // an end the seek leads to is a real one
    set_position(target);
    // A target at the very end ends the item instead of showing in the position.
    const qint64 dur = player->duration();
    if (dur > 0 && target < dur - SEEK_SLACK_MS)
        start_seek_check(_seek, from, target);
    else
        _seek = SeekCheck{};
}

void PlayerEngine::set_position(qint64 target) {
    // QMediaPlayer drops the seek of a source that its back end counted unseekable when it first
    // prerolled; the pipeline is asked again (pipeline_seek.h).
    if (!_player->isSeekable() && _selectors.audio.valid() &&
        seek_pipeline(_selectors.audio.element(), target, _player->playbackRate())) {
        qCInfo(lc_engine).noquote()
            << QStringLiteral(
                   "%1 was counted unseekable at its start; sought to %2 ms all the same")
                   .arg(_player->source().fileName(), QString::number(target));
        return;
    }
    _player->setPosition(target);
}

qint64 PlayerEngine::position() const {
    return _player ? _player->position() : 0;
}

qint64 PlayerEngine::duration() const {
    return _player ? _player->duration() : 0;
}

bool PlayerEngine::playing() const {
    return _player && _player->playbackState() == QMediaPlayer::PlayingState;
}

QUrl PlayerEngine::source() const {
    if (_leaving)
        return _leaving->url.value_or(QUrl());
    return _player ? _player->source() : QUrl();
}

void PlayerEngine::set_volume(double percent) {
    _volume = static_cast<float>(std::max(0.0, std::min(1.0, percent / 100.0)));
    if (_audio)
        _audio->setVolume(_volume);
}

double PlayerEngine::volume() const {
    return static_cast<double>(_audio ? _audio->volume() : _volume) * 100.0;
}

void PlayerEngine::set_rate(double rate) {
    const double wanted = std::max(0.25, rate);
    if (jumps_refused() && wanted != backend()->playbackRate()) {
        Q_EMIT jump_refused(true);
        return;
    }
    QMediaPlayer* player = backend();
    _false_end.note_change(playing(), player->position(), monotonic_seconds());
    player->setPlaybackRate(wanted);
}

void PlayerEngine::set_audio_track(int index) {
    QMediaPlayer* player = backend();
    _false_end.note_change(playing(), player->position(), monotonic_seconds());
    choose_audio_track(index);
}

void PlayerEngine::choose_audio_track(int index) {
    // The plug-in's own switch pauses the pipeline synchronously on this thread.
    // A source that cannot jump is not sought: the old track plays out its queued second.
    if (audio_selector_usable() && _selectors.audio.select(index, _player->playbackRate(),
                                                           _player->position(), !jumps_refused()))
        return;
    _player->setActiveAudioTrack(index);
}

bool PlayerEngine::audio_selector_usable() const {
    return _player && _selectors.audio.valid() &&
           _selectors.audio.count() == _player->audioTracks().size();
}

int PlayerEngine::active_audio_track() const {
    if (!_player)
        return -1;
    return audio_selector_usable() ? _selectors.audio.active() : _player->activeAudioTrack();
}

namespace {

// `tracks` with the language that `selector`'s pads name wherever the back end gave none.
QList<QMediaMetaData> with_languages(QList<QMediaMetaData> tracks, const TrackSelector& selector) {
    if (selector.count() != tracks.size())
        return tracks;
    for (int i = 0; i < tracks.size(); ++i) {
        const QVariant given = tracks[i].value(QMediaMetaData::Language);
        if (given.isValid() && given.value<QLocale::Language>() != QLocale::AnyLanguage)
            continue;
        const QLocale::Language tagged = selector.language(i);
        if (tagged != QLocale::AnyLanguage)
            tracks[i].insert(QMediaMetaData::Language, QVariant::fromValue(tagged));
    }
    return tracks;
}

} // namespace

QList<QMediaMetaData> PlayerEngine::audio_tracks() const {
    return _player ? with_languages(_player->audioTracks(), _selectors.audio)
                   : QList<QMediaMetaData>{};
}

QList<QMediaMetaData> PlayerEngine::subtitle_tracks() const {
    return _player ? with_languages(_player->subtitleTracks(), _selectors.subtitle)
                   : QList<QMediaMetaData>{};
}

void PlayerEngine::set_subtitle_track(int index) {
    QMediaPlayer* player = backend();
    _false_end.note_change(playing(), player->position(), monotonic_seconds());
    player->setActiveSubtitleTrack(index);
}

bool PlayerEngine::false_end_mended() {
    const qint64 changed_at = _false_end.change_position();
    const qint64 resume =
        _false_end.resume_at(monotonic_seconds(), _player->playbackRate(), _player->duration());
    if (resume < 0 || !_player->isSeekable())
        return false;
    qCWarning(lc_engine).noquote()
        << QStringLiteral("%1 ended right after a change of track or rate at %2 ms of %3 ms; "
                          "playing on at %4")
               .arg(_player->source().fileName(), QString::number(changed_at),
                    QString::number(_player->duration()), QString::number(resume));
    _player->setPosition(resume);
    _player->play();
    return true;
}

void PlayerEngine::bind_video_output(QObject* output) {
    // Changing the output of a pipeline that is still settling would block as leaving it does:
    // the change waiting for it binds the output, while the player has no source.
    if (_leaving) {
        _leaving->output = output;
        return;
    }
    bind_now(output);
}

void PlayerEngine::bind_now(QObject* output) {
    // The player finds a widget's sink itself; the sink it ends up with is the one to watch.
    _output = output;
    backend()->setVideoOutput(output);
    if (!output) {
        _frame_sink = nullptr;
        return;
    }
    QVideoSink* sink = _player->videoSink();
    if (sink && sink != _frame_sink) {
        connect(sink, &QVideoSink::videoFrameChanged, this, &PlayerEngine::on_video_frame,
                Qt::UniqueConnection);
        _frame_sink = sink;
    }
}

bool PlayerEngine::probe_running() const {
    return _probe && !_probe->finished.load();
}

void PlayerEngine::on_media_status(QMediaPlayer::MediaStatus status) {
    qCDebug(lc_engine) << "status" << status << "of" << _player->source().fileName()
                       << (_leaving ? "(leaving)" : "") << (_stale_events ? "(stale)" : "");
    // The source being left has nothing more to say, nor has the one before a change.
    if (_leaving || (_stale_events && status == QMediaPlayer::EndOfMedia))
        return;
    if (status == QMediaPlayer::EndOfMedia && false_end_mended())
        return;
    if (status == QMediaPlayer::LoadedMedia)
        maybe_probe_duration();
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
        check_audio_output();
    resume_if_ready();
    Q_EMIT media_changed(status);
}

void PlayerEngine::resume_if_ready() {
    // A fresh player tells it can seek only a moment after it has loaded, now and then after its
    // last status change: the place waits for that (until the next opening).
    const QMediaPlayer::MediaStatus status = _player->mediaStatus();
    if (_resume_at <= 0 || !_player->isSeekable() ||
        (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia))
        return;
    // Followed as a seek is: the back end drops a seek made this early now and then.
    start_seek_check(_seek, _player->position(), _resume_at);
    _player->setPosition(std::exchange(_resume_at, -1));
}

void PlayerEngine::on_error(QMediaPlayer::Error error, const QString& message) {
    if (error == QMediaPlayer::NoError)
        return;
    if (_stale_events) {
        qCDebug(lc_engine) << "an error of the source before the change is dropped:" << message;
        return;
    }
    _player_failed = true;
    if (_leaving)
        return;
    if (_stopped) {
        qCDebug(lc_engine) << "an error after a stop is dropped:" << message;
        return;
    }
    report_error(message);
}

void PlayerEngine::report_error(const QString& message) {
    if (_error_reported)
        return;
    _error_reported = true;
    qCInfo(lc_engine).noquote() << QStringLiteral("playback error: %1")
                                       .arg(text::left_code_points(message, ERROR_LOG_CHARS));
    Q_EMIT error_occurred(message);
}

void PlayerEngine::check_audio_output() {
    if (_audio_checked)
        return;
    _audio_checked = true;
    // Without a sound server the back end plays sound into nothing: a video still shows its
    // picture, but an item of sound alone would only pretend to play.
    if (!_player->hasVideo() && QMediaDevices::audioOutputs().isEmpty())
        report_error(NO_AUDIO_OUTPUT_MESSAGE);
}

void PlayerEngine::maybe_probe_duration() {
    const QUrl src = _player->source();
    if (!detail::wants_duration_probe(_player->duration(), src) || probe_running())
        return;
    const QString path = platform::media_path(src);

    auto job = std::make_shared<detail::DurationProbeJob>();
    job->target = this;
    try {
        std::thread([job, path] {
            std::optional<std::int64_t> ms;
            try {
                ms = probe_mpeg_ps_duration_ms(path, &job->cancel);
            } catch (...) {
                ms.reset();
            }
            {
                const std::lock_guard guard(job->lock);
                if (ms && *ms > 0 && job->target) {
                    PlayerEngine* engine = job->target;
                    const qint64 value = *ms;
                    QMetaObject::invokeMethod(
                        engine, [engine, path, value] { engine->on_probe_result(path, value); },
                        Qt::QueuedConnection);
                }
            }
            job->finished = true;
        }).detach();
    } catch (const std::system_error& e) {
        // Out of threads: no probe this time; the status change is still reported.
        qCWarning(lc_engine) << "duration probe not started:" << e.what();
        return;
    }
    _probe = std::move(job);
}

void PlayerEngine::on_probe_result(const QString& path, qint64 ms) {
    if (detail::probe_result_applies(_player->source(), path))
        Q_EMIT duration_changed(ms);
}

void PlayerEngine::arm_watchdog() {
    _picture_wait_ms = 0;
    _played_on = false;
    _reopened = false;
    qorvel::arm_watchdog(_wd, position(), monotonic_seconds());
}

void PlayerEngine::tick_watchdog() {
    if (!_player)
        return; // nothing has been opened yet
    const double now = monotonic_seconds();
    PlayerView view;
    view.playing = _player->playbackState() == QMediaPlayer::PlayingState;
    view.frame_sink = !_frame_sink.isNull();
    view.has_video = view.frame_sink && view.playing && _player->hasVideo();
    view.position = _player->position();
    // A stream may take its time to load or buffer; a local file has nothing to wait for, so a
    // start still loading or buffering after seconds of playing is as broken as a black one.
    const QMediaPlayer::MediaStatus status = _player->mediaStatus();
    view.ready = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                 (_player->source().isLocalFile() &&
                  (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::BufferingMedia ||
                   status == QMediaPlayer::StalledMedia));
    if (reopen_without_picture(view, now))
        return;
    if (tick_seek_check(_seek, view.position, WATCH_MS)) {
        qCInfo(lc_engine).noquote()
            << QStringLiteral("seek to %1 ms not taken (position %2 ms, %3); "
                              "asking again")
                   .arg(QString::number(_seek.target), QString::number(view.position),
                        _player->isSeekable() ? QStringLiteral("seekable")
                                              : QStringLiteral("not seekable"));
        set_position(_seek.target);
    }
    if (qorvel::tick_watchdog(_wd, view, now)) {
        Q_EMIT stalled();
        return;
    }
    if (_wd.judged_running)
        _played_on = true;
}

void PlayerEngine::on_tracks_changed() {
    if (_resume_tracks && _player->audioTracks().size() > _resume_tracks->audio) {
        const TrackChoice tracks = *_resume_tracks;
        _resume_tracks.reset();
        if (tracks.audio >= 0 && tracks.audio != active_audio_track())
            choose_audio_track(tracks.audio);
        if (tracks.subtitle != _player->activeSubtitleTrack())
            _player->setActiveSubtitleTrack(tracks.subtitle);
    }
    Q_EMIT tracks_changed();
}

bool PlayerEngine::reopen_without_picture(const PlayerView& view, double now) {
    if (_reopened || !tick_picture_wait(_picture_wait_ms, view, _frames_since_open))
        return false;
    const QUrl source = _player->source();
    qCWarning(lc_engine).noquote()
        << QStringLiteral("no picture after %1 ms of playing %2; opening it again")
               .arg(QString::number(_picture_wait_ms),
                    source.toDisplayString(QUrl::RemoveUserInfo));
    // The same source afresh, on the output already bound; the watchdog counts from here.
    start_source(source, std::nullopt);
    qorvel::arm_watchdog(_wd, 0, now);
    _picture_wait_ms = 0;
    _reopened = true;
    return true;
}

void PlayerEngine::on_video_frame(const QVideoFrame& frame) {
    note_video_frame(_wd, monotonic_seconds());
    if (_leaving) {
        // The picture being left is still: the change goes ahead once this frame is handed over.
        finish_leaving_soon();
        return;
    }
    if (!frame.isValid())
        return;
    ++_frames_since_open;
    if (_frames_since_open == 1)
        qCInfo(lc_frames).noquote() << QStringLiteral("first video frame");
    else if (_frames_since_open == MOVING_FRAMES)
        qCInfo(lc_frames).noquote()
            << QStringLiteral("video moving (%1 frames)").arg(MOVING_FRAMES);
}

PlayerEngine& engine() {
    // Owned by the application object, so it is torn down while Qt is still alive.
    static QPointer<PlayerEngine> instance;
    if (!instance)
        instance = new PlayerEngine(QCoreApplication::instance());
    return *instance;
}

} // namespace qorvel
