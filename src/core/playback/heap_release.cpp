#include "core/playback/heap_release.h"

#include "core/playback/player_engine.h"
#include "platform/heap_trim.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

Q_LOGGING_CATEGORY(lc_memory, "qorvel.memory")

namespace qorvel {

HeapRelease::HeapRelease(PlayerEngine* engine)
    : QObject(engine) {
    _pool.setMaxThreadCount(1);
    _delay = new QTimer(this);
    _delay->setSingleShot(true);
    _delay->setInterval(RELEASE_DELAY_MS);
    connect(_delay, &QTimer::timeout, this, &HeapRelease::start_release);
    connect(engine, &PlayerEngine::media_changed, this, &HeapRelease::on_media);
}

HeapRelease::~HeapRelease() {
    _pool.waitForDone();
}

bool HeapRelease::running() const {
    return _running.load();
}

void HeapRelease::on_media(QMediaPlayer::MediaStatus status) {
    // A source reaches LoadedMedia once per opening (and again after a stop); buffering and the
    // end leave the pipeline as it is.
    if (status == QMediaPlayer::LoadedMedia)
        _delay->start();
}

void HeapRelease::start_release() {
    // One release at a time; a change that comes while one runs is covered by the next change.
    if (_running.exchange(true))
        return;
    _pool.start([this] {
        double ms = 0;
        bool returned = false;
        try {
            QElapsedTimer clock;
            clock.start();
            returned = platform::release_free_heap();
            ms = double(clock.nsecsElapsed()) / 1e6;
        } catch (...) {
            returned = false;
        }
        _running = false;
        // This object outlives the job (its destructor waits for the pool), and an event posted
        // to it is discarded when it is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, ms, returned] {
                qCDebug(lc_memory) << "free heap returned in" << ms << "ms:" << returned;
                Q_EMIT released(ms, returned);
            },
            Qt::QueuedConnection);
    });
}

} // namespace qorvel
