#include "platform/installer_verifier.h"

#include <QDir>

namespace qorvel::platform {

namespace {

// No signature scheme exists for the installers of the update service on this platform, so a
// downloaded file is never started by the player; the user can look at it and run it by hand.
class UnverifiableInstaller final : public InstallerVerifier {
public:
    VerifyResult verify(const QString& path) const override {
        return {false,
                QStringLiteral("此平台无法校验安装包的签名，未启动安装包。已下载的文件保存在：%1")
                    .arg(QDir::toNativeSeparators(path))};
    }
    bool can_verify() const override { return false; }
};

} // namespace

std::unique_ptr<InstallerVerifier> make_installer_verifier() {
    return std::make_unique<UnverifiableInstaller>();
}

} // namespace qorvel::platform
