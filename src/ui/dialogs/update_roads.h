#pragma once
// The main window's two roads to the update service: the silent check after start and the
// check from the title menu. The window forwards its three update methods here.

#include "core/app/updater.h"
#include "ui/dialogs/update_dialog.h"

#include <QObject>

class QWidget;

namespace qorvel {

class UpdateRoads : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `window`, over which its dialogs open.
    explicit UpdateRoads(QWidget* window, UpdateService& service = updater(),
                         InstallerHooks hooks = default_installer_hooks());

    // Remembers `silent` for the answers to come, hooks the answer handlers to the service on
    // first use, and asks for a check.
    void check(bool silent);
    // An offer opens the update dialog (on both roads); no offer says so on the menu road only.
    void on_checked(const UpdateInfo& info);
    // A failure is shown on the menu road only, with the service's message (also "no service
    // configured"); the silent road drops it.
    void on_check_failed(const QString& message);

    bool update_hooked() const { return _update_hooked; }
    bool check_silent() const { return _check_silent; }

private:
    QWidget* _window;
    UpdateService& _service;
    InstallerHooks _hooks;
    bool _update_hooked = false;
    bool _check_silent = true;
};

} // namespace qorvel
