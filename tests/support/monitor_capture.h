#pragma once
// What reaches a PulseAudio daemon's output, heard the way the player's own spectrum meter hears
// it: the project's loopback feed records the default sink's monitor in a child process (the test
// executable started again with MONITOR_CAPTURE_FLAG), apart from the back end's own use of the
// PulseAudio library, for the whole run. The child prints one line per captured buffer; the parent
// keeps every report with the monotonic time at which the child took it.
//
//   int main(int argc, char** argv) {
//       if (qorvel::test::is_monitor_capture_child(argc, argv))
//           return qorvel::test::monitor_capture_main(argc, argv);
//       ...
//   }

#include <QProcess>
#include <QString>

#include <vector>

namespace qorvel::test {

// A band level (0..1, 0 at -62 dB) that silence never reaches and a tone of the fixtures'
// level always does.
inline constexpr double SOUND_LEVEL = 0.3;
inline constexpr char MONITOR_CAPTURE_FLAG[] = "--monitor-capture";

// One captured buffer: when it was published (steady_ms()), its loudest band and that band's
// level.
struct LevelReport {
    qint64 at_ms = 0;
    double level = 0.0;
    int band = -1;
};

// Milliseconds of the system's monotonic clock, the same in every process of the machine.
qint64 steady_ms();
// The spectrum band that a tone of `hz` falls in, on the 48 kHz null sink of the tests.
int band_of_tone(double hz);

bool is_monitor_capture_child(int argc, char** argv);
// The child's body: records the default sink's monitor of the server named after the flag and
// prints "level <at_ms> <level> <band>" for every new buffer.
int monitor_capture_main(int argc, char** argv);

class MonitorCapture {
public:
    MonitorCapture() = default;
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    // Starts the child on `server` ("unix:<folder>/native") and waits until it reports levels.
    bool start(const QString& server);
    void stop();

    // Every report so far (reads what the child has written).
    const std::vector<LevelReport>& reports();
    // The level of the latest report (0 before any).
    double loudest();
    // The first report taken at or after `since_ms` whose level is above SOUND_LEVEL and, when
    // `band` >= 0, whose loudest band is `band` or a neighbour; nullptr when there is none yet.
    const LevelReport* sound_since(qint64 since_ms, int band = -1);
    // The first report taken at or after `since_ms` whose level is above SOUND_LEVEL and whose
    // loudest band is neither `band` nor a neighbour of it: the first other sound, which tells
    // where a fixture of changing tones has gone on from.
    const LevelReport* other_sound_since(qint64 since_ms, int band);
    // The loudest report taken between the two times (level 0 and band -1 when there is none),
    // and how many reports that span holds.
    LevelReport loudest_between(qint64 from_ms, qint64 to_ms, int* count = nullptr);

private:
    void read_lines();

    QProcess _child;
    std::vector<LevelReport> _reports;
};

} // namespace qorvel::test
