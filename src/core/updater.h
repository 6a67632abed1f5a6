#pragma once
// Client of the maker's update service: the version check and the installer download.

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace qorvel {

inline constexpr auto APP_ID = "QORVEL-PLAYER";
// The update service is asked for this platform's packages.
QString update_os_name();
// A download that moves no data for this long is given up.
inline constexpr int DOWNLOAD_IDLE_TIMEOUT_MS = 30000;
// An installer larger than this is refused.
inline constexpr qint64 MAX_INSTALLER_BYTES = qint64(1) << 30;

struct UpdateInfo {
    bool has_update = false;
    QString current_version; // the newest version on offer
    QString client_version;  // reported by the service, carried only
    QString update_url;      // installer address
    QString changelog;       // Markdown
    bool force_update = false;

    // Builds the record from the answer's "data" object.
    static UpdateInfo from_api(const QJsonObject& data);
};

// True when `latest` is a higher dotted version than `current`.
bool is_newer(const QString& current, const QString& latest);

// The form-encoded query of a check for `version` (keys action, app, version, os in that order).
QByteArray check_query(const QString& version);

namespace detail {
// Truth and text of a JSON value in the service's answer.
bool json_truth(const QJsonValue& v);
QString json_text(const QJsonValue& v);
} // namespace detail

class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    // The service's base address from the deployment configuration, read anew each time.
    QString api_base_url() const;

    // Starts one check; exactly one `checked` or `check_failed` follows.
    void check();
    // Starts fetching `url` (https only) into `dest_path`; false when a download already runs.
    bool download(const QString& url, const QString& dest_path);
    // Abandons the running download, if any (it then finishes with a failure).
    void cancel_download();
    bool is_downloading() const;
    // Limits of later downloads (defaults: DOWNLOAD_IDLE_TIMEOUT_MS, MAX_INSTALLER_BYTES).
    void set_download_limits(int idle_timeout_ms, qint64 max_bytes);

Q_SIGNALS:
    void checked(const qorvel::UpdateInfo& info);
    void check_failed(const QString& reason);
    void download_progress(qint64 received, qint64 total);
    void download_finished(bool ok, const QString& message);

private:
    void _on_check_finished(QNetworkReply* reply);
    void _on_download_progress(qint64 received, qint64 total);
    void _on_download_ready_read();
    void _on_download_finished();
    void store_chunk(QNetworkReply* reply);
    void fail_download_soon(const QString& message);

    QNetworkAccessManager* _nam;
    QPointer<QNetworkReply> _download_reply;
    QString _download_dest;
    std::unique_ptr<QSaveFile> _download_file;
    QString _download_error; // set when the download is cut short by us
    int _idle_timeout_ms = DOWNLOAD_IDLE_TIMEOUT_MS;
    qint64 _max_bytes = MAX_INSTALLER_BYTES;
};

// The process's one update service, created on first use on the GUI thread.
UpdateService& updater();

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::UpdateInfo)
