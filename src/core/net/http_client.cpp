/*
 * Performs HTTP and HTTPS requests through libcurl, with the transfer running in the thread that
 * calls open() or read(). open() starts one curl transfer per hop, follows redirects itself and
 * returns once the headers of a 2xx answer are in; read() then drives that same transfer until
 * enough body is buffered, and http_get() chains both for a whole body. Waiting happens in one
 * loop, Impl::drive(), while the curl callbacks only record what arrived in Impl. Other threads
 * stop a request by setting a flag and then waking its multi handle through a shared list. A
 * failure is stored in the stream's error, after which reads return false.
 */
#include "core/net/http_client.h"

#include "core/net/http_header_line.h"
#include "core/net/http_redirects.h"
#include "core/url_split.h"

#include <QLoggingCategory>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

Q_LOGGING_CATEGORY(lc_http, "qorvel.http", QtInfoMsg)

namespace qorvel {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait inside the drive loop; cancel and abort also wake it at once.
constexpr int MAX_POLL_MS = 1000;
// curl's own connect time-out ends the connecting phase; ours is only a backstop behind it.
constexpr auto CONNECT_BACKSTOP = std::chrono::milliseconds(500);
// Most body bytes read per round of http_get.
constexpr qint64 GET_CHUNK = 1024 * 1024;
// Body bytes held before receiving pauses until a read takes some (more when a read asks for
// more). Without it a fast server fills the buffer with the whole body at once.
constexpr qint64 BUFFER_LIMIT = 256 * 1024;

// The maker of the User-Agent that the program handed over (constant-initialised, so that a
// hand-over from a static constructor finds it ready).
std::atomic<QByteArray (*)()> user_agent_maker{nullptr};

// Every multi handle that is waiting somewhere, so that a cancel or the process-wide abort can
// wake it. A handle leaves the list before it is cleaned up, under the same lock.
struct Waiters {
    std::mutex mutex;
    std::vector<std::pair<CURLM*, const HttpCancel*>> list;
    // Nothing sets this back to false, so after an abort every later request fails as cancelled
    // too.
    std::atomic<bool> aborted{false};

    void add(CURLM* multi, const HttpCancel* cancel) {
        std::lock_guard lock(mutex);
        list.emplace_back(multi, cancel);
    }
    void remove(CURLM* multi) {
        std::lock_guard lock(mutex);
        std::erase_if(list, [multi](const auto& w) { return w.first == multi; });
    }
    // A null argument wakes every handle. The lock is held across the wake-ups, so remove() cannot
    // return, and the owner cannot clean its handle up, while that handle is being woken.
    void wake(const HttpCancel* only) {
        std::lock_guard lock(mutex);
        for (const auto& [multi, cancel] : list) {
            if (!only || cancel == only)
                curl_multi_wakeup(multi);
        }
    }
};

Waiters& waiters() {
    static Waiters w;
    return w;
}

// Blanks, control characters and anything outside printable ASCII never reach the wire.
QString refusal_of(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral("地址为空，请求未发送");
    // What passes lies within 0x21 to 0x7E, which makes the Latin-1 conversion in start_hop()
    // lossless. A caller must therefore percent-encode first: a space (0x20) gets the first
    // message, "é" (0xE9) the second.
    for (const QChar c : url) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F)
            return QStringLiteral("地址中含有空白或控制字符，请求未发送");
        if (u > 0x7E)
            return QStringLiteral("地址中含有非 ASCII 字符，请求未发送");
    }
    return {};
}

// A host after "//": the authority without user information and port is not empty.
bool has_host(const QString& url) {
    const std::optional<UrlParts> parts = split_url(url);
    return parts && authority_has_host(parts->authority);
}

// A line break in a value would begin another header line, and a NUL would cut short the C string
// given to curl. A colon in a name would shift the border between name and value.
bool header_usable(const QByteArray& name, const QByteArray& value) {
    if (name.isEmpty())
        return false;
    for (const char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u >= 0x7F || ch == ':')
            return false;
    }
    return std::none_of(value.begin(), value.end(),
                        [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; });
}

