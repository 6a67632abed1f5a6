/*
 * Shows an update offer, fetches the installer, then checks it, starts it and ends the
 * application. Control runs from the update button through _start_download(), which connects to
 * the shared UpdateService, to _on_progress() and _on_downloaded(); after a short delay
 * start_installer() verifies and launches the stored path, and the quit hook follows on success. A
 * failure on the way puts its reason in the status line and leaves the button usable for another
 * try, except when the offer has no address. reject() is the gate that holds a forced offer open,
 * governed by three flags set along the way. A small message box with one button shares the same
 * look.
 */
#include "ui/dialogs/update_dialog.h"

#include "core/app/theme.h"
#include "core/app/version.h"
#include "core/deployment.h"
#include "core/text_rules.h"
#include "platform/installer_file.h"
#include "platform/installer_launcher.h"
#include "platform/installer_verifier.h"
#include "platform/user_dirs.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/safe_links.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <optional>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_update, "qorvel.update")

constexpr double MB = 1048576.0;

// The flat text button of the update dialogs.
QPushButton* _btn(const QString& text, bool primary = false) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    // Without a focus policy the button takes no keyboard focus, neither by Tab nor by click.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(R::px(38));
    button->setMinimumWidth(R::px(84));
    // The single-value arg() calls fill %1 to %5 in turn; the last call takes two strings and
    // fills %6 and %7 together. A primary button differs in text colour, weight and hover
    // background.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: %1px; "
                       "padding: 0px %2px; font-size: %3px; color: %4; font-weight: %5; } "
                       "QPushButton:hover { background: %6; color: %7; } "
                       "QPushButton:pressed { background: rgba(255,255,255,44); } "
                       "QPushButton:disabled { color: rgba(92,107,133,140); }")
            .arg(R::px(10))
            .arg(R::px(14))
            .arg(R::fs(14))
            .arg(primary ? ACCENT.name() : TEXT_SUB.name())
            .arg(primary ? 600 : 400)
            .arg(primary ? QStringLiteral("rgba(0,229,255,26)")
                         : QStringLiteral("rgba(255,255,255,24)"),
                 TEXT_MAIN.name()));
    return button;
}

// Gives one decimal in units of 1048576 bytes: 1572864 bytes become "1.5". The 'f' format keeps a
// trailing zero, so the text does not change its form while the numbers grow.
QString megabytes(qint64 bytes) {
    return QString::number(text::round_to(double(bytes) / MB, 1), 'f', 1);
}

// Verifies and hands over the installer; the reason when it was not started.
std::optional<QString> start_installer(const QString& path, const InstallerHooks& hooks) {
    // The order matters: the launcher gets the path only after the verifier has accepted it, and a
    // refused file returns here with the verifier's reason.
    const platform::VerifyResult verified = hooks.verifier->verify(path);
    if (!verified.ok)
        return verified.reason;
    const platform::LaunchResult launched = hooks.launcher->launch(path);
    if (!launched.ok)
        return launched.reason;
    // An empty optional means the installer was started, so callers treat a filled one as the
    // failure branch.
    return std::nullopt;
}

} // namespace

// The values are matched to the hooks by position: verifier, launcher, then the function that ends
// the application.
InstallerHooks default_installer_hooks() {
    return {platform::make_installer_verifier(), platform::make_installer_launcher(),
            quit_for_installer};
}

void quit_for_installer() {
    QCoreApplication::quit();  // the windows close as at any exit
    QCoreApplication::exit(0); // and every event loop ends, even if a window refused to close
}

// Builds a file name from a version that comes with the offer, so each character outside ASCII
// letters, digits, '.', '-' and '_' becomes '_'. If it fits the limit, "1.2 beta/3" turns into
// "1.2_beta_3"; the slash cannot open a subfolder. An empty version falls back to the running one.
QString installer_file_name(const QString& version, const QString& url) {
    const QString raw = version.isEmpty() ? app_version() : version;
    QString safe;
    // Walking over UCS-4 code points makes a character outside the basic plane, stored as two
    // UTF-16 units, yield one '_' instead of two.
    for (const char32_t c : raw.toUcs4()) {
        if (safe.size() >= MAX_VERSION_IN_NAME)
            break;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        safe += keep ? QChar(char16_t(c)) : QChar(u'_');
    }
    // The suffix is added after the length limit was applied, so a long version cannot cut it off.
    return QStringLiteral("QORVEL-PLAYER_v") + safe + platform::installer_suffix(url);
}

