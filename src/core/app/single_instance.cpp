#include "core/app/single_instance.h"

#include "platform/user_dirs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_instance, "qorvel.instance", QtWarningMsg)

constexpr int PROBE_CONNECT_MS = 150;
constexpr int RETRY_PAUSE_MS = 50;
// How long a hand-off may take to write its message once connected (a running instance reads
// it from its event loop, which may be busy for a moment).
constexpr int WRITE_TIMEOUT_MS = 30000;

// The socket lives in this user's private folder, so no other user can answer or plant it.
// Without such a folder there is no socket: a bare name would land in the shared temporary
// folder, where another user could listen first and receive every later start's files.
QString socket_path_for(const QString& name) {
    if (QDir::isAbsolutePath(name))
        return name;
    const QString dir = platform::user_temp_dir();
    return dir.isEmpty() ? QString() : dir + u'/' + name;
}

// One JSON string: quote, backslash and the control characters escaped, everything else kept
// as itself (non-ASCII text travels unescaped in the UTF-8 of the whole message). An unpaired
// surrogate, which UTF-8 cannot carry, travels as its "\udcff" escape: a file name whose bytes
// are not UTF-8 holds such code points (platform/file_names.h), and the receiver's JSON reader
// gives them back unchanged.
QString json_string(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch.isSurrogate()) {
            if (ch.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                out += ch;
                out += s[++i];
            } else {
                out += QStringLiteral("\\u%1").arg(int(ch.unicode()), 4, 16, QChar(u'0'));
            }
            continue;
        }
        switch (const char16_t c = ch.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
            else
                out += ch;
        }
    }
    out += u'"';
    return out;
}

} // namespace

QLocalSocket* connect_to(const QString& name, int timeout_ms) {
    auto* sock = new QLocalSocket;
    sock->connectToServer(name);
    if (sock->waitForConnected(timeout_ms))
        return sock;
    sock->abort();
    delete sock;
    return nullptr;
}

QByteArray encode_paths(const QStringList& paths) {
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += json_string(paths[i]);
    }
    text += u']';
    return text.toUtf8();
}

std::optional<QStringList> decode_paths(const QByteArray& data) {
    // A byte-order mark is not JSON; keep it so that the parser refuses it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(data);
    if (utf8.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& v : doc.array()) {
        if (v.isString())
            paths.append(v.toString());
    }
    return paths;
}

SingleInstance::SingleInstance(const QString& server_name, QObject* parent)
    : QObject(parent)
    , _name(server_name)
    , _path(socket_path_for(server_name))
    , _server(new QLocalServer(this)) {
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_on_new_connection);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::become_primary(double max_wait_s) {
    if (_path.isEmpty()) {
        qCWarning(lc_instance) << "no private folder for the single-instance socket; this start"
                                  " neither hands over nor receives files";
        return true;
    }
    const QDeadlineTimer deadline(qint64(max_wait_s * 1000));
    // Probing, removing a stale socket and listening happen under one lock, so two starts at the
    // same moment cannot both remove each other's socket and both become the first instance.
    QLockFile lock(_path + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(int(qMax<qint64>(deadline.remainingTime(), 0)));
    for (;;) {
        if (QLocalSocket* probe = connect_to(_path, PROBE_CONNECT_MS)) {
            probe->disconnectFromServer();
            delete probe;
            return false;
        }
        QLocalServer::removeServer(_path);
        if (_server->listen(_path))
            return true;
        if (deadline.hasExpired() || !locked)
            return true;
        QThread::msleep(RETRY_PAUSE_MS); // retry pause before the event loop exists
    }
}

bool SingleInstance::forward(const QStringList& paths, int timeout_ms) {
    if (_path.isEmpty())
        return false;
    QLocalSocket* sock = connect_to(_path, timeout_ms);
    if (!sock)
        return false;
    const QByteArray payload = encode_paths(paths);
    qint64 total = 0;
    const QDeadlineTimer deadline(qMax(timeout_ms, WRITE_TIMEOUT_MS));
    while (total < payload.size()) {
        const qint64 n = sock->write(payload.constData() + total, payload.size() - total);
        if (n <= 0)
            break;
        total += n;
    }
    // Without an event loop the bytes only leave the buffer while we wait for them.
    while (sock->bytesToWrite() > 0 && sock->state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        if (!sock->waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    const bool complete = total == payload.size() && sock->bytesToWrite() == 0;
    sock->disconnectFromServer();
    if (sock->state() != QLocalSocket::UnconnectedState)
        sock->waitForDisconnected(int(qMax<qint64>(deadline.remainingTime(), 1)));
    delete sock;
    return complete;
}

void SingleInstance::_on_new_connection() {
    while (QLocalSocket* sock = _server->nextPendingConnection()) {
        if (_sockets.size() >= _limits.connections) {
            sock->abort();
            sock->deleteLater();
            continue;
        }
        _sockets.insert(sock);
        auto* idle = new QTimer(sock);
        idle->setSingleShot(true);
        idle->setInterval(_limits.idle_ms);
        connect(idle, &QTimer::timeout, this, [this, sock] { drop(sock); });
        idle->start();
        _idle.insert(sock, idle);
        QTimer::singleShot(_limits.lifetime_ms, sock, [this, sock] { drop(sock); });
        connect(sock, &QLocalSocket::readyRead, this, [this, sock] { _on_ready_read(sock); });
        connect(sock, &QLocalSocket::disconnected, this, [this, sock] { _on_disconnected(sock); });
    }
}

void SingleInstance::_on_ready_read(QLocalSocket* sock) {
    if (!_sockets.contains(sock))
        return;
    const qint64 held = _pending.value(sock).size();
    const qint64 arrived = sock->bytesAvailable();
    if (held + arrived > _limits.message_bytes ||
        _pending_total + arrived > _limits.pending_bytes) {
        drop(sock);
        return;
    }
    const QByteArray bytes = sock->readAll();
    _pending[sock] += bytes;
    _pending_total += bytes.size();
    if (QTimer* idle = _idle.value(sock))
        idle->start();
}

void SingleInstance::_on_disconnected(QLocalSocket* sock) {
    if (!_sockets.contains(sock))
        return;
    QByteArray data = _pending.value(sock);
    const qint64 arrived = sock->bytesAvailable();
    const bool too_large = data.size() + arrived > _limits.message_bytes ||
                           _pending_total + arrived > _limits.pending_bytes;
    if (!too_large)
        data += sock->readAll();
    forget(sock);
    sock->deleteLater();
    if (too_large || data.isEmpty())
        return;
    if (const auto paths = decode_paths(data))
        Q_EMIT request_received(*paths);
}

void SingleInstance::drop(QLocalSocket* sock) {
    if (!_sockets.contains(sock))
        return;
    forget(sock);
    sock->disconnect(this);
    sock->abort();
    sock->deleteLater();
}

// Takes a connection out of the books; its bytes no longer count.
void SingleInstance::forget(QLocalSocket* sock) {
    _pending_total -= _pending.take(sock).size();
    _sockets.remove(sock);
    _idle.remove(sock);
}

} // namespace qorvel