QString milliseconds_text(Clock::duration d) {
    return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The flag is set before the wake-up, because a woken loop looks at the flag at once; the other
// way round it could find nothing and go back to waiting.
void http_abort_all() {
    waiters().aborted = true;
    waiters().wake(nullptr);
}

bool http_aborted() {
    return waiters().aborted.load();
}

QString http_missing_host_text() {
    return QStringLiteral("地址缺少主机名，请求未发送");
}

QString system_error_text(int error_number) {
    return QString::fromLocal8Bit(std::error_code(error_number, std::generic_category()).message());
}

// Grants one time-out for each started piece of the body plus a fixed number of extra ones. A
// limit of one piece and one byte rounds up to two pieces, and a limit of 0 gives none. A negative
// time-out counts as 0.
std::chrono::milliseconds fetch_budget(qint64 max_bytes, double timeout) {
    const qint64 pieces =
        std::max<qint64>(0, max_bytes + FETCH_BUDGET_PIECE - 1) / FETCH_BUDGET_PIECE;
    const double seconds = std::max(0.0, timeout) * double(FETCH_BUDGET_WAITS + pieces);
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000.0)));
}

void http_set_user_agent(QByteArray (*make)()) {
    user_agent_maker = make;
}

// The text is made on the first call and kept, so a maker handed to http_set_user_agent() after
// that has no effect.
QByteArray http_user_agent() {
    static const QByteArray agent = [] {
        QByteArray (*const make)() = user_agent_maker.load();
        return make != nullptr ? make() : QByteArrayLiteral("Qorvel-Player");
    }();
    return agent;
}

// The flag goes first here as well, so that the loop sees it when it wakes. A wake-up sent just
// before curl_multi_poll() is not lost: curl makes the next poll return at once.
void HttpCancel::cancel() {
    flag_ = true;
    waiters().wake(this);
}

struct HttpStream::Impl {
    HttpRequest request;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    // curl writes here for as long as the easy handle lives, so the buffer has to outlive that
    // handle.
    char errbuf[CURL_ERROR_SIZE] = {};

    // Kept across the hops of one open(); start_hop() does not reset it.
    RedirectGuard redirects;
    QString hop_url;
    // Moves from Connecting to Waiting when the request is about to be sent, and to Body on 2xx
    // headers. It selects the time-out that applies and how a curl error is classed.
    HttpPhase phase = HttpPhase::Connecting;
    Clock::time_point open_start;
    Clock::time_point hop_start;
    Clock::time_point wait_from; // start of the current wait: its time-out counts from here
    Clock::time_point read_until = Clock::time_point::max(); // a read returns at this point
    bool headers_done = false;
    bool stopped_by_us = false; // we ended the transfer on purpose (not a failure)
    long status = 0;
    HttpHeaders response_headers;
    // Whether the current header block announces a chunked body, which decides how a body that
    // breaks off is judged.
    bool chunked = false;

    QByteArray buffer; // body bytes received and not yet handed out, from buffer_pos on
    qsizetype buffer_pos = 0;
    qint64 body_received = 0;
    qint64 body_handed = 0;
    bool cap_reached = false;
    qint64 read_want = 0; // bytes the read under way asks for
    bool paused = false;  // receiving paused: the buffer is full

    bool transfer_done = false;
    CURLcode result = CURLE_OK;
    long os_errno = 0;
    bool opened = false;
    bool closed = false;
    HttpError error;

    explicit Impl(HttpRequest r)
        : request(std::move(r)) {}
    ~Impl() { teardown(); }

    qsizetype buffered() const { return buffer.size() - buffer_pos; }
    // The limit rises with the read under way. A read of 1 MiB against a fixed 256 KiB would pause
    // receiving before it had enough and then wait until its time-out.
    qint64 buffer_limit() const { return std::max(BUFFER_LIMIT, read_want); }
    bool cancelled() const {
        return http_aborted() || (request.cancel && request.cancel->cancelled());
    }
    std::chrono::milliseconds timeout() const {
        return std::chrono::milliseconds(qint64(std::max(0.0, request.timeout) * 1000.0));
    }