// A total of zero or less means the size is unknown; then the received amount stands alone.
QString progress_text(qint64 received, qint64 total) {
    if (total > 0)
        return QStringLiteral("正在下载更新包… %1 / %2 MB")
            .arg(megabytes(received), megabytes(total));
    return QStringLiteral("正在下载更新包… %1 MB").arg(megabytes(received));
}

// Builds the whole window up front, with the progress bar and status line hidden until they are
// needed. The hooks are moved into the member, so the body must use _hooks and not the parameter.
UpdateDialog::UpdateDialog(QWidget* parent, const UpdateInfo& offer, InstallerHooks hooks,
                           UpdateService& service)
    : QDialog(parent)
    , info(offer)
    , _hooks(std::move(hooks))
    , _service(service) {
    frame_dialog(this);
    setFixedSize(R::px(430), R::px(470));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(24), R::px(16), R::px(24), R::px(20));
    lay->setSpacing(R::px(10));

    auto* header = new QHBoxLayout;
    header->addWidget(plain_label(QStringLiteral("软件更新"), label_qss(TEXT_MAIN, 16, 700)));
    header->addStretch(1);
    btn_close = new WindowButton(ICON_CLOSE, QStringLiteral("关闭"), true);
    btn_close->setFixedSize(R::px(30), R::px(30));
    // The button is created even for a forced offer, hidden, so that it can be shown later once
    // closing becomes allowed.
    btn_close->setVisible(!info.force_update);
    connect(btn_close, &QPushButton::clicked, this, &UpdateDialog::reject);
    header->addWidget(btn_close);
    lay->addLayout(header);

    QLabel* logo = gradient_logo(QStringLiteral("⬇"), 48);
    lay->addWidget(logo, 0, Qt::AlignHCenter);

    lay->addWidget(plain_label(QStringLiteral("发现新版本 v") + info.current_version,
                               label_qss(TEXT_MAIN, 18, 700), Qt::AlignCenter));
    lay->addWidget(plain_label(QStringLiteral("当前版本 v") + app_version(),
                               label_qss(TEXT_SUB, 13), Qt::AlignCenter));
    lay->addWidget(hline());
    lay->addWidget(plain_label(QStringLiteral("更新说明"), label_qss(TEXT_SUB, 12, 600)));

    notes = new SafeTextBrowser;
    notes->set_markdown_text(info.changelog.isEmpty() ? QStringLiteral("（暂无更新说明）")
                                                      : info.changelog);
    notes->setStyleSheet(QStringLiteral("QTextBrowser { background: %1; color: %2; border: 1px "
                                        "solid rgba(255,255,255,20); border-radius: %3px; "
                                        "font-size: %4px; }")
                             .arg(SURFACE_HI.name(), TEXT_MAIN.name())
                             .arg(R::px(8))
                             .arg(R::fs(13)));
    // The notes take the stretch, so in this fixed-size window they give up height when the bar
    // and status line appear.
    lay->addWidget(notes, 1);

    progress = new QProgressBar;
    progress->setVisible(false);
    progress->setTextVisible(true);
    progress->setFixedHeight(R::px(12));
    progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %2px; color: "
                       "transparent; } QProgressBar::chunk { background: %3; border-radius: "
                       "%2px; }")
            .arg(SURFACE_HI.name())
            .arg(R::px(6))
            .arg(PRIMARY.name()));
    lay->addWidget(progress);

    status = plain_label(QString(), label_qss(TEXT_SUB, 12), Qt::AlignCenter);
    status->setWordWrap(true);
    status->setVisible(false);
    lay->addWidget(status);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(R::px(12));
    buttons->addStretch(1);
    // A forced offer has no "later" button; btn_later is then null, which is why the other methods
    // test it before use.
    if (!info.force_update) {
        btn_later = _btn(QStringLiteral("稍后再说"));
        connect(btn_later, &QPushButton::clicked, this, &UpdateDialog::reject);
        buttons->addWidget(btn_later);
    }
    btn_update = _btn(QStringLiteral("立即更新"), true);
    connect(btn_update, &QPushButton::clicked, this, &UpdateDialog::_start_download);
    buttons->addWidget(btn_update);
    lay->addLayout(buttons);

    // A forced offer must not lock the player where no installer can ever be started: it says
    // so and may be closed.
    if (info.force_update && _hooks.verifier && !_hooks.verifier->can_verify()) {
        // This flag opens the gate in reject(); showing the close button alone would not be
        // enough.
        _cannot_install = true;
        btn_close->setVisible(true);
        status->setText(CANNOT_INSTALL_HERE.toString());
        status->setVisible(true);
    }
}

