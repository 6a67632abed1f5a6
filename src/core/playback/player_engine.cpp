#include "core/playback/player_engine.h"

#include "core/playback/mpeg_probe.h"
#include "platform/media_url.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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
    // Qt 6.4's FFmpeg back end crashes without a reachable audio server; GStreamer is the one
    // this player is built for. Chosen here, before a video widget or the player brings up the
    // media framework.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    _watch = new QTimer(this);
    _watch->setInterval(WATCH_MS);
    connect(_watch, &QTimer::timeout, this, &PlayerEngine::tick_watchdog);
    _watch->start();
}

QMediaPlayer* PlayerEngine::backend() {
    if (_player)
        return _player;
    _player = new QMediaPlayer(this);
    _audio = new QAudioOutput(this);
    _player->setAudioOutput(_audio);
    _audio->setVolume(_volume);

    connect(_player, &QMediaPlayer::positionChanged, this, &PlayerEngine::position_changed);
    connect(_player, &QMediaPlayer::durationChanged, this, &PlayerEngine::duration_changed);
    connect(_player, &QMediaPlayer::playbackStateChanged, this, &PlayerEngine::state_changed);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, &PlayerEngine::on_media_status);
    connect(_player, &QMediaPlayer::errorOccurred, this, &PlayerEngine::on_error);
    connect(_player, &QMediaPlayer::tracksChanged, this, &PlayerEngine::tracks_changed);
    return _player;
}

PlayerEngine::~PlayerEngine() {
    if (_probe) {
        const std::lock_guard guard(_probe->lock);
        _probe->target = nullptr;
        _probe->cancel = true;
    }
}

void PlayerEngine::open_url(const QUrl& url) {
    arm_watchdog();
    _error_reported = false;
    start_source(url, std::nullopt);
}

void PlayerEngine::open_url(const QUrl& url, QObject* output) {
    arm_watchdog();
    _error_reported = false;
    start_source(url, output);
}

void PlayerEngine::start_source(const QUrl& url, std::optional<QObject*> output) {
    _frames_since_open = 0;
    QMediaPlayer* player = backend();
    player->setSource(QUrl());
    // Bound while the player has no source: the sink is final before the pipeline starts.
    if (output)
        bind_video_output(*output);
    player->setSource(url);
    player->play();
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
    _player->play();
}

void PlayerEngine::replay() {
    const QUrl source = backend()->source();
    if (source.isEmpty()) {
        _error_reported = false;
        _player->play();
        return;
    }
    open_url(source);
}

bool PlayerEngine::at_end() const {
    if (_player->mediaStatus() == QMediaPlayer::EndOfMedia)
        return true;
    const qint64 dur = _player->duration();
    return dur > 0 && _player->position() >= dur;
}

void PlayerEngine::stop() {
    // A player that was never made has nothing to stop.
    if (_player)
        _player->stop();
}

void PlayerEngine::seek(qint64 ms) {
    backend()->setPosition(std::max<qint64>(0, ms));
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
    backend()->setPlaybackRate(std::max(0.25, rate));
}

void PlayerEngine::set_audio_track(int index) {
    backend()->setActiveAudioTrack(index);
}

void PlayerEngine::set_subtitle_track(int index) {
    backend()->setActiveSubtitleTrack(index);
}

void PlayerEngine::bind_video_output(QObject* output) {
    // The player finds a widget's sink itself; the sink it ends up with is the one to watch.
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
    if (status == QMediaPlayer::LoadedMedia)
        maybe_probe_duration();
    Q_EMIT media_changed(status);
}

void PlayerEngine::on_error(QMediaPlayer::Error error, const QString& message) {
    if (error == QMediaPlayer::NoError || _error_reported)
        return;
    _error_reported = true;
    Q_EMIT error_occurred(message);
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
    if (qorvel::tick_watchdog(_wd, view, now))
        Q_EMIT stalled();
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
