/*
 * Asks an HTTP service whether a newer release exists and fetches an installer into a file,
 * reporting both through signals. A check runs from usable_base_url() and check_query() to a
 * bounded GET, then through _on_check_finished() and detail::read_answer(). A download streams
 * through store_chunk() into a QSaveFile and is settled in _on_download_finished(). Each check
 * keeps its state in shared pointers of its own, so checks may overlap; the download state lives
 * in members, so one download runs at a time. A reason for cutting a transfer short must be
 * recorded before abort(), because the finished handler runs inside that call and reads it.
 */
#include "core/app/updater.h"

#include "core/app/version.h"
#include "core/deployment.h"
#include "core/net/http_client.h"
#include "core/text_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace qorvel {

namespace {

// Why an update answer was refused for its size.
QString answer_too_long(qint64 cap) {
    // Rounds up, so a cap of 1500 bytes reads as 2 KiB.
    return QStringLiteral("答复超过 %1 KiB，已中止").arg((cap + 1023) / 1024);
}

// Form encoding: letters, digits and "_.-~" kept, blank as "+", every other byte as %XX.
void append_form(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        // char may be signed; without the cast a byte of 0x80 or above could give a negative index
        // into hex. The byte 0xE4 gives 14 and then 4, so it is written %E4.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '_' || b == '.' || b == '-' || b == '~') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
}

// The dotted numbers of a version text; pieces that are not all digits are dropped.
QList<QString> version_numbers(const QString& version) {
    QList<QString> numbers;
    for (const QString& raw : version.split(u'.')) {
        const QString piece = text::strip(raw);
        if (piece.isEmpty())
            continue;
        QString digits;
        bool ok = true;
        for (const QChar ch : piece) {
            const int d = ch.digitValue();
            // Decimal digits of other scripts pass and are rewritten as ASCII digits below. The
            // category test shuts out characters such as a superscript two, which have a digit
            // value but are not decimal digits.
            if (d < 0 || ch.category() != QChar::Number_DecimalDigit) {
                ok = false;
                break;
            }
            digits += QChar(u'0' + d);
        }
        if (!ok)
            continue;
        qsizetype lead = 0;
        // The last digit stays even when it is zero: "007" becomes "7" and "000" becomes "0".
        // compare_digits() relies on this form.
        while (lead + 1 < digits.size() && digits[lead] == u'0')
            ++lead;
        numbers.append(digits.mid(lead));
    }
    // The list is never empty, so an empty version text compares as 0.
    if (numbers.isEmpty())
        numbers.append(QStringLiteral("0"));
    return numbers;
}

// Compares two numbers written as digits without leading zeros.
int compare_digits(const QString& a, const QString& b) {
    // Without leading zeros the longer number is the larger: "10" beats "9" with no integer
    // conversion that could overflow. At equal length, text order is number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Throws std::runtime_error for every refusal; read_answer() turns that into the failure text.
QJsonObject parse_answer(const QByteArray& body) {
    // ConvertInitialBom keeps a leading byte-order mark in the text as U+FEFF; the default decoder
    // would drop it and the test below could not see it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        throw std::runtime_error("答复不是有效的 UTF-8 文本");
    if (text.startsWith(QChar(0xFEFF)))
        throw std::runtime_error("答复以字节顺序标记开头");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isObject())
        throw std::runtime_error("答复不是 JSON 对象");
    return doc.object();
}

} // namespace

QString usable_base_url(const QString& configured) {
    if (configured.isEmpty())
        return {};
    for (const QChar c : configured) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || text::is_space(c.unicode()))
            return {};
    }
    // StrictMode refuses malformed text that the default tolerant mode would correct. QUrl
    // lower-cases the scheme, so "HTTP" passes too.
    const QUrl url(configured, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty())
        return {};
    return configured;
}

QString update_os_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

namespace detail {

// Goes by emptiness, not meaning: the texts "0" and "false" are true, while 0, "", [] and {} are
// false.
bool json_truth(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    default:
        return false; // null and absent
    }
}

QString json_text(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const QVariant n = v.toVariant();
        // Numbers held as integers keep all their digits this way; through a double,
        // 9007199254740993 would come out ending in 2.
        if (n.typeId() == QMetaType::LongLong)
            return QString::number(n.toLongLong());
        QString s = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        // A whole value held as a double prints bare, such as 3, and becomes "3.0"; text with a
        // point or an exponent, such as 1e+20, stays as it is.
        if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
            s += QLatin1String(".0");
        return s;
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

} // namespace detail

