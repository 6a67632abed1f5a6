// The verdict of one stream address by its scheme.

#include "core/probe/probe.h"
#include "core/probe/probe_detail.h"
#include "core/sources/net_scan.h"
#include "core/text_rules.h"
#include "core/url_split.h"

#include <stdexcept>

namespace qorvel {

namespace probe_detail {

namespace {

// Chooses how one address is probed: multicast is skipped, http goes to the timed sample, the
// schemes in the table below get a TCP connect, and whatever is left is skipped. The address
// helpers throw on malformed input and classify_target lets those exceptions pass; classify turns
// them into a DEAD verdict, so a caller gets a value either way.
struct TcpScheme {
    QStringView scheme;
    int port;
};
constexpr TcpScheme TCP_SCHEMES[] = {
    {u"rtsp", 554}, {u"rtmp", 1935}, {u"rtmps", 443}, {u"mms", 1755}, {u"mmsh", 1755}};
constexpr QStringView MULTICAST_SCHEMES[] = {u"udp", u"rtp", u"igmp"};

UrlParts split_or_throw(const QString& url) {
    QString why;
    auto parts = split_url(url, &why);
    if (!parts)
        throw InvalidUrl(why.toStdString());
    return *parts;
}

// The host and port text of an authority, without user information.
std::pair<QString, QString> host_and_port_text(const QString& authority) {
    // The last "@" ends the user information, so "user:p@ss@host:80" leaves "host:80". Without
    // one, lastIndexOf gives -1 and the whole authority is kept.
    const QString hostport = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (hostport.startsWith(u'[')) {
        // An IPv6 literal has colons of its own, so the port is looked for only after the bracket:
        // "[::1]:8080" gives "::1" and "8080".
        const qsizetype close = hostport.indexOf(u']');
        const QString rest = hostport.mid(close + 1);
        return {hostport.mid(1, close - 1), rest.startsWith(u':') ? rest.mid(1) : QString()};
    }
    const qsizetype colon = hostport.indexOf(u':');
    if (colon < 0)
        return {hostport, {}};
    return {hostport.left(colon), hostport.mid(colon + 1)};
}

} // namespace

QString host_of(const QString& url) {
    return host_and_port_text(split_or_throw(url).authority).first.toLower();
}

std::optional<int> port_of(const QString& url) {
    const QString text = host_and_port_text(split_or_throw(url).authority).second;
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would take a sign or surrounding white space, so "+80" has to be turned
    // down here. This also rules out negative values, leaving only the upper bound to test below.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            throw std::invalid_argument("Port could not be cast to integer value as " +
                                        text.toStdString());
    bool ok = false;
    const qlonglong port = text.toLongLong(&ok);
    if (!ok || port > 65535)
        throw std::invalid_argument("Port out of range 0-65535");
    return int(port);
}

bool is_multicast(const QString& url) {
    const QString scheme = url_scheme(url);
    for (QStringView s : MULTICAST_SCHEMES)
        if (scheme == s)
            return true;
    // Reached only when the scheme has not settled the matter, so a udp address returns before
    // host_of could throw.
    QString host = host_of(url);
    host.truncate(host.indexOf(u'%') < 0 ? host.size() : host.indexOf(u'%'));
    if (host.isEmpty())
        return false;
    const QString first = host.left(host.indexOf(u'.') < 0 ? host.size() : host.indexOf(u'.'));
    bool ok = !first.isEmpty();
    for (QChar c : first)
        ok = ok && c >= u'0' && c <= u'9';
    if (!ok)
        return false;
    // Labels of more than six digits become 0, which is outside the range.
    const qlonglong n = first.size() > 6 ? 0 : first.toLongLong();
    return n >= 224 && n <= 239;
}

Verdict classify_target(const QString& url, double timeout, double slow_kbps,
                        const CancelPtr& cancel) {
    const QString target = text::strip(url);
    if (target.isEmpty())
        return {ProbeKind::DEAD, 0.0, QStringLiteral("地址为空")};
    if (is_multicast(target))
        return {ProbeKind::SKIP, 0.0, QStringLiteral("组播地址不检测")};
    if (is_http_url(target)) {
        // "http:/host/x" and "http:///x" name no host at all, like a TCP address without one.
        if (host_of(target).isEmpty())
            return {ProbeKind::DEAD, 0.0, QStringLiteral("地址缺少主机名")};
        return probe_http(target, timeout, slow_kbps, cancel);
    }
    const QString scheme = url_scheme(target);
    for (const TcpScheme& tcp : TCP_SCHEMES)
        if (scheme == tcp.scheme)
            return probe_tcp(target, timeout, tcp.port, cancel);
    return {ProbeKind::SKIP, 0.0, QStringLiteral("协议不支持检测")};
}

} // namespace probe_detail

Verdict classify(const QString& url, double timeout, double slow_kbps, const CancelPtr& cancel) {
    try {
        return probe_detail::classify_target(url, timeout, slow_kbps, cancel);
    } catch (...) {
        // Has to be called inside the handler, where current_exception still refers to the
        // failure.
        return probe_detail::verdict_of_error(std::current_exception());
    }
}

const ProbeBackend& default_probe_backend() {
    static const ProbeBackend backend{
        [](const QString& url, double timeout, double slow_kbps, const CancelPtr& cancel) {
            return classify(url, timeout, slow_kbps, cancel);
        },
        [](std::function<void()> body) { return std::thread(std::move(body)); }};
    return backend;
}

} // namespace qorvel
