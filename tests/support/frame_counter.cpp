/*
 * Counts the valid frames of one video sink at a time, starting again from 0 at each call to
 * watch.
 */
#include "support/frame_counter.h"

#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace qorvel::test {

void FrameCounter::watch(QVideoWidget* video) {
    QVideoSink* sink = video->videoSink();
    // Connecting to the same sink again would count each of its frames twice.
    if (sink != _sink) {
        if (_sink)
            disconnect(_sink, nullptr, this, nullptr);
        _sink = sink;
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            if (f.isValid())
                ++_frames;
        });
    }
    _frames = 0;
}

} // namespace qorvel::test
