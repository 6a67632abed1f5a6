#pragma once
// A guard against a GUI thread that never comes back: a timer on the GUI thread beats, and a
// thread of its own ends the process with a message naming the current step when no beat came
// for `limit_ms` (a test that hangs inside a library call would otherwise wait for CTest's
// time-out and say nothing of where). Made and destroyed on the GUI thread.

#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qorvel::test {

class GuiWatchdog {
public:
    explicit GuiWatchdog(int limit_ms);
    ~GuiWatchdog();
    GuiWatchdog(const GuiWatchdog&) = delete;
    GuiWatchdog& operator=(const GuiWatchdog&) = delete;

    // What the GUI thread is doing now, for the message.
    void set_step(const QString& step);

private:
    void watch();

    const int _limit_ms;
    QTimer _beat;
    std::atomic<qint64> _last_beat_ms;
    std::mutex _lock;
    std::condition_variable _wake;
    bool _stop = false;
    QString _step;
    std::thread _thread;
};

} // namespace qorvel::test
