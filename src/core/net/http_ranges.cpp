/*
 * Sends one small ranged GET and judges by the status first, then by signs of a playlist; the body
 * is never read, as the stream closes on return.
 */
#include "core/net/http_ranges.h"

#include <QUrl>

namespace qorvel {

RangeSupport http_range_support(const QString& url, double timeout,
                                std::shared_ptr<const HttpCancel> cancel) {
    HttpStream stream({.url = url,
                       .headers = {{"Range", "bytes=1-1"}},
                       .timeout = timeout,
                       .max_body_bytes = 1,
                       .cancel = std::move(cancel)});
    // Statuses outside 200-299 fail here too, so a 416 gives Unknown.
    if (!stream.open())
        return RangeSupport::Unknown;
    if (stream.status() == 206)
        return RangeSupport::Served;
    if (stream.status() != 200)
        return RangeSupport::Unknown;
    // Taking the path alone drops the query: "/a.M3U8?k=1" still matches after lower-casing.
    const QString path = QUrl(url).path().toLower();
    if (stream.content_type().contains(QLatin1String("mpegurl"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".m3u")))
        return RangeSupport::Served;
    return RangeSupport::NotServed;
}

} // namespace qorvel