UpdateInfo UpdateInfo::from_api(const QJsonObject& data) {
    // null, 0, false and a missing key all become the empty text, so users of the record cannot
    // tell them apart.
    const auto text_of = [&](const char* key) {
        const QJsonValue v = data.value(QLatin1String(key));
        return detail::json_truth(v) ? detail::json_text(v) : QString();
    };
    UpdateInfo info;
    info.has_update = detail::json_truth(data.value(QLatin1String("has_update")));
    info.current_version = text_of("current_version");
    info.client_version = text_of("client_version");
    info.update_url = text_of("update_url");
    info.changelog = text_of("changelog");
    info.force_update = detail::json_truth(data.value(QLatin1String("force_update")));
    return info;
}

namespace detail {

CheckOutcome read_answer(const QByteArray& body, const QString& running_version) {
    CheckOutcome outcome;
    try {
        const QJsonObject answer = parse_answer(body);
        if (!json_truth(answer.value(QLatin1String("success")))) {
            const QJsonValue message = answer.value(QLatin1String("message"));
            outcome.failure =
                json_truth(message) ? json_text(message) : QStringLiteral("更新检查失败");
            return outcome;
        }
        const QJsonValue data = answer.value(QLatin1String("data"));
        // Only a non-empty value of another type is refused. null or a missing key passes as an
        // object without fields: the offered version is then empty, counts as 0, and the check
        // succeeds with no update.
        if (json_truth(data) && !data.isObject())
            throw std::runtime_error("data 不是 JSON 对象");
        const QJsonObject fields = data.toObject();
        outcome.info = UpdateInfo::from_api(fields);
        // The service's own verdict wins whenever the key is present, even as null. Without the
        // key the versions decide: running "1.9" with "1.10" on offer is an update.
        if (!fields.contains(QLatin1String("has_update")))
            outcome.info.has_update = is_newer(running_version, outcome.info.current_version);
    } catch (const std::exception& e) {
        outcome.failure = QStringLiteral("解析更新信息失败：") + QString::fromUtf8(e.what());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace detail

bool is_newer(const QString& current, const QString& latest) {
    const QList<QString> a = version_numbers(current);
    const QList<QString> b = version_numbers(latest);
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        // The shorter list is padded with zeros, so "1.2" and "1.2.0" are equal and neither is
        // newer. The first differing number decides.
        const int c = compare_digits(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero);
        if (c != 0)
            return c < 0;
    }
    return false;
}

QByteArray check_query(const QString& version) {
    const std::pair<const char*, QString> pairs[] = {
        {"action", QStringLiteral("check_update")},
        {"app", QString::fromLatin1(APP_ID)},
        {"version", version},
        {"os", update_os_name()},
    };
    QByteArray query;
    for (const auto& [key, value] : pairs) {
        if (!query.isEmpty())
            query += '&';
        append_form(query, QString::fromLatin1(key));
        query += '=';
        append_form(query, value);
    }
    return query;
}

UpdateService::UpdateService(QObject* parent)
    : QObject(parent)
    , _nam(new QNetworkAccessManager(this)) {}

UpdateService::~UpdateService() {
    // abort() runs _on_download_finished() at once, while the members still exist: the partial
    // file is discarded and listeners get a last download_finished.
    if (_download_reply)
        _download_reply->abort();
}

void UpdateService::set_download_limits(int idle_timeout_ms, qint64 max_bytes) {
    _idle_timeout_ms = idle_timeout_ms;
    _max_bytes = max_bytes;
}

void UpdateService::set_check_limits(int timeout_ms, qint64 max_bytes) {
    _check_timeout_ms = timeout_ms;
    _max_answer_bytes = max_bytes;
}

bool UpdateService::is_downloading() const {
    return !_download_reply.isNull();
}

QString UpdateService::api_base_url() const {
    // deployment() holds one record for the life of the process, so an edited configuration file
    // shows here only after a restart.
    return deployment().update_base_url;
}

void UpdateService::check() {
    // Anything but an http(s) address with a host is never asked: a file: address would read
    // local files, and a blank would go out on the request line.
    const QString base = usable_base_url(api_base_url());
    if (base.isEmpty()) {
        // Emitted inside the call, so listeners must be connected before check() is called.
        Q_EMIT check_failed(UPDATE_NOT_CONFIGURED.toString());
        return;
    }
    const QByteArray address =
        (base + QStringLiteral("/auth.php")).toUtf8() + '?' + check_query(app_version());
    // The query is already percent-encoded; fromEncoded() keeps its escapes from being encoded a
    // second time.
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    request.setTransferTimeout(_check_timeout_ms);
    QNetworkReply* reply = _nam->get(request);

    // Why the answer was cut short by us; empty while it runs its course. The answer is bounded
    // in size and, as a whole, in time: a trickle keeps the per-wait time-out from firing.
    const auto cut_short = std::make_shared<QString>();
    const auto cut = [reply, cut_short](const QString& why) {
        // The first reason stands, and a finished reply is left alone.
        if (cut_short->isEmpty() && !reply->isFinished()) {
            *cut_short = why;
            reply->abort();
        }
    };
    // The answer is taken as it arrives, and the reply holds at most CHECK_READ_BUFFER_BYTES
    // unread: without the bound it would gather all it can get before its progress (reported at
    // most every so often) showed it to be too long.
    const qint64 cap = _max_answer_bytes;
    reply->setReadBufferSize(CHECK_READ_BUFFER_BYTES);
    const auto answer = std::make_shared<QByteArray>();
    // total is -1 while the length is unknown, so this catches a declared length only; the byte
    // count in the next handler catches the rest.
    connect(reply, &QNetworkReply::downloadProgress, reply, [cut, cap](qint64, qint64 total) {
        if (total > cap)
            cut(answer_too_long(cap));
    });
    connect(reply, &QIODevice::readyRead, reply, [reply, answer, cut, cap] {
        // Takes at most one byte beyond the cap: with a cap of 1048576, a size of 1048577 proves
        // the answer too long, and reading stops there.
        if (answer->size() <= cap)
            answer->append(reply->read(cap + 1 - answer->size()));
        if (answer->size() > cap)
            cut(answer_too_long(cap));
    });
    const std::chrono::milliseconds budget = fetch_budget(cap, _check_timeout_ms / 1000.0);
    // A child of the reply, so it cannot fire after the reply is gone.
    auto* bound = new QTimer(reply);
    bound->setSingleShot(true);
    connect(bound, &QTimer::timeout, reply, [cut, budget] {
        cut(QStringLiteral("传输超过 %1 秒仍未完成，已中止")
                .arg(text::round_half_even(double(budget.count()) / 1000.0)));
    });
    bound->start(budget);
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer, cut_short] {
        _on_check_finished(reply, std::move(*answer), *cut_short);
    });
}

