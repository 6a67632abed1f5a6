// The connect check of streaming servers (rtsp, rtmp, mms): a bare TCP connection, opened and
// closed at once. libcurl does the name look-up (on a resolver thread, so that the time-out
// bounds it) and tries the addresses in turn; nothing is sent.

#include "core/probe/probe_detail.h"

#include <curl/curl.h>

#include <memory>

namespace qorvel::probe_detail {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const HttpCancel*>(data);
    return (cancel && cancel->cancelled()) || http_aborted() ? 1 : 0;
}

} // namespace

Verdict probe_tcp(const QString& url, double timeout, int default_port, const CancelPtr& cancel) {
    const QString host = host_of(url);
    if (host.isEmpty())
        return {ProbeKind::DEAD, 0.0, QStringLiteral("地址缺少主机名")};
    const std::optional<int> written = port_of(url);
    const int port = written && *written != 0 ? *written : default_port;

    http_global_init();
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return {ProbeKind::DEAD, 0.0, QStringLiteral("连接失败：out of memory")};
    const QString target = QStringLiteral("http://") +
                           (host.contains(u':') ? u'[' + host + u']' : host) + QStringLiteral(":") +
                           QString::number(port) + QStringLiteral("/");
    const QByteArray target_bytes = target.toUtf8();
    const long ms = std::max(1L, long(timeout * 1000));
    char message[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, target_bytes.constData());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // a bare connect goes to the server itself
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms); // look-up and connect together
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<const void*>(cancel.get()));
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw ProbeCancelled("cancelled");
    if (code != CURLE_OK) {
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        // A refused connection is told in the system's words; a failed look-up or a time-out
        // in the client's.
        const QString text = code == CURLE_COULDNT_CONNECT && os_errno != 0
                                 ? system_error_text(int(os_errno))
                             : message[0] ? QString::fromUtf8(message)
                                          : QString::fromUtf8(curl_easy_strerror(code));
        return {ProbeKind::DEAD, 0.0, QStringLiteral("连接失败：") + text};
    }
    return {ProbeKind::OK, 0.0, {}};
}

} // namespace qorvel::probe_detail
