/*
 * Asks the update service for a check and turns its answer, which arrives by signal, into a dialog
 * or into silence. The flag set by the latest check() call decides how an answer is treated.
 */
#include "ui/dialogs/update_roads.h"

#include <QPointer>
#include <QWidget>

namespace qorvel {

UpdateRoads::UpdateRoads(QWidget* window, UpdateService& service, InstallerHooks hooks)
    : QObject(window)
    , _window(window)
    , _service(service)
    , _hooks(std::move(hooks)) {}

void UpdateRoads::check(bool silent) {
    // Set before the request, so an answer emitted from within it already finds the right flag.
    _check_silent = silent;
    // Connecting again on each check would open one more dialog per answer.
    if (!_update_hooked) {
        connect(&_service, &UpdateService::checked, this, &UpdateRoads::on_checked);
        connect(&_service, &UpdateService::check_failed, this, &UpdateRoads::on_check_failed);
        _update_hooked = true;
    }
    _service.check();
}

void UpdateRoads::on_checked(const UpdateInfo& info) {
    if (info.has_update) {
        // Held by a guarded pointer: the window may go away while the dialog runs.
        QPointer<UpdateDialog> dialog = new UpdateDialog(_window, info, _hooks, _service);
        // Runs a nested event loop; if the window takes the dialog with it, the pointer reads null
        // and the delete below does nothing.
        dialog->exec();
        delete dialog;
        return;
    }
    if (!_check_silent)
        show_info_dialog(_window, QStringLiteral("检查更新"), QStringLiteral("当前已是最新版本！"));
}

void UpdateRoads::on_check_failed(const QString& message) {
    if (_check_silent)
        return;
    show_info_dialog(_window, QStringLiteral("检查更新"),
                     QStringLiteral("检查更新失败：\n") + message);
}

} // namespace qorvel
