// The timed HTTP sample of one address, the wording of failed fetches, and the verdict of an
// http(s) stream.

#include "core/probe/probe_detail.h"

#include <chrono>

namespace qorvel::probe_detail {

namespace {

using Clock = std::chrono::steady_clock;

// Statuses that earn a second request without the Range header. probe_http consults them only for
// the ranged attempt, so a 403 on the plain request is final.
constexpr int RETRY_CODES[] = {400, 403, 405, 416, 501};
// 403 stands in both lists, while 404 counts as stale but earns no second request.
constexpr int STALE_CODES[] = {403, 404, 410};

// Picks the kinds that throw_http_error wraps in FetchError, the one exception type probe_http
// turns into a verdict itself.
bool is_fetch_failure(HttpFailure kind) {
    return kind == HttpFailure::Connect || kind == HttpFailure::Timeout ||
           kind == HttpFailure::Status || kind == HttpFailure::Network;
}

// The percent sign is among the kept characters, so an escape already in the address is not
// escaped twice.
bool kept_in_url(uchar c) {
    static const QByteArray safe = QByteArrayLiteral(":/?#[]@!$&'()*+,;=%~_.-");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           safe.contains(char(c));
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

template <std::size_t N>
bool one_of(int value, const int (&set)[N]) {
    for (int v : set)
        if (v == value)
            return true;
    return false;
}

} // namespace

// The base class is initialised first, so the message is read before the error is moved from.
FetchError::FetchError(HttpError error)
    : std::runtime_error(error.message.toStdString())
    , _error(std::move(error)) {}

// Never returns: a kind that matches none of the tests ends as InvalidUrl. sample_url relies on
// this after a failed open or read.
void throw_http_error(const HttpError& error) {
    if (is_fetch_failure(error.kind))
        throw FetchError(error);
    if (error.kind == HttpFailure::Malformed)
        throw MalformedResponse(error.message.toStdString());
    if (error.kind == HttpFailure::Cancelled)
        throw ProbeCancelled(error.message.toStdString());
    throw InvalidUrl(error.message.toStdString());
}

// Percent-encodes the UTF-8 bytes of an address that holds non-ASCII characters; a purely ASCII
// one comes back unchanged. For example, é is the bytes C3 A9 and becomes %C3%A9.
QString encode_url(const QString& url) {
    bool ascii = true;
    for (QChar c : url)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return url;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : url.toUtf8()) {
        // Plain char may be signed; without the cast, a byte above 0x7F could give a negative
        // index into hex.
        const auto c = uchar(byte);
        if (kept_in_url(c)) {
            out += QChar(c);
        } else {
            out += QChar('%');
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 15]);
        }
    }
    return out;
}

// Measures the body until SAMPLE_BYTES are in, the window closes, a wait times out or a read
// brings nothing. Other failures throw, and so does a time-out while opening.
Sample sample_url(const QString& url, double timeout, bool use_range,
                  const std::shared_ptr<const HttpCancel>& cancel) {
    HttpHeaders headers = {{"Accept", "*/*"}, {"Connection", "close"}};
    // Both ends of a byte range are inclusive, hence the minus one.
    if (use_range)
        headers.append({"Range", "bytes=0-" + QByteArray::number(SAMPLE_BYTES - 1)});

    // Taken before the connection is opened, so a slow open uses up part of the sampling window,
    // though not of the time the rate is divided by.
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point window_end = t0 + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(SAMPLE_SECONDS));
    // The hard cap: a server that trickles a byte now and then keeps every single wait short,
    // so the reads alone would never end.
    const auto cap = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(SAMPLE_SECONDS + 2 * timeout));

    HttpStream stream(HttpRequest{.url = encode_url(url),
                                  .headers = headers,
                                  .timeout = timeout,
                                  .max_body_bytes = SAMPLE_BYTES,
                                  .cancel = cancel,
                                  .deadline = t0 + cap});
    if (!stream.open())
        throw_http_error(stream.error());

    Sample sample;
    sample.final_url = stream.final_url();
    if (sample.final_url.isEmpty())
        sample.final_url = url;

    qint64 total = 0;
    std::optional<Clock::time_point> start;
    QByteArray chunk;
    // Counts every byte towards the rate but keeps only the first SNIFF_BYTES, which is_playlist
    // looks at later.
    auto take = [&](const QByteArray& bytes) {
        total += bytes.size();
        if (sample.head.size() < SNIFF_BYTES)
            sample.head += bytes.left(SNIFF_BYTES - sample.head.size());
    };
    while (total < SAMPLE_BYTES && Clock::now() < window_end) {
        // The first read asks for a single byte, so that the rate clock starts when the body
        // starts, not after a whole chunk has arrived. Once the body flows, a read ends at the
        // window's edge with what has come by then, so a slow stream's sample ends there too.
        const bool ok = start ? stream.read(CHUNK, chunk, window_end) : stream.read(1, chunk);
        // A time-out ends the sample with what has come so far; any other error discards it and
        // throws.
        if (!ok) {
            const HttpError error = stream.error();
            if (error.kind == HttpFailure::Timeout) {
                take(chunk); // what arrived before the wait ran out still counts
                if (!start && !chunk.isEmpty())
                    start = Clock::now();
                break;
            }
            stream.close();
            throw_http_error(error);
        }
        // A successful read without bytes ends the sample; going on would only repeat empty reads
        // until the window closes.
        if (chunk.isEmpty())
            break;
        if (!start)
            start = Clock::now();
        take(chunk);
    }
    stream.close();
    // The floor keeps the division finite when the body arrives at once. 512000 bytes in 2 s give
    // 250 KiB/s; a single byte in no measurable time gives about 0.98, still above zero.
    const double elapsed = std::max(0.001, seconds_since(start.value_or(t0)));
    sample.rate = double(total) / elapsed / 1024.0;
    return sample;
}

