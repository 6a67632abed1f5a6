#include "core/playback/subtitle_loader.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace qorvel {

namespace {
Q_LOGGING_CATEGORY(lc_subtitles, "qorvel.subtitles")
} // namespace

SubtitleLoader::SubtitleLoader(QObject* parent)
    : QObject(parent) {
    // One read at a time: requests made while one runs wait, and those superseded meanwhile
    // are skipped without being read.
    _pool.setMaxThreadCount(1);
    qRegisterMetaType<QList<SubtitleCue>>();
}

SubtitleLoader::~SubtitleLoader() {
    cancel();
    _pool.clear();
    _pool.waitForDone();
}

quint64 SubtitleLoader::request(const QString& path) {
    const quint64 ticket = ++_next_ticket;
    _latest->store(ticket);
    const std::shared_ptr<std::atomic<quint64>> latest = _latest;
    _pool.start([this, latest, ticket, path] {
        try {
            if (latest->load() != ticket)
                return;
            const QList<SubtitleCue> cues = parse_subtitle(path);
            if (latest->load() != ticket)
                return;
            // The loader outlives this job (its destructor waits for the pool), and an event
            // posted to it is discarded when it is destroyed.
            QMetaObject::invokeMethod(
                this, [this, ticket, path, cues] { deliver(ticket, path, cues); },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            qCWarning(lc_subtitles) << "subtitles not read:" << e.what();
        } catch (...) {
            qCWarning(lc_subtitles) << "subtitles not read";
        }
    });
    return ticket;
}

void SubtitleLoader::cancel() {
    _latest->store(0);
}

void SubtitleLoader::deliver(quint64 ticket, const QString& path, const QList<SubtitleCue>& cues) {
    if (ticket == _latest->load())
        Q_EMIT loaded(ticket, path, cues);
}

} // namespace qorvel