    // Returns false in every case so that callers can return its result directly. It destroys the
    // easy handle, which curl forbids inside a callback; the callbacks therefore only return a
    // stopping value and leave the failure to the code after drive().
    bool fail(HttpFailure kind, QString message) {
        error.kind = kind;
        error.phase = phase;
        error.message = std::move(message);
        if (kind == HttpFailure::Status)
            error.status = int(status);
        drop_easy();
        return false;
    }
    // Pass true only when request.deadline is set, since it is dereferenced. The allowed time
    // counts from open_start and so spans all redirects, while the connect message counts from the
    // start of the current hop.
    bool fail_timeout(bool deadline) {
        error.timed_out = true;
        error.deadline_reached = deadline;
        if (deadline)
            error.allowed_seconds =
                std::chrono::duration<double>(*request.deadline - open_start).count();
        if (phase == HttpPhase::Connecting)
            return fail(HttpFailure::Connect,
                        QStringLiteral("Connection timed out after %1 milliseconds")
                            .arg(milliseconds_text(Clock::now() - hop_start)));
        return fail(HttpFailure::Timeout,
                    QStringLiteral("No data for %1 seconds").arg(request.timeout));
    }

    bool start_hop(const QString& url);
    bool drive(const std::function<bool()>& satisfied);
    void collect_messages();
    bool fail_from_result();
    void drop_easy();
    void teardown();

    // curl calls these through C code, which an exception must not cross, so the two that can
    // throw catch everything and return 0 to end the transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept;
    static int on_request_ready(void* self, char*, char*, int, int) noexcept;
};

size_t HttpStream::Impl::on_header(char* data, size_t size, size_t count, void* self) noexcept {
    auto* d = static_cast<Impl*>(self);
    const size_t n = size * count;
    try {
        d->wait_from = Clock::now();
        HeaderLine line = read_header_line(QByteArrayView(data, qsizetype(n)));
        switch (line.kind) {
        case HeaderLine::Kind::Status:
            // A new status line begins a new header block, for example the 200 after a 100, so the
            // fields of the block before it must not linger.
            d->response_headers.clear();
            d->chunked = false;
            return n;
        case HeaderLine::Kind::Field:
            // This has to look at the line before the next statement moves its name and value
            // away.
            d->chunked = d->chunked || names_chunked(line);
            d->response_headers.append({std::move(line.name), std::move(line.value)});
            return n;
        case HeaderLine::Kind::Other:
            return n;
        case HeaderLine::Kind::End:
            break;
        }
        // The empty line ends a header block; informational (1xx) blocks are skipped.
        long code = 0;
        curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200)
            return n;
        d->status = code;
        d->headers_done = true;
        if (code >= 200 && code < 300) {
            d->phase = HttpPhase::Body;
            return n;
        }
        // Redirects and error statuses: their bodies are never read.
        d->stopped_by_us = true;
        // Taking fewer bytes than offered makes curl end the transfer with CURLE_WRITE_ERROR.
        // open() never looks at that result, because headers_done is already set and it goes by
        // the status.
        return 0;
    } catch (...) {
        return 0;
    }
}

