#pragma once
// Reads external subtitle files off the GUI thread. Each request gets a ticket; the cues come
// back through a queued signal carrying the ticket and the path they belong to, and only the
// cues of the latest request are delivered: a slow read for an entry the user has left never
// replaces the cues of the one shown.

#include "core/playback/srt_parser.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace qorvel {

class SubtitleLoader : public QObject {
    Q_OBJECT
public:
    explicit SubtitleLoader(QObject* parent = nullptr);
    // Drops every request and waits for a read in progress (bounded by MAX_SUBTITLE_BYTES).
    ~SubtitleLoader() override;

    // Starts reading `path` (parse_subtitle) on the loader's worker and returns the request's
    // ticket; any earlier request is superseded.
    quint64 request(const QString& path);
    // Supersedes every request: nothing is delivered until the next one.
    void cancel();
    // The ticket of the latest request (0 before the first and after cancel()).
    quint64 current() const { return _latest->load(); }

Q_SIGNALS:
    // The cues of the latest request (empty when the file could not be read), on the thread of
    // the loader.
    void loaded(quint64 ticket, const QString& path, const QList<SubtitleCue>& cues);

private:
    void deliver(quint64 ticket, const QString& path, const QList<SubtitleCue>& cues);

    std::shared_ptr<std::atomic<quint64>> _latest = std::make_shared<std::atomic<quint64>>(0);
    quint64 _next_ticket = 0;
    QThreadPool _pool;
};

} // namespace qorvel
