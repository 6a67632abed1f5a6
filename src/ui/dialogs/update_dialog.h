#pragma once
// The update offer (release notes, installer download with progress, check and start of the
// downloaded installer) and the small information box of the update roads.

#include "core/app/updater.h"

#include <QDialog>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qorvel {

namespace platform {
class InstallerLauncher;
class InstallerVerifier;
} // namespace platform

class SafeTextBrowser;
class WindowButton;

// The status line of a forced offer on a platform that cannot start an installer.
inline constexpr QStringView CANNOT_INSTALL_HERE =
    u"此平台无法校验安装包，不会自动安装。可下载后手动安装，或关闭此窗口。";

// The folder under the user's temporary folder that receives the installer.
inline constexpr auto UPDATE_FOLDER = "QorvelPlayerUpdate";
// The pause between a finished download and the start of the installer.
inline constexpr int LAUNCH_DELAY_MS = 600;
// At most this many characters of the offered version enter the installer's file name.
inline constexpr qsizetype MAX_VERSION_IN_NAME = 64;

// What becomes of a downloaded installer: it is verified, handed to the launcher, and the
// application is asked to end. Tests replace the parts.
struct InstallerHooks {
    std::shared_ptr<const platform::InstallerVerifier> verifier;
    std::shared_ptr<const platform::InstallerLauncher> launcher;
    std::function<void()> quit;
};

// The platform's verifier and launcher, and quit_for_installer.
InstallerHooks default_installer_hooks();
// Closes the windows as at any exit and ends every event loop, also when a window refuses.
void quit_for_installer();

// "QORVEL-PLAYER_v" + the version (the running one when `version` is empty; characters other
// than ASCII letters, digits, ".", "-" and "_" become "_"; at most MAX_VERSION_IN_NAME of them)
// + the platform's installer suffix for `url`.
QString installer_file_name(const QString& version, const QString& url);

// The status line while downloading: sizes in MB with one decimal; the total only when known.
QString progress_text(qint64 received, qint64 total);

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget* parent, const UpdateInfo& info,
                 InstallerHooks hooks = default_installer_hooks(),
                 UpdateService& service = updater());

    // Every dismissal ends here: a forced offer stays open (unless it has no address to
    // download from, the platform can never start an installer, or the application is quitting
    // for the installer).
    void reject() override;

    const UpdateInfo info;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QPushButton* btn_later = nullptr; // absent when the offer is forced
    QPushButton* btn_update = nullptr;
    WindowButton* btn_close = nullptr; // hidden while a forced offer may not be dismissed
    SafeTextBrowser* notes = nullptr;

    // Empty until a download starts; then the installer file's full path.
    const QString& installer_path() const { return _installer_path; }

private:
    void _start_download();
    void _on_progress(qint64 received, qint64 total);
    void _on_downloaded(bool ok, const QString& message);
    void _launch_installer();
    void _listen(bool on);
    void _show_download_failed(const QString& message);

    InstallerHooks _hooks;
    UpdateService& _service;
    QString _installer_path;
    QMetaObject::Connection _progress_conn;
    QMetaObject::Connection _finished_conn;
    bool _no_address = false;
    bool _cannot_install = false; // a forced offer that no installer start could ever satisfy
    bool _quitting = false;
};

// The frameless box with a title, a text and "确定".
class InfoBox : public QDialog {
    Q_OBJECT
public:
    InfoBox(QWidget* parent, const QString& title, const QString& text);

    QLabel* title_label = nullptr;
    QLabel* text_label = nullptr;
    QPushButton* ok_button = nullptr;
};

// Shows the information box over `parent` and returns when it is closed.
void show_info_dialog(QWidget* parent, const QString& title, const QString& text);

} // namespace qorvel
