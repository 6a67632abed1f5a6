#pragma once
// The pieces behind classify(), open for tests: error wording, address parts, the HLS follow-up
// and the probes by scheme. Not for use outside the prober.

#include "core/net/http_client.h"
#include "core/probe/probe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qorvel::probe_detail {

inline constexpr qint64 SNIFF_BYTES = 65536; // head of a sample kept for playlist recognition
inline constexpr qint64 CHUNK = 65536;       // one read while sampling
inline constexpr int SEGMENT_TRIES = 3;
inline constexpr int VARIANT_TRIES = 2;
inline constexpr QStringView VARIANT_TAG = u"#EXT-X-STREAM-INF";

// The name of an error's kind (its type without namespaces, e.g. "invalid_argument").
QString error_kind(const std::exception& error);
// DEAD with "检测异常：" + kind + ": " + message: the verdict of an unexpected error.
Verdict verdict_of_error(const std::exception_ptr& error);

// The host of an address (lower-cased, without IPv6 brackets and user information) and the port
// written in it. An address that cannot be split throws InvalidUrl; a port that is not a number
// from 0 to 65535 throws std::invalid_argument.
QString host_of(const QString& url);
std::optional<int> port_of(const QString& url);

// classify() without its catch-all.
Verdict classify_target(const QString& url, double timeout, double slow_kbps,
                        const CancelPtr& cancel);

// udp/rtp/igmp, or a host whose first label is a number from 224 to 239.
bool is_multicast(const QString& url);

// A bare TCP connect (host name resolved, its addresses tried in turn), bounded as a whole by
// `timeout`: OK with rate 0.0, or DEAD with the reason.
Verdict probe_tcp(const QString& url, double timeout, int default_port,
                  const std::shared_ptr<const HttpCancel>& cancel = nullptr);

// "超时（超过 N 秒）" with N the time-out without decimals, halves to even.
QString timeout_reason(double timeout);

// --- HTTP sampling -------------------------------------------------------------------------
// A failed fetch: the client's failure of a kind that counts as an ordinary failed fetch
// (Connect, Timeout, Status, Network).
class FetchError : public std::runtime_error {
public:
    explicit FetchError(HttpError error);
    const HttpError& error() const { return _error; }

private:
    HttpError _error;
};
// Failures that are no failed fetch pass out of the sampling as these; classify() words them.
class InvalidUrl : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class MalformedResponse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ProbeCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws the right one of the errors above for a failure of the client.
[[noreturn]] void throw_http_error(const HttpError& error);

// The address with each UTF-8 byte of a non-ASCII text percent-encoded, except letters, digits,
// "_.-~" and ":/?#[]@!$&'()*+,;=%~"; an all-ASCII address is returned unchanged.
QString encode_url(const QString& url);

struct Sample {
    QByteArray head;   // the first SNIFF_BYTES of the body
    double rate = 0.0; // KiB/s from the first body byte to the close
    QString final_url; // after redirects
};
// One timed GET: at most SAMPLE_BYTES, read until SAMPLE_SECONDS after the start (or until the
// first body byte, when that comes later), never longer than SAMPLE_SECONDS + 2 x timeout in
// all. An idle time-out or the cap while reading the body ends the sample with what arrived;
// other failures throw.
Sample sample_url(const QString& url, double timeout, bool use_range = true,
                  const std::shared_ptr<const HttpCancel>& cancel = nullptr);

// The short reason of a failed fetch.
QString brief(const HttpError& error);
// A status failure of 403, 404 or 410.
bool is_stale(const HttpError& error);

// http(s) probe: ranged sample, one retry without the range, HLS follow-up, speed verdict.
Verdict probe_http(const QString& url, double timeout, double slow_kbps,
                   const std::shared_ptr<const HttpCancel>& cancel = nullptr);

// --- HLS follow-up -------------------------------------------------------------------------
// Whether a sample (final address and head) is an HLS playlist: a path ending in ".m3u8" (any
// case), or a head that starts with "#EXTM3U" after leading ASCII white space.
bool is_playlist(const QString& url, const QByteArray& head);
// `ref` resolved against `base` (RFC 3986, section 5).
QString resolve_reference(const QString& base, const QString& ref);
// The address lines of a playlist text, trimmed, made absolute against `base`, in order.
QStringList uri_list(const QString& text, const QString& base);
// The playlist head as text: UTF-8 with invalid sequences dropped.
QString decode_playlist(const QByteArray& head);

// (rate, reason): an empty reason when a segment was sampled.
using FollowUp = std::pair<double, QString>;
FollowUp probe_segments(const QString& text, const QString& base, double timeout,
                        const std::shared_ptr<const HttpCancel>& cancel = nullptr);
FollowUp probe_playlist(const QString& url, const QByteArray& head, double timeout,
                        const std::shared_ptr<const HttpCancel>& cancel = nullptr);

} // namespace qorvel::probe_detail
