/*
 * Serves scripted HTTP answers on the loopback interface from one thread of its own, using poll
 * and non-blocking sockets. For each connection it reads the request head, logs it, picks a route,
 * then queues and sends the answer piece by piece until it closes, resets or hangs. Connections
 * belong to the server thread and need no lock. The routes, the log and the peak count are shared
 * with the test under one mutex, and a condition variable wakes waiting tests. The destructor
 * stops the loop through an eventfd.
 */
#include "support/http_test_server.h"

#include "support/posix_fd.h"

#include <QDebug>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qorvel::test {

namespace {

using Clock = std::chrono::steady_clock;

// When more than this has come in and the end of the head is still missing, the connection is
// dropped without an answer.
constexpr qsizetype MAX_HEAD = 64 * 1024;
constexpr qint64 PIECE = 64 * 1024;                       // most body bytes queued at once
constexpr qsizetype OUT_LOW_WATER = 64 * 1024;            // refill the output below this
constexpr auto GATE_POLL = std::chrono::milliseconds(20); // how often a closed gate is looked at

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray lower(QByteArray s) {
    return s.toLower();
}

// Takes the method and the target from the first line: "GET /a?b HTTP/1.1" gives GET and /a?b.
// Fewer than two words there is a failure, while a header line without a name before its colon is
// skipped. Headers keep their order, spelling and duplicates.
bool parse_head(const QByteArray& head, LoggedRequest& out) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() < 2)
        return false;
    out.method = first.at(0);
    out.target = first.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Only the first colon separates, so "Host: localhost:80" keeps its port in the value.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        out.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    out.head = head;
    return true;
}

// The answer of a route that serves byte ranges to a request with this Range value (empty:
// none): the route itself with "Accept-Ranges", or its 206 or 416 answer.
std::shared_ptr<const HttpRoute> range_answer(const HttpRoute& route, const QByteArray& range) {
    auto answer = std::make_shared<HttpRoute>(route);
    answer->serve_ranges = false;
    answer->headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
    const qint64 size = route.body.size();
    const QByteArray value = range.trimmed();
    // A missing range, another unit or a list of ranges gets the whole body.
    if (!value.startsWith("bytes=") || value.contains(','))
        return answer;
    // 6 is the length of "bytes=".
    const QByteArray first_text = value.mid(6, value.indexOf('-') - 6).trimmed();
    const QByteArray last_text = value.mid(value.indexOf('-') + 1).trimmed();
    bool first_ok = false;
    bool last_ok = false;
    qint64 first = first_text.toLongLong(&first_ok);
    qint64 last = last_text.toLongLong(&last_ok);
    // A malformed range is ignored, not refused, so the whole body is sent. One end may be left
    // out but not both, an end that is given has to be a number, and bytes=9-5 runs backwards.
    if (value.indexOf('-') < 0 || (!first_ok && !last_ok) || (first_ok && first < 0) ||
        (!first_text.isEmpty() && !first_ok) || (!last_text.isEmpty() && !last_ok) ||
        (first_ok && last_ok && last < first))
        return answer;
    if (!first_ok) { // the last `last` bytes
        // For bytes=-3 of 10 bytes, first becomes 7 and last 9. Asking for more than there is
        // starts at 0.
        first = std::max<qint64>(0, size - last);
        last = size - 1;
    } else if (!last_ok || last >= size) {
        // An open or overlong end stops at the last byte: bytes=4- and bytes=4-99 of 10 bytes both
        // end at 9.
        last = size - 1;
    }
    // Reached by a start beyond the end, by bytes=-0 and by any well-formed range of an empty
    // body.
    if (first >= size) {
        answer->status = 416;
        answer->body.clear();
        answer->headers.append(
            {QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)});
        return answer;
    }
    answer->status = 206;
    // Both ends are inclusive: bytes=2-5 of 10 bytes gives 4 bytes and "bytes 2-5/10".
    answer->body = route.body.mid(first, last - first + 1);
    answer->headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(first) +
                                                             '-' + QByteArray::number(last) + '/' +
                                                             QByteArray::number(size)});
    return answer;
}

