/*
 * Makes a throw-away CA and server certificate with the openssl tool, then answers HTTP or HTTPS
 * requests from a table of canned replies. The server is driven by socket signals: bytes gather in
 * a buffer per socket until a request head is complete, then the request is recorded, looked up by
 * path and answered. The TLS server, the certificate getters and the CA installer share one cached
 * set of keys.
 */
#include "support/https_test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

namespace qorvel::test {

namespace {

struct TestPki {
    bool ok = false;
    QSslCertificate ca;
    QSslCertificate cert;
    QSslKey key;
};

// Blocks for up to 30 seconds. A tool that cannot be started, crashes, runs too long or exits with
// a code other than 0 counts as failure. File names in args are relative to dir.
bool run_openssl(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The static local runs the lambda on the first call only, so a failed result is kept for the
// whole process too. The temporary folder goes away when the lambda returns, hence everything is
// loaded into memory first.
const TestPki& pki() {
    static const TestPki made = [] {
        TestPki out;
        QTemporaryDir dir;
        if (!dir.isValid())
            return out;
        const QString d = dir.path();
        QFile ext(d + QStringLiteral("/ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            return out;
        // Clients check the host they connect to against these names, and base_url() uses the bare
        // IP address, so the IP entry is needed.
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ext.close();
        // The order matters: the last step signs srv.csr with ca.pem and ca.key, which the first
        // two steps write. && stops at the first failure.
        const bool made_all =
            run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=Qorvel Test CA", "-keyout", "ca.key", "-out", "ca.pem"},
                        d) &&
            run_openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                         "-keyout", "srv.key", "-out", "srv.csr"},
                        d) &&
            run_openssl({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-days", "2", "-extfile", "ext.cnf", "-out", "srv.pem"},
                        d);
        if (!made_all)
            return out;
        // An unreadable file yields empty bytes, which parse to a null certificate or key and so
        // leave ok false.
        const auto read = [&](const char* name) {
            QFile f(d + u'/' + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        out.ca = QSslCertificate(read("ca.pem"));
        out.cert = QSslCertificate(read("srv.pem"));
        out.key = QSslKey(read("srv.key"), QSsl::Rsa);
        out.ok = !out.ca.isNull() && !out.cert.isNull() && !out.key.isNull();
        return out;
    }();
    return made;
}

QByteArray reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

bool trust_test_ca() {
    if (!pki().ok)
        return false;
    // This is a copy, so the added CA takes effect only once it is set as the default again.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(pki().ca);
    QSslConfiguration::setDefaultConfiguration(conf);
    return true;
}

QSslCertificate test_server_certificate() {
    return pki().cert;
}
QSslKey test_server_key() {
    return pki().key;
}

HttpsTestServer::HttpsTestServer(bool tls, QObject* parent)
    : QObject(parent)
    , _tls(tls) {
    if (tls) {
        auto* server = new QSslServer(this);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(pki().cert);
        conf.setPrivateKey(pki().key);
        server->setSslConfiguration(conf);
        _server = server;
    } else {
        _server = new QTcpServer(this);
    }
    // One signal may stand for several queued connections, so the loop takes them until the queue
    // is empty.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* sock = _server->nextPendingConnection())
            on_connection(sock);
    });
    // No port is given, so the system picks a free one, which port() reports afterwards.
    _server->listen(QHostAddress::LocalHost);
}

HttpsTestServer::~HttpsTestServer() = default;

bool HttpsTestServer::listening() const {
    return _server->isListening();
}
quint16 HttpsTestServer::port() const {
    return _server->serverPort();
}

QString HttpsTestServer::base_url() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? "https" : "http").arg(port());
}

void HttpsTestServer::route(const QByteArray& path, const HttpsReply& reply) {
    _routes.insert(path, reply);
}

void HttpsTestServer::on_connection(QTcpSocket* sock) {
    connect(sock, &QTcpSocket::readyRead, this, [this, sock] { on_data(sock); });
    connect(sock, &QTcpSocket::disconnected, this, [this, sock] {
        // The buffer is keyed by the socket's address, so it must go before the socket is deleted.
        _buffers.remove(sock);
        sock->deleteLater();
    });
}

void HttpsTestServer::on_data(QTcpSocket* sock) {
    QByteArray& buf = _buffers[sock];
    buf += sock->readAll();
    // A head may arrive in several reads; until the empty line is there, the bytes stay buffered
    // for the next call.
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    buf.remove(0, end + 4);
    RecordedRequest req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at '\n' leaves a '\r' at the end of each line, which trimmed() removes.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Recorded before a reply is chosen, so requests that hang or get 404 are listed as well.
    _requests.append(req);

    // "/a?x=1" is looked up as "/a", while the recorded target keeps the query.
    const QByteArray path =
        req.target.left(req.target.indexOf('?') < 0 ? req.target.size() : req.target.indexOf('?'));
    const HttpsReply reply = _routes.value(path, HttpsReply{.status = 404, .body = "no such path"});
    if (reply.hang)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                      reason_of(reply.status) + "\r\nContent-Type: " + reply.content_type +
                      "\r\nConnection: close\r\n";
    if (reply.announce_length)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    sock->write(head);
    // With a body of 10 bytes and cut_after 4, the head announces 10 and 4 follow; 0 sends the
    // head alone.
    if (reply.cut_after >= 0) {
        sock->write(reply.body.left(reply.cut_after));
        sock->disconnectFromHost(); // fewer bytes than announced
        return;
    }
    sock->write(reply.body);
    // Closes only after the pending bytes are written.
    sock->disconnectFromHost();
}

} // namespace qorvel::test