// Both old connections are dropped first, so turning listening on twice cannot deliver a signal
// twice. Keeping the handles limits the disconnect to this dialog's own connections on the shared
// service.
void UpdateDialog::_listen(bool on) {
    disconnect(_progress_conn);
    disconnect(_finished_conn);
    if (!on)
        return;
    _progress_conn =
        connect(&_service, &UpdateService::download_progress, this, &UpdateDialog::_on_progress);
    _finished_conn =
        connect(&_service, &UpdateService::download_finished, this, &UpdateDialog::_on_downloaded);
}

// Runs for the first attempt and for each retry, so it sets the button, status and bar afresh. The
// target path is kept in a member because the launch happens later, after the finished signal.
void UpdateDialog::_start_download() {
    if (info.update_url.isEmpty()) {
        status->setText(
            QStringLiteral("服务器未提供下载地址，请到官网 %1 获取").arg(deployment().maker_site));
        status->setVisible(true);
        btn_update->setEnabled(false);
        // Nothing can be downloaded: even a forced offer may now be closed.
        _no_address = true;
        btn_close->setVisible(true);
        return;
    }
    QString reason;
    const QString folder = platform::private_subdir(platform::user_temp_dir(),
                                                    QString::fromLatin1(UPDATE_FOLDER), &reason);
    if (folder.isEmpty()) {
        // _show_download_failed() resets the bar but does not show it, and on a first attempt it
        // is still hidden.
        progress->setVisible(true);
        _show_download_failed(reason);
        return;
    }
    _installer_path =
        QDir(folder).filePath(installer_file_name(info.current_version, info.update_url));

    btn_update->setEnabled(false);
    btn_update->setText(QStringLiteral("下载中…"));
    if (btn_later)
        btn_later->setEnabled(false);
    status->setText(QStringLiteral("正在下载更新包…"));
    status->setVisible(true);
    progress->setVisible(true);
    progress->setRange(0, 100);
    progress->setValue(0);

    // Listen before asking: the outcome of a refused address can follow at once.
    _listen(true);
    if (!_service.download(info.update_url, _installer_path)) {
        // Another dialog's download runs; its outcome is not ours to act on.
        _listen(false);
        status->setText(QStringLiteral("已有下载任务进行中"));
        btn_update->setEnabled(true);
        btn_update->setText(QStringLiteral("立即更新"));
    }
}

void UpdateDialog::_on_progress(qint64 received, qint64 total) {
    if (total > 0) {
        // A bar counts in int: large sizes are scaled down alike.
        int shift = 0;
        // Finds the smallest shift that fits the total into an int. For 5368709120 bytes the shift
        // is 2, giving a range of 1342177280; 2684354560 received bytes then give 671088640,
        // exactly half.
        while ((total >> shift) > INT_MAX)
            ++shift;
        progress->setRange(0, int(total >> shift));
        // Clamping before the shift keeps the value inside the range even if more bytes arrive
        // than were announced.
        progress->setValue(int(qBound<qint64>(0, received, total) >> shift));
    } else {
        // A range of 0 to 0 makes QProgressBar show a busy indicator, as no share can be computed.
        progress->setRange(0, 0);
    }
    status->setText(progress_text(received, total));
}