QByteArray path_of(const QByteArray& target) {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// With a linger time of 0, closing the socket discards unsent data and sends a reset in place of
// an orderly end.
void set_reset_on_close(int fd) {
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

// Reads whatever is waiting so that closing sends an orderly end, not a reset.
void drain(int fd) {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

namespace {

// Generated bodies repeat with a prime period, so a slice is a copy from this table.
constexpr qint64 PATTERN_PERIOD = 65521;

// Built at the first call. The initialization of a local static is thread-safe, which matters
// because the test's thread and the server's may both ask for it.
const QByteArray& pattern() {
    static const QByteArray table = [] {
        QByteArray t(PATTERN_PERIOD, Qt::Uninitialized);
        for (qint64 i = 0; i < PATTERN_PERIOD; ++i) {
            const quint64 u = quint64(i);
            // The product alone would repeat every 256 bytes; the shifted terms break that. Byte 0
            // is 0, and byte 256 is 1.
            t[i] = char(((u * 31) ^ (u >> 8) ^ (u >> 13)) & 0xFF);
        }
        return t;
    }();
    return table;
}

// Each turn copies at most to the end of the table and then wraps. For offset 65520 and 3 bytes it
// copies the table's last byte, then its first two.
void append_body(QByteArray& out, qint64 offset, qint64 n) {
    const QByteArray& table = pattern();
    while (n > 0) {
        const qint64 at = offset % PATTERN_PERIOD;
        const qint64 take = std::min(n, PATTERN_PERIOD - at);
        out.append(table.constData() + at, take);
        offset += take;
        n -= take;
    }
}

} // namespace

char body_byte(qint64 i) {
    return pattern()[i % PATTERN_PERIOD];
}

QByteArray body_bytes(qint64 n) {
    QByteArray out;
    out.reserve(n);
    append_body(out, 0, n);
    return out;
}

HttpRoute HttpRoute::text(QByteArray body, QByteArray content_type) {
    HttpRoute r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

HttpRoute HttpRoute::redirect(int status, QByteArray location) {
    HttpRoute r;
    r.status = status;
    r.headers.append({"Location", std::move(location)});
    r.body = "moved";
    return r;
}

HttpRoute HttpRoute::with_status(int status) {
    HttpRoute r;
    r.status = status;
    r.body = QByteArray::number(status) + " " + reason_phrase(status);
    return r;
}

// Keeps only the size; the bytes are generated while sending, so a huge body takes no memory here.
// A body_size of 0 or more is used in place of body.
HttpRoute HttpRoute::sized(qint64 size, QByteArray content_type) {
    HttpRoute r;
    r.body_size = size;
    r.content_type = std::move(content_type);
    return r;
}

// Names are compared without regard to case, and the first of several equal ones wins. A missing
// header and an empty one look the same here; has_header tells them apart.
QByteArray LoggedRequest::header(const QByteArray& name) const {
    const QByteArray key = lower(name);
    for (const auto& [n, v] : headers) {
        if (lower(n) == key)
            return v;
    }
    return {};
}

bool LoggedRequest::has_header(const QByteArray& name) const {
    const QByteArray key = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return lower(h.first) == key; });
}

QList<QByteArray> LoggedRequest::header_names() const {
    QList<QByteArray> names;
    for (const auto& h : headers)
        names.append(h.first);
    return names;
}

// The descriptors and the port are set before the thread starts. What follows the mutex, up to the
// peak count, is guarded by it, and the connections are touched by the server thread alone.
struct HttpTestServer::State {
    // ReadingHead leads to Sending, by way of Delayed when the route has a delay or a closed gate.
    // Holding keeps the socket open and silent until the peer leaves or the server stops. Done
    // marks a connection for removal at the end of the round.
    enum class Phase { ReadingHead, Delayed, Sending, Holding, Done };

    struct Connection {
        PosixFd fd;
        Phase phase = Phase::ReadingHead;
        QByteArray in;
        // Stays -1 until the head is parsed. An index stays good while the log grows, whereas a
        // pointer into the vector would not.
        int log_index = -1;
        // Shared ownership lets set_route replace a route while this answer still uses the old
        // one.
        std::shared_ptr<const HttpRoute> route;
        QByteArray out;
        qsizetype out_pos = 0;
        // Subtracted from the bytes sent to get those of the body.
        qint64 head_size = 0;
        qint64 sent = 0;
        qint64 body_total = 0; // real size of the body
        qint64 body_limit = 0; // bytes of it that will be produced
        qint64 produced = 0;
        bool body_queued = false; // everything to be sent is in `out`
        HttpRoute::Ending ending = HttpRoute::Ending::Close;
        bool complete_answer = false; // the answer ends as a whole body would
        Clock::time_point body_start;
        Clock::time_point wake_at;
        bool has_wake = false;
    };

    PosixFd listen_fd;
    PosixFd wake_fd;
    quint16 port = 0;
    std::thread thread;
    bool stop = false; // written before the wake, read on the server thread after it

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<QByteArray, std::shared_ptr<const HttpRoute>> routes;
    std::vector<LoggedRequest> log;
    int peak = 0;

    std::vector<std::unique_ptr<Connection>> connections;

    void run();
    void accept_all();
    void service(Connection& c, short revents, Clock::time_point now);
    void read_head(Connection& c, Clock::time_point now);
    void start_answer(Connection& c, Clock::time_point now);
    void produce(Connection& c, Clock::time_point now);
    bool flush(Connection& c);
    void finish(Connection& c, bool peer_gone);
    std::shared_ptr<const HttpRoute> route_for(const QByteArray& target) const;
};

// The full target goes before the bare path: /a?x=1 is looked up as it stands, then as /a. Without
// a match the answer is a 404.
std::shared_ptr<const HttpRoute> HttpTestServer::State::route_for(const QByteArray& target) const {
    std::lock_guard lock(mutex);
    auto it = routes.find(target);
    if (it == routes.end())
        it = routes.find(path_of(target));
    if (it != routes.end())
        return it->second;
    return std::make_shared<const HttpRoute>(HttpRoute::with_status(404));
}

void HttpTestServer::State::run() {
    std::vector<pollfd> fds;
    while (true) {
        const Clock::time_point now = Clock::now();
        // Without a wake time poll sleeps until something happens.
        int timeout_ms = -1;
        fds.clear();
        // The order is relied on below: the wake descriptor is entry 0, the listener entry 1 and
        // connection i entry i + 2.
        fds.push_back({wake_fd.get(), POLLIN, 0});
        fds.push_back({listen_fd.get(), POLLIN, 0});
        for (const auto& c : connections) {
            // Reading is watched in every phase, because a peer that closes shows up as readable.
            // Writing is watched only with output waiting, or poll would return at once each time.
            short events = POLLIN;
            if (c->phase == Phase::Sending && c->out_pos < c->out.size())
                events |= POLLOUT;
            fds.push_back({c->fd.get(), events, 0});
            if (c->has_wake) {
                // Rounded up: 0.4 ms cut to 0 would make the loop spin until the time had come.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(c->wake_at - now);
                const int wait = int(std::max<qint64>(0, ms.count()));
                timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
            }
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            eventfd_t value = 0;
            eventfd_read(wake_fd.get(), &value);
            std::lock_guard lock(mutex);
            if (stop)
                break;
        }
        const Clock::time_point later = Clock::now();
        // Connections accepted below are serviced from the next round on.
        const size_t count = connections.size();
        for (size_t i = 0; i < count; ++i)
            service(*connections[i], fds[i + 2].revents, later);
        if (fds[1].revents & POLLIN)
            accept_all();
        // Removal waits until here so that the indexes match the poll entries during the round.
        std::erase_if(connections, [](const auto& c) { return c->phase == Phase::Done; });
    }
    for (auto& c : connections)
        finish(*c, c->phase != Phase::Done && !c->complete_answer);
    connections.clear();
}

// Takes all waiting connections; on the non-blocking listener accept4 fails once none is left.
void HttpTestServer::State::accept_all() {
    while (true) {
        const int fd = ::accept4(listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto c = std::make_unique<Connection>();
        c->fd.reset(fd);
        connections.push_back(std::move(c));
        std::lock_guard lock(mutex);
        peak = std::max(peak, int(connections.size()));
    }
}

// Called for each connection in every round, even without an event, since a delay or pacing that
// has run out arrives with revents at 0.
void HttpTestServer::State::service(Connection& c, short revents, Clock::time_point now) {
    if (c.phase == Phase::Done)
        return;
    if (revents & POLLIN) {
        if (c.phase == Phase::ReadingHead) {
            read_head(c, now);
        } else {
            // Whatever comes after the head is dropped; the read serves to notice that the peer
            // has left.
            char buf[4096];
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                // Gone before the whole answer was out: queued, or still to be produced.
                finish(c, !c.complete_answer || !c.body_queued || c.out_pos < c.out.size());
                return;
            }
        }
    } else if (revents & (POLLERR | POLLHUP)) {
        finish(c, true);
        return;
    }
    if (c.phase == Phase::Delayed && c.has_wake && now >= c.wake_at) {
        // Once the delay is over the gate is looked at again every 20 ms, so the answer needs both
        // the time and an open gate.
        if (c.route->gate && !c.route->gate->is_open()) {
            c.wake_at = now + GATE_POLL;
        } else {
            c.has_wake = false;
            start_answer(c, now);
        }
    }
    if (c.phase != Phase::Sending)
        return;
    // Queue what pacing allows and send it; repeat while the socket takes it.
    while (c.phase == Phase::Sending) {
        produce(c, now);
        // Taken after produce, which may drop the sent part of the output and set the position
        // back to 0.
        const qsizetype before = c.out_pos;
        if (!flush(c))
            return;
        // Bytes left over mean that the socket is full; an unmoved position means that pacing gave
        // nothing to send. In both cases poll has to wait first.
        if (c.out_pos < c.out.size() || c.out_pos == before)
            break;
    }
    if (c.phase != Phase::Sending || c.out_pos < c.out.size() || !c.body_queued)
        return;
    switch (c.ending) {
    case HttpRoute::Ending::Close:
        drain(c.fd.get());
        ::shutdown(c.fd.get(), SHUT_WR);
        finish(c, false);
        break;
    case HttpRoute::Ending::Reset:
        set_reset_on_close(c.fd.get());
        finish(c, false);
        break;
    case HttpRoute::Ending::Hang:
        c.phase = Phase::Holding;
        break;
    }
}

void HttpTestServer::State::read_head(Connection& c, Clock::time_point now) {
    char buf[8192];
    while (true) {
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, n);
            if (c.in.size() > MAX_HEAD)
                break;
            continue;
        }
        // An interrupted read is treated like an empty socket, as poll reports the waiting bytes
        // again.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            finish(c, true);
            return;
        }
        break;
    }
    // A head may arrive in several pieces. Until its blank line is there, the bytes stay in the
    // buffer for the next round.
    const qsizetype end = c.in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c.in.size() > MAX_HEAD)
            finish(c, true);
        return;
    }
    LoggedRequest entry;
    if (!parse_head(c.in.left(end + 4), entry)) {
        finish(c, true);
        return;
    }
    c.route = route_for(entry.target);
    // The replacement comes first, so whether ranges are cut from the body is decided by the route
    // that replaced the original.
    if (c.route->ranged && entry.has_header("Range"))
        c.route = c.route->ranged;
    if (c.route->serve_ranges)
        c.route = range_answer(*c.route, entry.header("Range"));
    {
        std::lock_guard lock(mutex);
        // The entry is logged before any byte is sent, because flush and finish update it through
        // this index.
        c.log_index = int(log.size());
        log.push_back(std::move(entry));
    }
    changed.notify_all();
    const HttpRoute& r = *c.route;
    // This case and the next come before the delay, so a route that resets or hangs ignores its
    // delay and gate.
    if (r.reset_after_request) {
        set_reset_on_close(c.fd.get());
        finish(c, false);
    } else if (r.hang_after_accept) {
        c.phase = Phase::Holding;
    } else if (r.delay_ms > 0 || (r.gate && !r.gate->is_open())) {
        c.phase = Phase::Delayed;
        // With a closed gate and no delay this is already due, so the gate is checked again in the
        // same round.
        c.wake_at = now + std::chrono::milliseconds(r.delay_ms);
        c.has_wake = true;
    } else {
        // This only queues the head; service goes on to its sending loop in the same round.
        start_answer(c, now);
    }
}

