#pragma once
// The settings dialog: the network-folder address (a share of the local network or a web
// directory page), the IPTV source and the probe options. The two clear links act on the stored
// settings at once; everything else is read back by the caller after the dialog was accepted.

#include "core/probe/probe_options.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace qorvel {

class Chip;

// Address modes: a shared folder of the local network, or a web server's directory page.
inline const QString MODE_LAN = QStringLiteral("lan");
inline const QString MODE_WEB = QStringLiteral("web");

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The file and folder choosers, replaceable so that tests can answer them. Each returns the
    // chosen path, or "" when the user cancelled.
    struct Choosers {
        std::function<QString(QWidget* parent, const QString& caption, const QString& start)>
            existing_directory;
        std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                              const QString& filter)>
            open_file;
    };
    // The platform's file dialogs.
    static Choosers native_choosers();

    explicit SettingsDialog(QWidget* parent, const QString& current = {}, const QString& iptv = {},
                            const std::optional<ProbeOptions>& probe = std::nullopt);

    void set_choosers(Choosers choosers);

    // Fills both fields from stored values and picks the address mode from the address.
    void set_saved(const QString& current, const QString& iptv = {});
    // The normalised network-folder address; "" when there is none.
    QString address() const;
    // The normalised IPTV source; "" when there is none.
    QString iptv_source() const;
    ProbeOptions probe_options() const;
    const QString& mode() const { return _mode; }

    Chip* chip_lan() const { return _chip_lan; }
    Chip* chip_web() const { return _chip_web; }
    QLabel* hint() const { return _hint; }
    QLineEdit* edit() const { return _edit; }
    QPushButton* b_browse() const { return _b_browse; }
    QLabel* err() const { return _err; }
    QPushButton* btn_clear() const { return _btn_clear; }
    QLineEdit* edit_iptv() const { return _edit_iptv; }
    QPushButton* b_browse_iptv() const { return _b_browse_iptv; }
    QLabel* iptv_err() const { return _iptv_err; }
    QSpinBox* spin_workers() const { return _spin_workers; }
    QDoubleSpinBox* spin_timeout() const { return _spin_timeout; }
    QSpinBox* spin_slow() const { return _spin_slow; }
    QCheckBox* chk_merge() const { return _chk_merge; }
    QPushButton* btn_clear_iptv() const { return _btn_clear_iptv; }
    QPushButton* b_save() const { return _b_save; }
    QPushButton* b_cancel() const { return _b_cancel; }

private:
    void _build_net_folder_section(QVBoxLayout* body);
    void _build_iptv_section(QVBoxLayout* body);
    QHBoxLayout* _build_buttons();
    void fit_height(QLayout* lay);
    void _set_mode(const QString& mode);
    void _browse();
    void _clear_saved();
    void _browse_iptv();
    void _clear_saved_iptv();
    bool _check();
    void _save();

    QString _mode;
    ProbeOptions _probe;
    Choosers _choosers;

    Chip* _chip_lan = nullptr;
    Chip* _chip_web = nullptr;
    QLabel* _hint = nullptr;
    QLineEdit* _edit = nullptr;
    QPushButton* _b_browse = nullptr;
    QLabel* _err = nullptr;
    QPushButton* _btn_clear = nullptr;
    QLineEdit* _edit_iptv = nullptr;
    QPushButton* _b_browse_iptv = nullptr;
    QLabel* _iptv_err = nullptr;
    QSpinBox* _spin_workers = nullptr;
    QDoubleSpinBox* _spin_timeout = nullptr;
    QSpinBox* _spin_slow = nullptr;
    QCheckBox* _chk_merge = nullptr;
    QPushButton* _btn_clear_iptv = nullptr;
    QPushButton* _b_save = nullptr;
    QPushButton* _b_cancel = nullptr;
};

} // namespace qorvel
