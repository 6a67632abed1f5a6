#pragma once
// The one HTTP(S) client of the media sources and the stream prober, on libcurl.
//
// One GET per HttpStream, on a connection of its own, driven on the calling thread. Time-outs
// are per wait, never per request: connecting (name lookup, TCP, TLS) may take `timeout`
// seconds, and so may every wait for data after the request went out, so a slow but steady
// download never times out. Redirects 301, 302, 303 and 307 are followed with the same
// headers, to http and https targets only, at most 10 distinct targets and none more than 4
// times; any other redirect ends the request as a status failure carrying its 3xx code. No
// Accept-Encoding is sent, so bodies arrive and are counted exactly as sent. The system's proxy
// variables apply; https certificates and host names are verified against the system's store.
// An address holding blanks, control characters or non-ASCII characters, or one without a host
// after "//", is refused before anything is sent.
//
//   HttpStream s({.url = u, .headers = {{"Accept", "*/*"}}, .timeout = 3.0});
//   if (!s.open()) { ... s.error() ... }
//   QByteArray chunk;
//   while (s.read(65536, chunk) && !chunk.isEmpty()) { ... }

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace qorvel {

// Sets libcurl up for the process. main() calls it before any other thread starts; the first
// HttpStream calls it too, for programs (tests) that did not. Later calls do nothing.
void http_global_init();

// Ends every transfer in progress at its next wait, and every later one at once, with
// HttpFailure::Cancelled: for quitting while worker threads are still inside the client.
// It cannot be undone.
void http_abort_all();
bool http_aborted();

// The User-Agent header of every request. The program hands the client the function that makes
// it once at start, before any request (main() and every test process do): the client calls it
// on the first request, once (thread-safe), and sends its value with every request of the
// process; a later hand-over changes nothing. Without a hand-over the value is "Qorvel-Player".
void http_set_user_agent(QByteArray (*make)());
QByteArray http_user_agent();

// The text of an http(s) address refused for having no host after "//" ("http:/host/x",
// "http:///x"): "地址缺少主机名，请求未发送".
QString http_missing_host_text();

// The system's own text for an error number (thread-safe), e.g. "Connection refused".
QString system_error_text(int error_number);

// Bytes an honest server sends, on average, within one time-out; a whole fetch is allowed one
// time-out for each such piece of its size cap.
inline constexpr qint64 FETCH_BUDGET_PIECE = 64 * 1024;
// Time-outs a whole fetch is allowed besides those of its body: connecting, the answer's
// headers, a redirect or two.
inline constexpr int FETCH_BUDGET_WAITS = 4;
// The longest a whole fetch of at most `max_bytes` of body may take when each wait is allowed
// `timeout` seconds: (FETCH_BUDGET_WAITS + max_bytes / FETCH_BUDGET_PIECE, rounded up) waits.
// Each wait still times out on its own; this bounds a server that keeps every wait short by
// trickling a byte now and then.
std::chrono::milliseconds fetch_budget(qint64 max_bytes, double timeout);

// Why a request failed. The kinds the callers tell apart:
enum class HttpFailure {
    None,
    Refused,   // not sent: the address (blanks, control or non-ASCII characters, no host, no
               // valid URL) or a header was unusable
    Connect,   // resolving, connecting, TLS (certificate included) or sending the request
               // failed, or an unsupported scheme; `timed_out` when the time ran out there.
               // A system error (a refused connection) is worded by the system's own text
    Timeout,   // no data for `timeout` seconds after the request was sent (phase says where)
    Status,    // the final response has a status outside 200-299; also a redirect that is not
               // followed (308, a redirect to another scheme, too many redirects)
    Network,   // the connection was reset or closed before any response, or another I/O error
               // after the request was sent
    Malformed, // the answer is not valid HTTP: bad status line or headers, broken chunked body
    Cancelled, // the request's HttpCancel or http_abort_all()
};

enum class HttpPhase {
    Connecting, // resolving, connecting, TLS, sending the request
    Waiting,    // the request is sent; waiting for the status line and headers
    Body,       // reading the body
};

struct HttpError {
    HttpFailure kind = HttpFailure::None;
    HttpPhase phase = HttpPhase::Connecting;
    bool timed_out = false;        // Connect or Timeout: the wait ran out
    bool deadline_reached = false; // the request's overall deadline ran out (timed_out is set)
    double allowed_seconds = 0;    // deadline_reached: the time from open() to the deadline
    int status = 0;                // Status: the HTTP status code
    QString message; // the client's or the system's text of the cause (not translated)

    explicit operator bool() const { return kind != HttpFailure::None; }
};

// A cancel switch that any number of requests may share (a probe run's stop). Thread-safe:
// cancel() from any thread ends the waits of every stream that uses it.
class HttpCancel {
public:
    void cancel();
    bool cancelled() const { return flag_.load(); }

private:
    std::atomic<bool> flag_{false};
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QString url;                // sent as given: nothing is normalised or encoded
    HttpHeaders headers;        // sent after User-Agent, in this order; the client adds only Host
                                // (and "Accept: */*" when no Accept is given)
    double timeout = 10.0;      // seconds allowed for connecting and for each wait for data
    qint64 max_body_bytes = -1; // the body ends after this many bytes; the rest is never read
    std::shared_ptr<const HttpCancel> cancel; // optional
    // Optional: no wait goes beyond this point; reaching it ends the request like a time-out in
    // its phase, with deadline_reached set.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// One GET with pull reads of its body. Used on one thread at a time; not copyable.
class HttpStream {
public:
    explicit HttpStream(HttpRequest request);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Sends the request, follows redirects and waits for the final response's headers. False
    // when that failed (error() says why); a status outside 200-299 is such a failure.
    bool open();

    // The final response (after open() succeeded, or failed with a status).
    int status() const;
    QString final_url() const; // the address of the final request: the given one, or the
                               // target of the last redirect followed
    // The first value of a header of the final response (name without regard to case), or an
    // empty text; header bytes are read as Latin-1.
    QString header(QByteArrayView name) const;
    QString content_type() const { return header("Content-Type"); }

    // Reads the next bytes of the body into `out` (its content is replaced). Returns when
    // max_bytes have arrived or the body has ended (fewer bytes; none once it has ended).
    // False when the read failed; `out` then holds the bytes that arrived before the failure,
    // and error() says why (Timeout in the phase Body when no data came for `timeout`).
    // The body ends normally when the server closes the connection, also before a declared
    // length was complete, and when max_body_bytes have been read; a chunked body that
    // breaks off is Malformed.
    bool read(qint64 max_bytes, QByteArray& out);
    // The same, but a read still waiting when the clock reaches `until` returns then, true, with
    // the bytes that have arrived (possibly none): for reads that must end at a time window's
    // edge. A time-out or a failure before that point is reported as by read().
    bool read(qint64 max_bytes, QByteArray& out, std::chrono::steady_clock::time_point until);
    bool at_end() const;
    qint64 body_bytes_read() const; // bytes handed out by read() so far

    // Closes the connection; later reads fail with Cancelled. The destructor closes too.
    void close();

    const HttpError& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

struct HttpResponse {
    int status = 0;
    QString final_url;
    QString content_type; // "" when the response had none
    QByteArray body;      // cut at max_body_bytes
};

// One GET whose body is read whole, up to request.max_body_bytes (a longer body is cut
// without a failure). Unless the request brings its own deadline, a capped fetch as a whole is
// bounded by fetch_budget(max_body_bytes, timeout) from the call on. False with `error` filled
// when the request or any read failed.
bool http_get(const HttpRequest& request, HttpResponse& response, HttpError& error);

} // namespace qorvel
