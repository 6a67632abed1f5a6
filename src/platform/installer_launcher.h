#pragma once
// Starts a verified installer as a process of its own that outlives the player.

#include <QString>

#include <memory>

namespace qorvel::platform {

// The pause between handing over the installer and its start, so the player can quit first.
inline constexpr int INSTALLER_START_PAUSE_S = 2;

struct LaunchResult {
    bool ok = false;
    QString reason; // why nothing was started; empty when ok
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Hands the installer at `path` to a detached process that starts it after the pause.
    // Returns once that process exists; it never waits for the installer.
    virtual LaunchResult launch(const QString& path) const = 0;
};

// The launcher of this platform. On Linux: the file is made executable for its owner and
// started by a detached process that receives the path as an argument, never as command text.
std::unique_ptr<InstallerLauncher> make_installer_launcher();

} // namespace qorvel::platform
