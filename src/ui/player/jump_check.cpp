#include "ui/player/jump_check.h"

#include "core/net/http_client.h"
#include "core/net/http_ranges.h"
#include "core/playback/player_engine.h"

#include <QLoggingCategory>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

Q_LOGGING_CATEGORY(lc_jumps, "qorvel.jumps")

namespace qorvel {

namespace detail {

// One question. The worker posts its answer to `target` under the lock; the check clears
// `target` under the same lock when it goes away, so nothing is posted to a dead object.
struct JumpCheckJob {
    std::mutex lock;
    JumpCheck* target = nullptr;
    std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();
    std::atomic<bool> finished{false};
};

} // namespace detail

namespace {

bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

JumpCheck::JumpCheck(QObject* parent)
    : QObject(parent) {
    connect(&engine(), &PlayerEngine::media_changed, this, &JumpCheck::on_status);
}

JumpCheck::~JumpCheck() {
    if (_job) {
        const std::lock_guard guard(_job->lock);
        _job->target = nullptr;
        _job->cancel->cancel();
    }
}

bool JumpCheck::asking() const {
    return _job && !_job->finished.load();
}

void JumpCheck::on_status() {
    const QMediaPlayer::MediaStatus status = engine().player()->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
        return;
    const QUrl source = engine().source();
    if (source == _asked || !is_web_address(source) || engine().duration() <= 0)
        return;
    _asked = source;
    if (_job) {
        const std::lock_guard guard(_job->lock);
        _job->target = nullptr; // the question about the previous source no longer counts
        _job->cancel->cancel();
    }
    auto job = std::make_shared<detail::JumpCheckJob>();
    job->target = this;
    const QString url = source.toString(QUrl::FullyEncoded);
    try {
        std::thread([job, url, source] {
            RangeSupport answer = RangeSupport::Unknown;
            try {
                answer = http_range_support(url, TIMEOUT_S, job->cancel);
            } catch (...) {
                answer = RangeSupport::Unknown;
            }
            {
                const std::lock_guard guard(job->lock);
                if (job->target && answer != RangeSupport::Unknown) {
                    JumpCheck* check = job->target;
                    const bool jumps = answer == RangeSupport::Served;
                    QMetaObject::invokeMethod(
                        check, [check, source, jumps] { check->on_answer(source, jumps); },
                        Qt::QueuedConnection);
                }
            }
            job->finished = true;
        }).detach();
    } catch (const std::system_error& e) {
        // Out of threads: the source is taken as able to jump, as before the question existed.
        qCWarning(lc_jumps) << "range question not started:" << e.what();
        return;
    }
    _job = std::move(job);
}

void JumpCheck::on_answer(const QUrl& source, bool jumps) {
    if (engine().source() != source)
        return; // another source plays now
    qCDebug(lc_jumps) << source.toDisplayString(QUrl::RemoveUserInfo)
                      << (jumps ? "serves byte ranges" : "serves no byte ranges");
    if (!jumps)
        engine().refuse_jumps(source);
    Q_EMIT answered(source, jumps);
}

} // namespace qorvel
