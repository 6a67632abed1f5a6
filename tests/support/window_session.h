#pragma once
// A private desktop session for benchmarks that drive the real main window: the benchmark runs
// itself again as a child process under a private Xvfb display and a private PulseAudio daemon
// (null sink), with private settings folders, and passes the child's standard output on.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace qorvel {
class MainWindow;
struct MediaEntry;
} // namespace qorvel

namespace qorvel::test {

// The flag that marks the child process (the first argument).
inline constexpr char SESSION_CHILD_FLAG[] = "--session-child";

// True in the child process.
bool in_session_child(int argc, char** argv);
// The parent's side: starts the session, runs this executable again with SESSION_CHILD_FLAG
// followed by the given arguments, forwards its output and returns its exit code.
int run_in_session(const QStringList& child_args);
// The whole main() of a benchmark: in the child, `child_main`; in the parent, the child run in
// its session with the benchmark's first argument.
int session_main(int argc, char** argv, int (*child_main)(int, char**));

// The GUI thread's longest pause between two ticks of a fast timer, since the last reset.
class BlockMeter : public QObject {
public:
    BlockMeter();
    void reset();
    double max_gap_ms() const { return _max_gap; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _max_gap = 0;
};

// Whether the engine plays `path` past `min_position` ms.
bool plays(const QString& path, qint64 min_position = 300);
// Runs the event loop until `path` plays past 300 ms, or `ms` pass.
bool wait_until_playing(const QString& path, int ms);

// The resident memory of this process in MiB.
double resident_mib();
// The address space this process holds now (VmSize) and has held at most (VmPeak), in MiB.
double virtual_mib();
double virtual_peak_mib();

// A playlist entry of a local file.
MediaEntry local_entry(const QString& path, bool video);

} // namespace qorvel::test