size_t HttpStream::Impl::on_body(char* data, size_t size, size_t count, void* self) noexcept {
    auto* d = static_cast<Impl*>(self);
    const size_t n = size * count;
    try {
        if (!d->headers_done || d->status < 200 || d->status >= 300) {
            d->stopped_by_us = true;
            return 0;
        }
        // The test comes before the append, so the buffer can pass the limit by one delivery from
        // curl but not by more.
        if (d->buffered() >= d->buffer_limit()) {
            d->paused = true; // libcurl keeps these bytes and hands them over again on resume
            return CURL_WRITEFUNC_PAUSE;
        }
        d->wait_from = Clock::now();
        qint64 take = qint64(n);
        const qint64 cap = d->request.max_body_bytes;
        if (cap >= 0) {
            if (d->body_received >= cap) {
                d->cap_reached = true;
                d->stopped_by_us = true;
                return 0;
            }
            // With a cap of 1000 and 900 bytes received, a delivery of 300 is cut to 100. The full
            // 300 is still reported as taken, so curl carries on, and the next delivery ends the
            // transfer above. A negative cap means no limit.
            take = std::min(take, cap - d->body_received);
        }
        // Drop what the reads took once it is at least as much as what is left, so the buffer
        // stays near the bytes held rather than growing with the whole body.
        if (d->buffer_pos > 0 && d->buffer_pos >= d->buffered()) {
            // With 300 bytes held and 150 handed out, the other 150 move to the front; with 100
            // handed out nothing moves yet. Each byte moved is thus matched by one already read.
            d->buffer.remove(0, d->buffer_pos);
            d->buffer_pos = 0;
        }
        d->buffer.append(data, qsizetype(take));
        d->body_received += take;
        if (cap >= 0 && d->body_received >= cap)
            d->cap_reached = true;
        return n;
    } catch (...) {
        return 0;
    }
}

// curl calls this once the connection stands and before it sends the request. From here the
// time-out counts from the last sign of life instead of from the start of the hop.
int HttpStream::Impl::on_request_ready(void* self, char*, char*, int, int) noexcept {
    auto* d = static_cast<Impl*>(self);
    d->phase = HttpPhase::Waiting;
    d->wait_from = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Resets what belongs to a single hop and sets up its transfer. The deadline, open_start and the
// redirect guard carry over, so a chain of redirects shares one time allowance.
bool HttpStream::Impl::start_hop(const QString& url) {
    drop_easy();
    hop_url = url;
    phase = HttpPhase::Connecting;
    headers_done = false;
    stopped_by_us = false;
    status = 0;
    response_headers.clear();
    chunked = false;
    buffer.clear();
    buffer_pos = 0;
    body_received = 0;
    cap_reached = false;
    paused = false;
    transfer_done = false;
    result = CURLE_OK;
    os_errno = 0;
    errbuf[0] = '\0';
    hop_start = Clock::now();
    wait_from = hop_start;

    const QString refusal = refusal_of(url);
    if (!refusal.isEmpty())
        return fail(HttpFailure::Refused, refusal);
    // curl would read "http:/host/x" and "http:///host/x" as addresses of that host, and look
    // up the first path segment of "http:///x".
    const QString scheme = url_scheme(url);
    if ((scheme == u"http" || scheme == u"https") && !has_host(url))
        return fail(HttpFailure::Refused, http_missing_host_text());
    const QByteArray ascii = url.toLatin1();
    {
        CURLU* parsed = curl_url();
        // The flag lets curl's parser accept schemes it does not support, so that such an address
        // reaches the message naming its scheme. An address without a scheme still fails in the
        // parser, as no default is given.
        const CURLUcode rc =
            curl_url_set(parsed, CURLUPART_URL, ascii.constData(), CURLU_NON_SUPPORT_SCHEME);
        char* scheme = nullptr;
        if (rc == CURLUE_OK)
            curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        const QByteArray scheme_text = scheme ? QByteArray(scheme).toLower() : QByteArray();
        curl_free(scheme);
        curl_url_cleanup(parsed);
        if (rc != CURLUE_OK)
            return fail(HttpFailure::Refused, QString::fromUtf8(curl_url_strerror(rc)));
        if (scheme_text != "http" && scheme_text != "https")
            return fail(
                HttpFailure::Connect,
                QStringLiteral("不支持的地址协议：%1").arg(QString::fromLatin1(scheme_text)));
    }

    easy = curl_easy_init();
    if (!easy)
        return fail(HttpFailure::Connect, QStringLiteral("curl_easy_init failed"));
    // At least 1 ms, because curl reads 0 as its own default connect time-out of several minutes.
    const qint64 connect_ms = std::max<qint64>(1, timeout().count());
    curl_easy_setopt(easy, CURLOPT_URL, ascii.constData());
    // Keeps curl from using signals for its time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // open() follows redirects itself, so that each target passes the redirect guard and the
    // checks at the top of this method.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The body is delivered as it was sent, still compressed if the server compressed it, so the
    // byte counts and the cap refer to bytes on the wire.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host of the address; a mismatch fails the
    // hop while it is still connecting.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    // Without this a proxy's own "200" reply to CONNECT would reach on_header() and be taken for
    // the server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connect_ms));
    // curl keeps the pointer and does not copy the list. All hops share it, and teardown() frees
    // it only after the easy handle is gone.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::on_request_ready);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return fail(HttpFailure::Connect, QStringLiteral("curl_multi_add_handle failed"));
    return true;
}

void HttpStream::Impl::collect_messages() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            transfer_done = true;
            result = msg->data.result;
            // Fetched now because fail() destroys the easy handle, and the error text is built
            // after that point may already be near.
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
        }
    }
}

