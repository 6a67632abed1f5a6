#include "platform/installer_launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qorvel::platform {

namespace {

// The script is fixed text: the pause and the installer's path arrive as positional
// arguments, so no character of the path is ever read by the shell as syntax.
constexpr auto START_SCRIPT = "sleep \"$1\"; exec \"$2\"";

class DetachedLauncher final : public InstallerLauncher {
public:
    LaunchResult launch(const QString& path) const override {
        const QFileInfo file(path);
        if (!file.isAbsolute() || file.isSymLink() || !file.isFile())
            return {false, QStringLiteral("安装包不是普通文件：%1").arg(path)};
        if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner))
            return {false, QStringLiteral("无法设置安装包的执行权限：%1").arg(path)};
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), QString::fromLatin1(START_SCRIPT),
                              QStringLiteral("qorvel-installer-start"),
                              QString::number(INSTALLER_START_PAUSE_S), path});
        process.setWorkingDirectory(file.absolutePath());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached())
            return {false, QStringLiteral("无法创建启动进程")};
        return {true, {}};
    }
};

} // namespace

std::unique_ptr<InstallerLauncher> make_installer_launcher() {
    return std::make_unique<DetachedLauncher>();
}

} // namespace qorvel::platform