// A connect failure that timed out reads the same as a plain time-out; kinds without a case of
// their own share the general wording with the error's message.
QString brief(const HttpError& error) {
    switch (error.kind) {
    case HttpFailure::Status:
        return QStringLiteral("HTTP ") + QString::number(error.status);
    case HttpFailure::Connect:
        return error.timed_out ? QStringLiteral("连接超时")
                               : QStringLiteral("连接失败：") + error.message;
    case HttpFailure::Timeout:
        return QStringLiteral("连接超时");
    default:
        return QStringLiteral("连接失败：") + error.message;
    }
}

bool is_stale(const HttpError& error) {
    return error.kind == HttpFailure::Status && one_of(error.status, STALE_CODES);
}

// Tries a ranged request, then at most one plain request. Exceptions other than FetchError pass
// through to the caller; in the pool, worker_loop turns them into verdicts.
Verdict probe_http(const QString& url, double timeout, double slow_kbps,
                   const std::shared_ptr<const HttpCancel>& cancel) {
    Sample sample{{}, 0.0, url};
    bool got_data = false;
    for (const bool use_range : {true, false}) {
        try {
            sample = sample_url(url, timeout, use_range, cancel);
        } catch (const FetchError& failure) {
            const HttpError& e = failure.error();
            if (e.kind == HttpFailure::Status) {
                // A 416 to the ranged request leads to the plain one; a 416 to that one gives DEAD
                // with "HTTP 416".
                if (use_range && one_of(e.status, RETRY_CODES))
                    continue;
                return {ProbeKind::DEAD, 0.0, QStringLiteral("HTTP ") + QString::number(e.status)};
            }
            if (e.kind == HttpFailure::Timeout)
                return {ProbeKind::DEAD, 0.0, timeout_reason(timeout)};
            return {ProbeKind::DEAD, 0.0, brief(e)};
        }
        // An empty answer to the ranged request also leads to the plain one. If both are empty,
        // the loop ends with got_data still false.
        if (!sample.head.isEmpty() || sample.rate > 0) {
            got_data = true;
            break;
        }
    }
    if (!got_data)
        return {ProbeKind::DEAD, 0.0, QStringLiteral("连接成功但没有数据")};

    double rate = sample.rate;
    // For a playlist, the rate measured so far is that of the playlist's own text, so
    // probe_playlist's rate replaces it. It gets the final address, the one reached after
    // redirects.
    if (is_playlist(sample.final_url, sample.head)) {
        const auto [playlist_rate, reason] =
            probe_playlist(sample.final_url, sample.head, timeout, cancel);
        if (!reason.isEmpty())
            return {ProbeKind::DEAD, 0.0, reason};
        rate = playlist_rate;
    }
    // The comparison is strict: with a limit of 400, a stream at exactly 400 KiB/s is OK.
    return {rate < slow_kbps ? ProbeKind::SLOW : ProbeKind::OK, rate, {}};
}

} // namespace qorvel::probe_detail
