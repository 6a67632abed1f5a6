#pragma once
// The single-instance channel: the first running instance listens on a per-user local socket; a
// second start sends it its files as one UTF-8 JSON array followed by MESSAGE_END, waits for the
// answer MESSAGE_TAKEN and ends. A connection that closes without the end mark still delivers
// what it sent (one array), without an answer.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace qorvel {

inline constexpr auto SERVER_NAME = "QorvelPlayer-SingleInstance";
// A client's message larger than this is dropped with its connection.
inline constexpr qint64 MAX_MESSAGE_BYTES = 8 * 1024 * 1024;
// The bytes held for all open connections together: the connection whose bytes would pass it is
// dropped.
inline constexpr qint64 MAX_PENDING_BYTES = 4 * MAX_MESSAGE_BYTES;
// Open connections at one time: one more is closed as soon as it is accepted.
inline constexpr int MAX_CONNECTIONS = 32;
// A connection that sends nothing for this long is dropped.
inline constexpr int IDLE_CONNECTION_MS = 10000;
// A connection still open this long after it was accepted is dropped, however it trickles.
inline constexpr int MAX_CONNECTION_MS = 30000;

// Ends a message on an open connection: no JSON text holds a NUL byte.
inline constexpr char MESSAGE_END = '\0';
// The running instance's answer once it has taken a whole message; a connection closed without
// it (beyond the connection cap, over a byte cap, or a malformed message) took nothing.
inline constexpr char MESSAGE_TAKEN = '\x06';
// How long a second start keeps trying again while the running instance turns it away (all its
// connections taken by others); a hand-off that is not taken within it fails.
inline constexpr int HAND_OFF_RETRY_MS = 5000;

// The bounds of the server side; the defaults are the constants above.
struct ChannelLimits {
    qint64 message_bytes = MAX_MESSAGE_BYTES;
    qint64 pending_bytes = MAX_PENDING_BYTES;
    int connections = MAX_CONNECTIONS;
    int idle_ms = IDLE_CONNECTION_MS;
    int lifetime_ms = MAX_CONNECTION_MS;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& server_name = QString::fromLatin1(SERVER_NAME),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (normally with the server listening); false
    // when another instance answered. Never fails: a server that cannot listen within the wait
    // still gives true.
    bool become_primary(double max_wait_s = 2.0);
    // Sends `paths` as one message to the running instance; true only when the instance answered
    // that it took the whole message. A connection it closes unanswered is tried again until
    // `retry_ms` have passed; a message over the size cap is not sent at all.
    bool forward(const QStringList& paths, int retry_ms = HAND_OFF_RETRY_MS);

    // Full path of the socket: the name in this user's private temporary folder; empty when the
    // user has none, and then there is no channel: become_primary() gives true without a server
    // and forward() sends nothing.
    QString socket_path() const { return _path; }
    // Bounds for connections accepted from now on.
    void set_limits(const ChannelLimits& limits) { _limits = limits; }

Q_SIGNALS:
    void request_received(const QStringList& paths);

private:
    void _on_new_connection();
    void _on_ready_read(QLocalSocket* sock);
    void _on_disconnected(QLocalSocket* sock);
    void receive(QLocalSocket* sock, QByteArray bytes, bool closed);
    void drop(QLocalSocket* sock);
    void forget(QLocalSocket* sock);

    QString _name;
    QString _path;
    ChannelLimits _limits;
    QSet<QLocalSocket*> _sockets;
    QHash<QLocalSocket*, QByteArray> _pending;
    qint64 _pending_total = 0; // the sizes in _pending added up
    QHash<QLocalSocket*, QTimer*> _idle;
    QLocalServer* _server;
};

// A connected socket (owned by the caller), or null after `timeout_ms`.
QLocalSocket* connect_to(const QString& name, int timeout_ms);
// The message bytes: "[" items joined by ", " "]", JSON strings with only the required escapes.
QByteArray encode_paths(const QStringList& paths);
// The strings of one JSON array in strict UTF-8, or none when the message is to be dropped.
std::optional<QStringList> decode_paths(const QByteArray& data);

} // namespace qorvel