// Runs the transfer until `satisfied` holds or the transfer has ended. False on a time-out or a
// cancel (error set); the caller examines a finished transfer itself.
bool HttpStream::Impl::drive(const std::function<bool()>& satisfied) {
    while (true) {
        // Tested before anything else, so a cancel wins even over a read that the buffer could
        // already satisfy.
        if (cancelled())
            return fail(HttpFailure::Cancelled, QStringLiteral("请求已取消"));
        if (satisfied() || transfer_done)
            return true;
        int running = 0;
        curl_multi_perform(multi, &running);
        collect_messages();
        if (satisfied() || transfer_done)
            return true;

        const Clock::time_point now = Clock::now();
        // With a time-out of 10 seconds a hop may spend 10.5 connecting, which lets curl report
        // its own time-out first. After that each wait may last 10 seconds from the last data, or
        // from the start of the read.
        Clock::time_point limit = phase == HttpPhase::Connecting
                                      ? hop_start + timeout() + CONNECT_BACKSTOP
                                      : wait_from + timeout();
        bool by_deadline = false;
        if (request.deadline && *request.deadline < limit) {
            limit = *request.deadline;
            by_deadline = true;
        }
        // Checked after curl_multi_perform(), so data that arrived just in time still counts.
        if (now >= limit)
            return fail_timeout(by_deadline);
        long curl_ms = -1;
        curl_multi_timeout(multi, &curl_ms);
        // Rounded up, since rounding down would give waits of 0 ms in the last fraction of a
        // millisecond and spin the loop. If 5 seconds remain and curl asks for 200 ms, the wait is
        // 200 ms.
        qint64 wait_ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
        wait_ms = std::min<qint64>(wait_ms, MAX_POLL_MS);
        if (curl_ms >= 0)
            wait_ms = std::min<qint64>(wait_ms, curl_ms);
        if (read_until != Clock::time_point::max())
            wait_ms = std::min<qint64>(
                wait_ms, std::chrono::ceil<std::chrono::milliseconds>(read_until - now).count());
        if (wait_ms > 0)
            curl_multi_poll(multi, nullptr, 0, int(wait_ms), nullptr);
    }
}

// Turns a transfer that ended with a curl error into the failure kinds.
bool HttpStream::Impl::fail_from_result() {
    QString text = QString::fromUtf8(errbuf);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(result));
    // A failure of the system's own (a refused or reset connection) is told in its words.
    if (os_errno != 0 && (result == CURLE_COULDNT_CONNECT || result == CURLE_RECV_ERROR ||
                          result == CURLE_SEND_ERROR))
        text = system_error_text(int(os_errno));
    // These results are classed the same way before and after connecting, or look at the phase
    // themselves. Everything else that fails while connecting is a Connect failure.
    switch (result) {
    case CURLE_URL_MALFORMAT:
        return fail(HttpFailure::Refused, text);
    case CURLE_OPERATION_TIMEDOUT:
        error.timed_out = true;
        return fail(phase == HttpPhase::Connecting ? HttpFailure::Connect : HttpFailure::Timeout,
                    text);
    case CURLE_SEND_ERROR:
        return fail(HttpFailure::Connect, text);
    default:
        break;
    }
    if (phase == HttpPhase::Connecting)
        return fail(HttpFailure::Connect, text);
    switch (result) {
    case CURLE_GOT_NOTHING:
        return fail(HttpFailure::Network, text);
    case CURLE_RECV_ERROR:
        // A reset connection carries a system error and counts as Network. A chunked body that
        // breaks without one has faulty framing and counts as Malformed.
        return fail(os_errno != 0 || !chunked ? HttpFailure::Network : HttpFailure::Malformed,
                    text);
    case CURLE_PARTIAL_FILE:
        return fail(HttpFailure::Malformed, text);
    default:
        return fail(HttpFailure::Malformed, text);
    }
}