void HttpTestServer::State::start_answer(Connection& c, Clock::time_point now) {
    const HttpRoute& r = *c.route;
    c.phase = Phase::Sending;
    c.body_start = now;
    // Sent exactly as given. All of it counts as head, so the logged number of body bytes stays 0.
    if (!r.raw_response.isEmpty()) {
        c.out = r.raw_response;
        c.head_size = c.out.size();
        c.body_queued = true;
        c.complete_answer = true;
        return;
    }
    c.body_total = r.body_size >= 0 ? r.body_size : r.body.size();
    c.body_limit = c.body_total;
    c.complete_answer = true;
    // Cuts the body but not the announced length: a body of 100 bytes stopped after 40 still
    // declares 100 unless the route says otherwise. A stop at or past the end changes nothing, and
    // the ending stays Close.
    if (r.stop_after >= 0 && r.stop_after < c.body_total) {
        c.body_limit = r.stop_after;
        c.ending = r.ending;
        c.complete_answer = false;
    }
    if (r.hang_after_headers) {
        // With a limit of 0 the first call of produce finds the body done, so the head goes out
        // and the connection then hangs.
        c.body_limit = 0;
        c.ending = HttpRoute::Ending::Hang;
        c.complete_answer = false;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' +
                      (r.reason.isEmpty() ? reason_phrase(r.status) : r.reason) + "\r\n";
    if (!r.content_type.isEmpty())
        head += "Content-Type: " + r.content_type + "\r\n";
    for (const auto& [name, value] : r.headers)
        head += name + ": " + value + "\r\n";
    switch (r.framing) {
    case HttpRoute::Framing::Length:
        head += "Content-Length: " +
                QByteArray::number(r.declared_length >= 0 ? r.declared_length : c.body_total) +
                "\r\n";
        break;
    case HttpRoute::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case HttpRoute::Framing::Close:
        // No length is announced; the closing of the connection marks the end of the body.
        break;
    }
    head += "Connection: close\r\n\r\n";
    c.out = head;
    c.out_pos = 0;
    c.head_size = head.size();
    c.wake_at = now;
}

// Adds at most one piece of the body to the output, as far as pacing allows, and sets the wake
// time when it has to wait. At the limit it sets body_queued, after which further calls do
// nothing.
void HttpTestServer::State::produce(Connection& c, Clock::time_point now) {
    if (c.body_queued)
        return;
    const HttpRoute& r = *c.route;
    // Together with the limit on a piece this keeps the unsent output below 128 KiB plus the chunk
    // framing, however large the body is.
    if (c.out.size() - c.out_pos >= OUT_LOW_WATER)
        return;
    c.has_wake = false;
    const qint64 remaining = c.body_limit - c.produced;
    qint64 piece = std::min(PIECE, remaining);
    if (r.trickle_bytes > 0 && remaining > 0) {
        // The first piece goes at once. With 10 bytes every 50 ms, bytes 0 to 9 leave at 0 ms and
        // bytes 10 to 19 at 50 ms.
        if (c.produced > 0 && now < c.wake_at) {
            c.has_wake = true;
            return;
        }
        piece = std::min<qint64>(piece, r.trickle_bytes);
        c.wake_at = now + std::chrono::milliseconds(r.trickle_interval_ms);
    } else if (r.kib_per_second > 0 && remaining > 0) {
        const double rate = r.kib_per_second * 1024.0;
        const double elapsed = std::chrono::duration<double>(now - c.body_start).count();
        const qint64 allowed = qint64(rate * elapsed) - c.produced;
        // Waits for a fiftieth of a second's worth, so as not to wake for single bytes: at 100
        // KiB/s that is 2,048 bytes. The upper bound lets a shorter rest go as soon as it is due.
        const qint64 quantum = std::clamp<qint64>(qint64(rate / 50), 1, remaining);
        if (allowed < quantum) {
            // Counted from the start of the body, so late wake-ups do not add up. At 100 KiB/s
            // with 2,048 bytes produced, the next piece is due at 4,096 / 102,400 = 0.04 s.
            const double due = double(c.produced + quantum) / rate;
            c.wake_at = c.body_start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(due));
            c.has_wake = true;
            return;
        }
        piece = std::min(piece, allowed);
    }
    if (piece > 0) {
        QByteArray data;
        if (r.body_size >= 0) {
            data.reserve(piece);
            append_body(data, c.produced, piece);
        } else {
            data = r.body.mid(c.produced, piece);
        }
        if (c.out_pos > 0) {
            c.out.remove(0, c.out_pos);
            c.out_pos = 0;
        }
        // A chunk starts with its size in hexadecimal: 255 bytes are announced as ff.
        if (r.framing == HttpRoute::Framing::Chunked)
            c.out += QByteArray::number(piece, 16) + "\r\n" + data + "\r\n";
        else
            c.out += data;
        c.produced += piece;
    }
    if (c.produced >= c.body_limit) {
        // The closing chunk is left out of a body that was cut, so the client can tell that it is
        // not whole.
        if (r.framing == HttpRoute::Framing::Chunked && c.complete_answer)
            c.out += "0\r\n\r\n";
        c.body_queued = true;
    } else if (r.trickle_bytes > 0) {
        c.has_wake = true;
    }
}

