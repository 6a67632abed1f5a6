#include "core/net/http_redirects.h"

#include <curl/curl.h>

namespace qorvel {

QString RedirectGuard::resolve(const QString& from, const QByteArray& location) {
    // Control characters make a Location malformed; a NUL would also cut it short on its way
    // into curl, which reads C strings.
    for (const char c : location) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return {};
    }
    CURLU* url = curl_url();
    if (!url)
        return {};
    QString out;
    const QByteArray base = from.toUtf8();
    // Spaces and bytes outside ASCII in a Location are percent-encoded, as browsers do.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
    if (curl_url_set(url, CURLUPART_URL, base.constData(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.constData(), flags) == CURLUE_OK &&
        // A fragment is never sent, and curl leaves its blanks as they are.
        curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
            out = QString::fromUtf8(text);
        curl_free(text);
    }
    curl_url_cleanup(url);
    return out;
}

QString RedirectGuard::follow(const QString& from, const QByteArray& location) {
    const QString target = resolve(from, location);
    if (target.isEmpty())
        return {};
    const QString scheme = target.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (visited_.size() >= MAX_TARGETS || visited_.value(target) >= MAX_REPEATS)
        return {};
    ++visited_[target];
    return target;
}

} // namespace qorvel
