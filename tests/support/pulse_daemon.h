#pragma once
// A private PulseAudio daemon for one test, started the way scripts/pulse-daemon.sh starts the
// suite's daemon (a null sink "qorvel_null", 48 kHz stereo, as the default sink), in a folder of
// its own. Tests that must disturb the audio server (kill it) use one of these instead of the
// shared daemon. The daemon is killed when the object goes away.

#include <QString>
#include <QTemporaryDir>

namespace qorvel::test {

class PulseDaemon {
public:
    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the daemon and waits until it answers; false (with the reason logged) on failure.
    bool start();
    // The server address for PULSE_SERVER or a client ("unix:<folder>/native").
    QString server() const;
    // Kills the daemon at once (SIGKILL).
    void kill();
    // Stops the daemon without ending it (SIGSTOP): its socket still takes connections, and
    // nothing is answered.
    void freeze();
    bool running() const { return _pid > 0; }

private:
    QTemporaryDir _dir;
    qint64 _pid = 0;
};

} // namespace qorvel::test