// Returns true while the connection lives, even if the socket is full and bytes are left. False
// means that finish has closed it.
bool HttpTestServer::State::flush(Connection& c) {
    while (c.out_pos < c.out.size()) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed could raise SIGPIPE and end the
        // whole test process.
        const ssize_t n = ::send(c.fd.get(), c.out.constData() + c.out_pos,
                                 size_t(c.out.size() - c.out_pos), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out_pos += n;
            c.sent += n;
            std::lock_guard lock(mutex);
            LoggedRequest& e = log[size_t(c.log_index)];
            e.bytes_sent = c.sent;
            // Negative while the head is still going out, hence the floor of 0.
            e.body_bytes_sent = std::max<qint64>(0, c.sent - c.head_size);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        finish(c, true);
        return false;
    }
    return true;
}

// Closes the socket and completes the log entry, if there is one, then wakes the waiting tests. A
// second call returns at once, so the first verdict on peer_gone stands. The object itself lives
// on until run removes it.
void HttpTestServer::State::finish(Connection& c, bool peer_gone) {
    if (c.phase == Phase::Done)
        return;
    c.phase = Phase::Done;
    c.has_wake = false;
    c.fd.reset();
    if (c.log_index >= 0) {
        std::lock_guard lock(mutex);
        LoggedRequest& e = log[size_t(c.log_index)];
        e.finished = true;
        e.peer_gone = peer_gone;
    }
    changed.notify_all();
}