void UpdateService::_on_check_finished(QNetworkReply* reply, QByteArray answer,
                                       const QString& cut_short) {
    // The reply is still emitting its signal, so it must not be deleted directly; deletion waits
    // for the event loop, and the reads below still work.
    reply->deleteLater();
    // Tested before the reply's error: an aborted reply carries one too, but its text tells only
    // of a cancelled operation.
    if (!cut_short.isEmpty()) {
        Q_EMIT check_failed(QStringLiteral("网络请求失败（%1）").arg(cut_short));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT check_failed(QStringLiteral("网络请求失败（%1）").arg(reply->errorString()));
        return;
    }
    // What came last may still wait unread.
    if (answer.size() <= _max_answer_bytes)
        answer += reply->read(_max_answer_bytes + 1 - answer.size());
    if (answer.size() > _max_answer_bytes) {
        Q_EMIT check_failed(
            QStringLiteral("网络请求失败（%1）").arg(answer_too_long(_max_answer_bytes)));
        return;
    }
    const detail::CheckOutcome outcome = detail::read_answer(answer, app_version());
    if (!outcome.ok) {
        Q_EMIT check_failed(outcome.failure);
        return;
    }
    Q_EMIT checked(outcome.info);
}

bool UpdateService::download(const QString& url, const QString& dest_path) {
    if (_download_reply)
        return false;
    _download_dest = dest_path;
    // A reason left by the previous download would make store_chunk() ignore every chunk of this
    // one.
    _download_error.clear();
    _download_file.reset();
    const QUrl address(url, QUrl::StrictMode);
    // The installer is run once it is verified: it only ever comes over https.
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        // Reported from the event loop, so the caller has its true before download_finished
        // arrives. With no reply, is_downloading() stays false meanwhile.
        fail_download_soon(QStringLiteral("安装包地址不是 https 地址：%1").arg(url));
        return true;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(_idle_timeout_ms);
    _download_reply = _nam->get(request);
    connect(_download_reply, &QNetworkReply::downloadProgress, this,
            &UpdateService::_on_download_progress);
    connect(_download_reply, &QNetworkReply::readyRead, this,
            &UpdateService::_on_download_ready_read);
    connect(_download_reply, &QNetworkReply::finished, this, &UpdateService::_on_download_finished);
    return true;
}

