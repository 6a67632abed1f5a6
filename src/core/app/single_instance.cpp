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

#include <memory>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_instance, "qorvel.instance", QtWarningMsg)

constexpr int PROBE_CONNECT_MS = 150;
constexpr int CONNECT_TIMEOUT_MS = 3000;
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

namespace {

enum class Delivery { Taken, TurnedAway, TimedOut };

// One attempt at a hand-off: connects, writes the whole message and waits for the answer.
Delivery deliver(const QString& path, const QByteArray& message) {
    const std::unique_ptr<QLocalSocket> sock(connect_to(path, CONNECT_TIMEOUT_MS));
    if (!sock)
        return Delivery::TurnedAway;
    const QDeadlineTimer deadline(WRITE_TIMEOUT_MS);
    qint64 total = 0;
    while (total < message.size()) {
        const qint64 n = sock->write(message.constData() + total, message.size() - total);
        if (n <= 0)
            break;
        total += n;
    }
    const auto open = [&sock, &deadline] {
        return sock->state() == QLocalSocket::ConnectedState && !deadline.hasExpired();
    };
    // Without an event loop the bytes only leave the buffer, and the answer only comes in, while
    // we wait for them.
    while (sock->bytesToWrite() > 0 && open()) {
        if (!sock->waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    while (sock->bytesToWrite() == 0 && sock->bytesAvailable() == 0 && open()) {
        if (!sock->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    // The answer comes only once the whole message was taken.
    char answer = 0;
    const bool taken = sock->getChar(&answer) && answer == MESSAGE_TAKEN;
    sock->abort();
    if (taken)
        return Delivery::Taken;
    return deadline.hasExpired() ? Delivery::TimedOut : Delivery::TurnedAway;
}

} // namespace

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

bool SingleInstance::forward(const QStringList& paths, int retry_ms) {
    if (_path.isEmpty())
        return false;
    QByteArray message = encode_paths(paths);
    if (message.size() > MAX_MESSAGE_BYTES) {
        qCWarning(lc_instance) << "the list of" << paths.size()
                               << "files is too large to hand over";
        return false;
    }
    message += MESSAGE_END;
    const QDeadlineTimer retry_until(retry_ms);
    for (;;) {
        const Delivery result = deliver(_path, message);
        if (result == Delivery::Taken)
            return true;
        if (result == Delivery::TimedOut || retry_until.hasExpired())
            return false;
        QThread::msleep(RETRY_PAUSE_MS); // pause between attempts, without an event loop
    }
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
    if (_sockets.contains(sock))
        receive(sock, sock->readAll(), false);
}

void SingleInstance::_on_disconnected(QLocalSocket* sock) {
    if (!_sockets.contains(sock))
        return;
    receive(sock, sock->readAll(), true);
    sock->deleteLater();
}

// Takes the bytes that came on a connection: held until the message ends (with its end mark, or
// when the sender closes), then handed on. A message past a cap, or with bytes after its end
// mark, is dropped with its connection.
void SingleInstance::receive(QLocalSocket* sock, QByteArray bytes, bool closed) {
    const qsizetype mark = bytes.indexOf(MESSAGE_END);
    if (mark >= 0 && mark != bytes.size() - 1) {
        drop(sock);
        return;
    }
    if (mark >= 0)
        bytes.chop(1);
    const qint64 held = _pending.value(sock).size();
    if (held + bytes.size() > _limits.message_bytes ||
        _pending_total + bytes.size() > _limits.pending_bytes) {
        drop(sock);
        return;
    }
    if (mark < 0 && !closed) {
        _pending[sock] += bytes;
        _pending_total += bytes.size();
        if (QTimer* idle = _idle.value(sock))
            idle->start();
        return;
    }
    const QByteArray data = _pending.value(sock) + bytes;
    const auto paths = data.isEmpty() ? std::nullopt : decode_paths(data);
    if (closed) {
        forget(sock);
    } else if (!paths) {
        drop(sock);
    } else {
        // The sender waits for the answer and then closes; the connection is ours no more.
        forget(sock);
        sock->disconnect(this);
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        QTimer::singleShot(_limits.idle_ms, sock, [sock] {
            sock->abort();
            sock->deleteLater();
        });
        sock->putChar(MESSAGE_TAKEN);
        sock->disconnectFromServer();
    }
    if (paths)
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