// curl wants the easy handle taken out of the multi handle before it is cleaned up. The null check
// lets this run repeatedly.
void HttpStream::Impl::drop_easy() {
    if (easy) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
}

// The order matters: the easy handle goes first, then the multi handle leaves the wake-up list
// before it is destroyed, and the header list is freed once no transfer refers to it.
void HttpStream::Impl::teardown() {
    drop_easy();
    if (multi) {
        waiters().remove(multi);
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    curl_slist_free_all(header_list);
    header_list = nullptr;
}

HttpStream::HttpStream(HttpRequest request)
    : d_(std::make_unique<Impl>(std::move(request))) {
    http_global_init();
}

HttpStream::~HttpStream() = default;

// A stream is opened once; another call returns false and leaves the error as it was.
bool HttpStream::open() {
    Impl& d = *d_;
    if (d.opened || d.closed || d.error)
        return false;
    if (d.cancelled())
        return d.fail(HttpFailure::Cancelled, QStringLiteral("请求已取消"));
    QList<std::pair<QByteArray, QByteArray>> headers{{"User-Agent", http_user_agent()}};
    headers.append(d.request.headers);
    for (const auto& [name, value] : headers) {
        if (!header_usable(name, value))
            return d.fail(HttpFailure::Refused,
                          QStringLiteral("请求头无效：%1").arg(QString::fromLatin1(name)));
        d.header_list = curl_slist_append(d.header_list, (name + ": " + value).constData());
    }
    d.open_start = Clock::now();
    d.multi = curl_multi_init();
    if (!d.multi)
        return d.fail(HttpFailure::Connect, QStringLiteral("curl_multi_init failed"));
    // A cancel that falls between the check above and this registration wakes nobody, but drive()
    // tests the flag before its first wait.
    waiters().add(d.multi, d.request.cancel.get());

    QString url = d.request.url;
    while (true) {
        if (!d.start_hop(url))
            return false;
        if (!d.drive([&d] { return d.headers_done; }))
            return false;
        // drive() also returns true when the transfer ended early, so missing headers here mean
        // that curl reported an error.
        if (!d.headers_done)
            return d.fail_from_result();
        if (d.status >= 200 && d.status < 300) {
            d.opened = true;
            return true;
        }
        QString target;
        // Other statuses leave the target empty and end as a Status failure, as does a redirect
        // without a Location or one for which the guard returns nothing. The loop has no hop count
        // of its own.
        if (d.status == 301 || d.status == 302 || d.status == 303 || d.status == 307) {
            QByteArray location;
            for (const auto& [name, value] : d.response_headers) {
                if (name.compare("Location", Qt::CaseInsensitive) == 0) {
                    location = value;
                    break;
                }
            }
            if (!location.isEmpty())
                target = d.redirects.follow(d.hop_url, location);
        }
        if (target.isEmpty())
            return d.fail(HttpFailure::Status, QStringLiteral("HTTP %1").arg(d.status));
        qCDebug(lc_http) << "redirect" << d.status << "to" << target;
        url = target;
    }
}

// Stays 0 until the current hop has delivered its final header block, and keeps its value after a
// failure.
int HttpStream::status() const {
    return int(d_->status);
}

QString HttpStream::final_url() const {
    return d_->hop_url;
}

QString HttpStream::header(QByteArrayView name) const {
    for (const auto& [n, v] : d_->response_headers) {
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(v);
    }
    return {};
}

bool HttpStream::read(qint64 max_bytes, QByteArray& out) {
    return read(max_bytes, out, Clock::time_point::max());
}

// Waits for max_bytes, the body cap, the point `until` or the end of the transfer. When a time-out
// or cancel interrupts the wait, out still receives what was buffered although the result is
// false.
bool HttpStream::read(qint64 max_bytes, QByteArray& out, Clock::time_point until) {
    Impl& d = *d_;
    out.clear();
    if (d.error)
        return false;
    if (!d.opened || d.closed)
        return d.fail(HttpFailure::Cancelled, QStringLiteral("请求未打开或已关闭"));
    max_bytes = std::max<qint64>(0, max_bytes);
    // The time the caller spent between two reads does not count as silence from the server.
    d.wait_from = Clock::now();
    d.read_want = max_bytes;
    if (d.paused && d.easy && d.buffered() < d.buffer_limit()) {
        // Cleared before resuming, because curl may call on_body() from inside curl_easy_pause()
        // and pause again; clearing it afterwards would lose that pause and receiving would never
        // resume.
        d.paused = false;
        curl_easy_pause(d.easy, CURLPAUSE_CONT); // may hand over the kept bytes at once
    }
    d.read_until = until;
    const bool waited = d.drive([&d, max_bytes, until] {
        return d.buffered() >= max_bytes || d.cap_reached ||
               (until != Clock::time_point::max() && Clock::now() >= until);
    });
    d.read_until = Clock::time_point::max();
    const qint64 take = std::min<qint64>(max_bytes, d.buffered());
    out = d.buffer.mid(d.buffer_pos, take);
    d.buffer_pos += take;
    d.body_handed += take;
    if (!waited)
        return false;
    // Success may mean fewer bytes than asked for: if `until` passes with 40 KiB of a wanted 1
    // MiB, those 40 KiB are returned and the transfer goes on with the next read.
    if (take == max_bytes || d.cap_reached || !d.transfer_done)
        return true;
    // The transfer has ended and the buffer is empty now.
    const bool normal_end = d.result == CURLE_OK ||
                            (d.result == CURLE_WRITE_ERROR && d.stopped_by_us) ||
                            (d.result == CURLE_PARTIAL_FILE && !d.chunked);
    // A write error is normal only if on_body() stopped the transfer at the cap. A body shorter
    // than its announced length also passes as ended, unless it was chunked.
    if (normal_end)
        return true;
    return d.fail_from_result();
}

// Bytes still in the buffer keep this false after the transfer has ended, so a reading loop
// collects them first.
bool HttpStream::at_end() const {
    const Impl& d = *d_;
    if (d.buffered() > 0)
        return false;
    return d.cap_reached || d.transfer_done || d.error || d.closed;
}

qint64 HttpStream::body_bytes_read() const {
    return d_->body_handed;
}

// Later reads fail even if bytes are left in the buffer. teardown() nulls what it frees, so the
// destructor can run it again.
void HttpStream::close() {
    d_->closed = true;
    d_->teardown();
}

const HttpError& HttpStream::error() const {
    return d_->error;
}

bool http_get(const HttpRequest& request, HttpResponse& response, HttpError& error) {
    HttpRequest bounded = request;
    // A deadline is derived only when the caller set none and the body is capped. An uncapped
    // request without one is bounded by the time-out of each single wait.
    if (!bounded.deadline && bounded.max_body_bytes >= 0)
        bounded.deadline = Clock::now() + fetch_budget(bounded.max_body_bytes, bounded.timeout);
    HttpStream stream(std::move(bounded));
    response = HttpResponse{};
    error = HttpError{};
    const bool ok = stream.open();
    // Filled in before the result is examined, so a failed request still tells its status and
    // final address.
    response.status = stream.status();
    response.final_url = stream.final_url();
    response.content_type = stream.content_type();
    if (!ok) {
        error = stream.error();
        return false;
    }
    QByteArray chunk;
    while (!stream.at_end()) {
        if (!stream.read(GET_CHUNK, chunk)) {
            error = stream.error();
            // No partial body is handed out with a failure.
            response.body.clear();
            return false;
        }
        response.body += chunk;
    }
    return true;
}

} // namespace qorvel
