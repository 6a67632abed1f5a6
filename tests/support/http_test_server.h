#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the tests of everything that speaks HTTP.
//
// Each route (a request target) says what the server does: status, headers, body, delays,
// pacing, hangs, cut-offs and resets. The server runs on a thread of its own with non-blocking
// sockets, so a test may call a blocking client on its own thread. It serves any number of
// connections at once (one request per connection, always answered with "Connection: close"),
// logs every request with its headers in the order they came, and counts the bytes it managed
// to hand to the kernel for each answer. Destroying the server closes every connection, so a
// client still waiting on it gets an end of stream instead of hanging.
//
//   HttpTestServer server;
//   server.set_route("/list.m3u", HttpRoute::text("#EXTM3U\n", "audio/x-mpegurl"));
//   server.set_route("/old", HttpRoute::redirect(302, server.url("/list.m3u")));
//   ... client GETs server.url("/old") ...
//   QCOMPARE(server.requests().at(0).header("Accept"), QByteArray("*/*"));

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>

namespace qorvel::test {

// A barrier a test opens when it is ready: requests for a route that carries a closed gate are
// read and logged, and their answers wait until the gate opens. Shared by any number of routes.
class HttpGate {
public:
    void open() { _open = true; }
    bool is_open() const { return _open.load(); }

private:
    std::atomic<bool> _open{false};
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// What the server does with a request for one route. The defaults answer 200 with an empty
// text/plain body and a Content-Length.
struct HttpRoute {
    enum class Framing {
        Length,  // Content-Length (declared_length when set, else the real size)
        Chunked, // Transfer-Encoding: chunked; one chunk per piece sent, then the last chunk
        Close,   // no length: the body ends when the server closes the connection
    };
    enum class Ending {
        Close, // shut the connection down in order
        Reset, // abort it: the client sees a connection reset
        Hang,  // keep it open without sending anything more
    };

    int status = 200;
    QByteArray reason;                      // empty: the usual phrase of the status
    HeaderList headers;                     // extra headers, sent in this order
    QByteArray content_type = "text/plain"; // empty: no Content-Type header at all
    QByteArray body;                        // the body, unless body_size is set
    qint64 body_size = -1; // >= 0: a generated body of that many bytes, streamed (body_byte(i))
    Framing framing = Framing::Length;
    qint64 declared_length = -1; // >= 0: the Content-Length sent instead of the real size

    int delay_ms = 0;                 // pause between reading the request and answering it
    std::shared_ptr<HttpGate> gate;   // set: the answer also waits until this gate is open
    bool hang_after_accept = false;   // read the request, answer nothing, hold the connection
    bool reset_after_request = false; // read the request, then reset the connection
    bool hang_after_headers = false;  // send the status line and headers, then nothing more

    int trickle_bytes = 0;       // > 0: the body goes out in pieces of this many bytes ...
    int trickle_interval_ms = 0; // ... with this pause before each further piece
    double kib_per_second = 0;   // > 0: the body is paced to this rate

    qint64 stop_after = -1;        // >= 0: after this many body bytes the answer ends as ...
    Ending ending = Ending::Close; // ... this says (a chunked body then lacks its last chunk)

    QByteArray raw_response; // non-empty: sent as it is in place of everything above, then closed

    // Set: a request carrying a Range header is answered by this route instead (a server that
    // refuses ranges, say with 416, and serves the same target without one).
    std::shared_ptr<const HttpRoute> ranged;
    // Serves `body` in byte ranges as a web server serves a file: every answer says
    // "Accept-Ranges: bytes"; a request with one range ("Range: bytes=first-[last]" or
    // "bytes=-suffix") gets 206 with that part and its Content-Range, or 416 when the range starts
    // past the end. A Range header of any other form is ignored (the whole body, 200).
    bool serve_ranges = false;

    // A 200 answer with this body and Content-Type.
    static HttpRoute text(QByteArray body, QByteArray content_type = "text/plain");
    // A redirect: the status (301, 302, 303, 307, 308, ...) with a Location header.
    static HttpRoute redirect(int status, QByteArray location);
    // This status with a short text body.
    static HttpRoute with_status(int status);
    // A 200 answer whose generated body has `size` bytes.
    static HttpRoute sized(qint64 size, QByteArray content_type = "application/octet-stream");
};

// The byte at offset i of every generated body (a pattern with a period of 65521 bytes).
char body_byte(qint64 i);
// The first n bytes of a generated body.
QByteArray body_bytes(qint64 n);

// One request as the server saw it, and what became of its answer.
struct LoggedRequest {
    QByteArray method;
    QByteArray target;  // as sent on the request line (path and query)
    HeaderList headers; // in the order they came, names and values as sent
    QByteArray head;    // the raw request head, up to and including the empty line

    qint64 bytes_sent = 0;      // every byte of the answer handed to the kernel, head included
    qint64 body_bytes_sent = 0; // the part of it after the head (chunk framing included)
    bool finished = false;      // the server is done with the connection
    bool peer_gone = false;     // the client went away before the answer was complete

    // The value of the first header of that name (compared without regard to case), or empty.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
    // The header names in order.
    QList<QByteArray> header_names() const;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the target ("/" when empty).
    QString url(const QString& target = QStringLiteral("/")) const;

    // The route for a target: an exact match of the request target wins, then its path without
    // the query; a target without a route gets 404.
    void set_route(const QByteArray& target, HttpRoute route);

    // The requests so far, in the order their heads were complete.
    QList<LoggedRequest> requests() const;
    int request_count() const;
    // Requests whose path (query left out) is `path`.
    int request_count(const QByteArray& path) const;
    // Waits until `count` requests have arrived (false when time_ms passed first).
    bool wait_for_requests(int count, int time_ms = 10000) const;
    // Waits until the server is done with the first `count` requests: answered and closed, or
    // the client gone (false when time_ms passed first).
    bool wait_finished(int count, int time_ms = 10000) const;

    // The most connections the server has held open at one time.
    int peak_connections() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qorvel::test
