#pragma once
// A small HTTPS (or plain HTTP) server on 127.0.0.1 for clients that run on the event loop
// (QNetworkAccessManager). Its certificate is issued by a throw-away CA that the test trusts
// in-process through `trust_test_ca()`.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace qorvel::test {

struct HttpsReply {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/octet-stream";
    bool announce_length = true; // send Content-Length
    bool hang = false;           // accept the request and never answer
    qint64 cut_after = -1;       // close the connection after this many body bytes
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
};

class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    // `tls` false gives a plain HTTP server.
    explicit HttpsTestServer(bool tls = true, QObject* parent = nullptr);
    ~HttpsTestServer() override;

    bool listening() const;
    quint16 port() const;
    // "https://127.0.0.1:PORT" (or http).
    QString base_url() const;
    // Answers for a path (without the query); unknown paths get 404.
    void route(const QByteArray& path, const HttpsReply& reply);
    const QList<RecordedRequest>& requests() const { return _requests; }

private:
    void on_connection(QTcpSocket* sock);
    void on_data(QTcpSocket* sock);

    bool _tls;
    QTcpServer* _server;
    QHash<QByteArray, HttpsReply> _routes;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QList<RecordedRequest> _requests;
};

// Makes a CA and a certificate for 127.0.0.1 (once per process, with the openssl tool) and adds
// the CA to the process's default TLS configuration. Returns false when that failed.
bool trust_test_ca();
QSslCertificate test_server_certificate();
QSslKey test_server_key();

} // namespace qorvel::test
