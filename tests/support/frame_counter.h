#pragma once
// Counts the valid frames that a video widget's sink shows, as a person sees a moving picture.

#include <QObject>
#include <QPointer>

class QVideoSink;
class QVideoWidget;

namespace qorvel::test {

class FrameCounter : public QObject {
public:
    // Counts from 0 the frames of `video`'s sink from now on (follows a sink that changed).
    void watch(QVideoWidget* video);
    int frames() const { return _frames; }

private:
    QPointer<QVideoSink> _sink;
    int _frames = 0;
};

} // namespace qorvel::test
