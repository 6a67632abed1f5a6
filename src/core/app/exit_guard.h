#pragma once
// Bounds the player's shut-down.

#include <QObject>

#include <chrono>

namespace qorvel {

// Once the watched window receives its close event, the process is ended `limit` later if it is
// still running, with exit code 0. Closing stops the media back end, and with a sound server that
// has stopped answering the audio library can hold that stop for half a minute while the closed
// player lingers. Nothing the player keeps needs the rest of an orderly exit: settings are written
// when they change and the diagnostic log line by line.
class ExitGuard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds LIMIT{3000};

    explicit ExitGuard(QObject* window, std::chrono::milliseconds limit = LIMIT);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arm();

    QObject* _window;
    std::chrono::milliseconds _limit;
    bool _armed = false;
};

} // namespace qorvel
