/*
 * Starts a PulseAudio daemon through a shell script and controls it by signals to the process ID
 * the script prints. A _pid of 0 means no daemon, and signals are sent only for positive values,
 * since kill() with 0 or a negative number reaches a whole process group or more.
 */
#include "support/pulse_daemon.h"

#include "support/test_env.h"

#include <QDebug>
#include <QProcess>

#include <sys/types.h>

#include <csignal>

namespace qorvel::test {

PulseDaemon::PulseDaemon() = default;

PulseDaemon::~PulseDaemon() {
    kill();
}

bool PulseDaemon::start() {
    if (!_dir.isValid())
        return false;
    QProcess shell;
    shell.setProcessChannelMode(QProcess::SeparateChannels);
    const QString script = source_dir() + QStringLiteral("/scripts/pulse-daemon.sh");
    // bash -c takes the words after the command as $0 and $1, so both paths arrive whole even with
    // spaces.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". \"$0\" && start_pulse_daemon \"$1\""),
                 script, _dir.path() + QStringLiteral("/pulse")});
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
        qWarning().noquote() << "private PulseAudio daemon did not start:"
                             << shell.readAllStandardError();
        return false;
    }
    bool ok = false;
    _pid = shell.readAllStandardOutput().trimmed().toLongLong(&ok);
    if (!ok)
        _pid = 0;
    return _pid > 0;
}

QString PulseDaemon::server() const {
    return QStringLiteral("unix:") + _dir.path() + QStringLiteral("/pulse/native");
}

void PulseDaemon::kill() {
    if (_pid <= 0)
        return;
    // The daemon is not our child (the script's shell started it); its sockets close with it.
    ::kill(static_cast<pid_t>(_pid), SIGKILL);
    // Cleared so that a second call, or the destructor, does not signal a number the system may
    // have reused.
    _pid = 0;
}

void PulseDaemon::freeze() {
    if (_pid > 0)
        ::kill(static_cast<pid_t>(_pid), SIGSTOP);
}

} // namespace qorvel::test