void UpdateService::cancel_download() {
    if (!_download_reply)
        return;
    // An earlier reason is kept, since it is the real cause of the failure.
    if (_download_error.isEmpty())
        _download_error = QStringLiteral("下载已取消");
    // download_finished goes out inside this call, so is_downloading() is already false when it
    // returns.
    _download_reply->abort();
}

void UpdateService::fail_download_soon(const QString& message) {
    QTimer::singleShot(0, this, [this, message] { Q_EMIT download_finished(false, message); });
}

void UpdateService::_on_download_progress(qint64 received, qint64 total) {
    // received is tested as well because total is -1 when the server declares no length.
    if ((total > _max_bytes || received > _max_bytes) && _download_error.isEmpty()) {
        // Divides as double, so a cap of half a MiB reads 0.5 and not 0; 1 << 30 bytes reads 1024.
        _download_error =
            QStringLiteral("安装包超过大小上限（%1 MiB）").arg(double(_max_bytes) / (1 << 20));
        _download_reply->abort();
        return;
    }
    Q_EMIT download_progress(received, total);
}

void UpdateService::_on_download_ready_read() {
    if (_download_reply)
        store_chunk(_download_reply);
}

// Moves all unread bytes to the file. A failure is only recorded here and the reply aborted;
// _on_download_finished() reports it and cleans up.
void UpdateService::store_chunk(QNetworkReply* reply) {
    if (!_download_error.isEmpty())
        return;
    if (!_download_file) {
        // The folder and the file appear with the first bytes; the file replaces the
        // destination only when the whole body has arrived.
        if (!QDir().mkpath(QFileInfo(_download_dest).absolutePath()) || _download_dest.isEmpty()) {
            _download_error = QStringLiteral("无法创建文件夹：%1").arg(_download_dest);
            reply->abort();
            return;
        }
        _download_file = std::make_unique<QSaveFile>(_download_dest);
        if (!_download_file->open(QIODevice::WriteOnly)) {
            // Copied before abort(), whose finished handler destroys _download_file.
            _download_error = _download_file->errorString();
            reply->abort();
            return;
        }
    }
    const QByteArray chunk = reply->readAll();
    // A short write, as on a full disk, counts as a failure.
    if (_download_file->write(chunk) != chunk.size()) {
        _download_error = _download_file->errorString();
        reply->abort();
    }
}

void UpdateService::_on_download_finished() {
    QNetworkReply* reply = _download_reply;
    // Cleared before the signal goes out, so a listener may start the next download from its slot.
    _download_reply = nullptr;
    reply->deleteLater();
    bool ok = reply->error() == QNetworkReply::NoError && _download_error.isEmpty();
    QString message = _download_error.isEmpty() ? reply->errorString() : _download_error;
    if (ok) {
        store_chunk(reply); // the last bytes, and the file itself for an empty body
        // The order matters: if store_chunk() could not create the folder, _download_file is null,
        // and the error test keeps commit() from being reached.
        if (!_download_error.isEmpty() || !_download_file->commit()) {
            ok = false;
            message = _download_error.isEmpty() ? _download_file->errorString() : _download_error;
        }
    }
    _download_file.reset(); // an uncommitted file is discarded; the destination stays as it was
    Q_EMIT download_finished(ok, ok ? QString() : message);
}

UpdateService& updater() {
    // Never deleted, so no destructor runs at exit, when the application object may already be
    // gone.
    static UpdateService* service = new UpdateService; // lives until the process ends
    return *service;
}

} // namespace qorvel
