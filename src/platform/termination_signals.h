#pragma once
// SIGTERM and SIGINT, by their default action, end the process at once: nothing the program
// cleans up on its way out (the run's private settings folder) is cleaned up. While a watch
// lives, the two signals are reported through the event loop of the thread that made it
// instead, so the program can end as if its window were closed.

#include <QObject>

class QSocketNotifier;

namespace qorvel::platform {

class TerminationWatch : public QObject {
    Q_OBJECT
public:
    // Takes SIGTERM and SIGINT over; only one watch may live at a time.
    explicit TerminationWatch(QObject* parent = nullptr);
    // Gives the two signals their default action back.
    ~TerminationWatch() override;

    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // Whether the signals are taken over (false when the system refused a step).
    bool active() const { return _notifier != nullptr; }

Q_SIGNALS:
    // One of the signals came (its number); queued behind what the loop was doing.
    void requested(int signal);

private:
    void _on_readable();

    QSocketNotifier* _notifier = nullptr;
};

} // namespace qorvel::platform