void UpdateDialog::_on_downloaded(bool ok, const QString& message) {
    _listen(false); // this download is over; a later one is not ours unless we start it
    if (!ok) {
        _show_download_failed(message);
        return;
    }
    status->setText(QStringLiteral("下载完成，正在启动安装程序…"));
    progress->setValue(progress->maximum());
    // The start goes ahead even when the dialog is closed (or gone) in the meantime.
    QTimer::singleShot(
        LAUNCH_DELAY_MS, QCoreApplication::instance(),
        [self = QPointer<UpdateDialog>(this), path = _installer_path, hooks = _hooks] {
            // The timer's context is the application, not the dialog, so destroying the dialog
            // does not cancel it. The guarded pointer then decides: a living dialog shows a
            // failure itself, otherwise the captured copies of path and hooks do the work and a
            // failure goes to the log.
            if (self) {
                self->_launch_installer();
                return;
            }
            if (const auto failed = start_installer(path, hooks)) {
                qCWarning(lc_update) << "installer not started:" << *failed;
                return;
            }
            hooks.quit();
        });
}

// Serves both a failed download and a folder that could not be prepared. Restoring the range to 0
// to 100 also ends a busy or scaled bar left by _on_progress().
void UpdateDialog::_show_download_failed(const QString& message) {
    status->setText(QStringLiteral("下载失败：") + message);
    status->setVisible(true);
    btn_update->setEnabled(true);
    btn_update->setText(QStringLiteral("重新下载"));
    if (btn_later)
        btn_later->setEnabled(true);
    progress->setRange(0, 100);
    progress->setValue(0);
}

void UpdateDialog::_launch_installer() {
    if (const auto failed = start_installer(_installer_path, _hooks)) {
        status->setText(QStringLiteral("启动安装程序失败：") + *failed);
        // The button leads back to _start_download(), so a retry fetches the file again instead of
        // launching the same one.
        btn_update->setEnabled(true);
        btn_update->setText(QStringLiteral("重新下载"));
        return;
    }
    // The installer runs: the dialog lets itself be closed and the application ends.
    _quitting = true;
    // The flag must be set before this call: quitting closes the windows, a closing QDialog goes
    // through reject(), and a forced offer would refuse there.
    _hooks.quit();
}

// The close button, the "later" button, Escape and the window's own close all end up here. An
// optional offer closes at once; a forced one needs one of the flags: no address, no way to
// install, or quitting.
void UpdateDialog::reject() {
    if (info.force_update && !_no_address && !_cannot_install && !_quitting)
        return;
    _listen(false); // a running download goes on, but nothing will start its file
    QDialog::reject();
}

// A fixed-size message with one confirming button, which closes it through accept(). The text
// wraps and takes the spare height, keeping the button at the bottom.
InfoBox::InfoBox(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent) {
    frame_dialog(this);
    setFixedSize(R::px(340), R::px(170));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(20), R::px(18), R::px(20), R::px(18));
    lay->setSpacing(R::px(10));

    title_label = plain_label(title, label_qss(TEXT_MAIN, 15, 700));
    lay->addWidget(title_label);
    text_label = plain_label(text, label_qss(TEXT_SUB, 13), Qt::AlignLeft | Qt::AlignTop);
    text_label->setWordWrap(true);
    lay->addWidget(text_label, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok_button = _btn(QStringLiteral("确定"), true);
    ok_button->setFixedWidth(R::px(120));
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok_button);
    lay->addLayout(row);
}

void show_info_dialog(QWidget* parent, const QString& title, const QString& text) {
    // Held by a guarded pointer: the parent may be destroyed while the box runs.
    QPointer<InfoBox> box = new InfoBox(parent, title, text);
    box->exec();
    // If the parent has already destroyed the box, the pointer is null and the delete does
    // nothing.
    delete box;
}

} // namespace qorvel