HttpTestServer::HttpTestServer()
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.listen_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    s.wake_fd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!s.listen_fd.valid() || !s.wake_fd.valid())
        throw std::runtime_error("test server: no socket");
    const int one = 1;
    ::setsockopt(s.listen_fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back below, so servers can run side
    // by side.
    addr.sin_port = 0;
    if (::bind(s.listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listen_fd.get(), 1024) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(s.listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    s.port = ntohs(addr.sin_port);
    // Started last, as the thread uses both descriptors. Exceptions are caught inside it because
    // one that left the thread would terminate the process.
    s.thread = std::thread([&s] {
        try {
            s.run();
        } catch (const std::exception& e) {
            qWarning() << "test server stopped:" << e.what();
        } catch (...) {
            qWarning() << "test server stopped";
        }
    });
}

// The flag is set before the eventfd is written, so the thread finds it when it wakes. Joining
// comes before state_ is destroyed, which the thread uses to its end.
HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    eventfd_write(state_->wake_fd.get(), 1);
    state_->thread.join();
}

quint16 HttpTestServer::port() const {
    return state_->port;
}

QString HttpTestServer::url(const QString& target) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(state_->port)
        .arg(target.isEmpty() ? QStringLiteral("/") : target);
}

// Applies to requests whose head is read from now on. A target with a query answers only that
// query; one without also serves as the fallback for other queries.
void HttpTestServer::set_route(const QByteArray& target, HttpRoute route) {
    std::lock_guard lock(state_->mutex);
    state_->routes[target] = std::make_shared<const HttpRoute>(std::move(route));
}

