#pragma once
// The pieces behind classify(), open for tests: error wording, address parts, the HLS follow-up
// and the probes by scheme. Not for use outside the prober.

#include "core/probe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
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

// Host and port of an address's authority: the host lower-cased, without IPv6 brackets and
// user information; the port when one is written. A port that is not a number from 0 to 65535
// throws std::invalid_argument.
struct HostPort {
    QString host;
    std::optional<int> port;
};
HostPort host_and_port(const QString& url);

// udp/rtp/igmp, or a host whose first label is a number from 224 to 239.
bool is_multicast(const QString& url);

// A bare TCP connect (host name resolved, its addresses tried in turn), bounded as a whole by
// `timeout`: OK with rate 0.0, or DEAD with the reason.
Verdict probe_tcp(const QString& url, double timeout, int default_port,
                  const CancelFlag* cancel = nullptr);

// "超时（超过 N 秒）" with N the time-out without decimals, halves to even.
QString timeout_reason(double timeout);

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

} // namespace qorvel::probe_detail
