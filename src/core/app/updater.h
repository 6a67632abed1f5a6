#pragma once
// Client of the maker's update service: the version check and the installer download.

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace qorvel {

inline constexpr auto APP_ID = "QORVEL-PLAYER";
// The update service is asked for this platform's packages.
QString update_os_name();
// The reason of every check while no usable service address is configured.
inline constexpr QStringView UPDATE_NOT_CONFIGURED = u"更新服务器地址未配置";
// A check's answer that moves no data for this long is given up.
inline constexpr int CHECK_TIMEOUT_MS = 10000;
// Most bytes of a check's answer; a longer answer fails the check unread.
inline constexpr qint64 MAX_ANSWER_BYTES = 1024 * 1024;
// The most bytes of a check's answer held unread: what arrives is taken as it comes, so the
// answer's memory stays near MAX_ANSWER_BYTES plus this.
inline constexpr qint64 CHECK_READ_BUFFER_BYTES = 64 * 1024;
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

// The configured base address when the service can be asked there: an http or https address
// with a host and without white space or control characters; otherwise the empty text.
QString usable_base_url(const QString& configured);

namespace detail {
// Truth and text of a JSON value in the service's answer.
bool json_truth(const QJsonValue& v);
QString json_text(const QJsonValue& v);

// What one answer body of the service says to a player of `running_version`: the record, or
// the finished reason of a failed check ("解析更新信息失败：…", the answer's message, or
// "更新检查失败").
struct CheckOutcome {
    bool ok = false;
    UpdateInfo info;
    QString failure;
};
CheckOutcome read_answer(const QByteArray& body, const QString& running_version);
} // namespace detail

class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    // The service's base address from the deployment configuration, read anew each time.
    QString api_base_url() const;

    // Starts one check; exactly one `checked` or `check_failed` follows. While api_base_url() is
    // not usable (usable_base_url), `check_failed` with UPDATE_NOT_CONFIGURED comes at once.
    void check();
    // Starts fetching `url` (https only) into `dest_path`; false when a download already runs.
    bool download(const QString& url, const QString& dest_path);
    // Abandons the running download, if any (it then finishes with a failure).
    void cancel_download();
    bool is_downloading() const;
    // Limits of later downloads (defaults: DOWNLOAD_IDLE_TIMEOUT_MS, MAX_INSTALLER_BYTES).
    void set_download_limits(int idle_timeout_ms, qint64 max_bytes);
    // Limits of later checks (defaults: CHECK_TIMEOUT_MS per wait, MAX_ANSWER_BYTES); the whole
    // answer is allowed fetch_budget(max_bytes, timeout).
    void set_check_limits(int timeout_ms, qint64 max_bytes);

Q_SIGNALS:
    void checked(const qorvel::UpdateInfo& info);
    void check_failed(const QString& reason);
    void download_progress(qint64 received, qint64 total);
    void download_finished(bool ok, const QString& message);

private:
    void _on_check_finished(QNetworkReply* reply, QByteArray answer, const QString& cut_short);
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
    int _check_timeout_ms = CHECK_TIMEOUT_MS;
    qint64 _max_answer_bytes = MAX_ANSWER_BYTES;
};

// The process's one update service, created on first use on the GUI thread.
UpdateService& updater();

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::UpdateInfo)