// Returns a copy, so entries of unfinished requests do not change under the caller.
QList<LoggedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return QList<LoggedRequest>(state_->log.begin(), state_->log.end());
}

int HttpTestServer::request_count() const {
    std::lock_guard lock(state_->mutex);
    return int(state_->log.size());
}

// The query is cut from the logged targets but not from the argument: /a counts both /a and
// /a?x=1.
int HttpTestServer::request_count(const QByteArray& path) const {
    std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->log.begin(), state_->log.end(),
                             [&](const LoggedRequest& r) { return path_of(r.target) == path; }));
}

// Returns at once when enough requests are logged already, and false when the time runs out.
// Logged does not mean answered; wait_finished waits for that.
bool HttpTestServer::wait_for_requests(int count, int time_ms) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(time_ms),
                                    [&] { return int(state_->log.size()) >= count; });
}

bool HttpTestServer::wait_finished(int count, int time_ms) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(time_ms), [&] {
        // Needed before the range below, which would otherwise run past the end of the log.
        if (int(state_->log.size()) < count)
            return false;
        // Only the first count requests in order of logging matter; later ones may still be
        // running.
        return std::all_of(state_->log.begin(), state_->log.begin() + count,
                           [](const LoggedRequest& r) { return r.finished; });
    });
}

int HttpTestServer::peak_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

} // namespace qorvel::test
