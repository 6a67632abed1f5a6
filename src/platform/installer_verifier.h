#pragma once
// Checks a downloaded installer before it is started.

#include <QString>

#include <memory>

namespace qorvel::platform {

struct VerifyResult {
    bool ok = false;
    QString reason; // why the file may not be started; empty when ok
};

class InstallerVerifier {
public:
    virtual ~InstallerVerifier() = default;
    // Whether the file at `path` may be started as the maker's installer.
    virtual VerifyResult verify(const QString& path) const = 0;
    // False when every file is refused for a reason that will not change (the platform has no
    // way to check the maker's installers), so no installer can ever be started.
    virtual bool can_verify() const { return true; }
};

// The verifier of this platform. On Linux the update service ships no signatures, so nothing
// can be vouched for: it refuses every file, naming where the file was kept.
std::unique_ptr<InstallerVerifier> make_installer_verifier();

} // namespace qorvel::platform
