#pragma once
// Gives the memory the media back end freed back to the system after each change of item. The
// back end builds a new pipeline for every source and tears the old one down; the frames and
// buffers it freed stay in the allocator's arenas (platform/heap_trim.h). Once a newly opened
// source has loaded (the pipeline before it is gone by then) and RELEASE_DELAY_MS have passed
// without another one loading, the free pages are returned on a worker thread. Quick changes of
// item in a row make one release.

#include <QMediaPlayer>
#include <QObject>
#include <QThreadPool>

#include <atomic>

class QTimer;

namespace qorvel {

class PlayerEngine;

class HeapRelease : public QObject {
    Q_OBJECT
public:
    // Watches `engine`'s media statuses; owned by `engine`.
    explicit HeapRelease(PlayerEngine* engine);
    ~HeapRelease() override;

    static constexpr int RELEASE_DELAY_MS = 1000;

    // Whether a release is running on its worker thread.
    bool running() const;

Q_SIGNALS:
    // A release finished: it took `ms` milliseconds; `returned` is whether any pages went back.
    void released(double ms, bool returned);

private:
    void on_media(QMediaPlayer::MediaStatus status);
    void start_release();

    QTimer* _delay = nullptr;
    // One worker; the destructor waits for it.
    QThreadPool _pool;
    std::atomic<bool> _running{false};
};

} // namespace qorvel
