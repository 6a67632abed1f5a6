// The web folder listing of core/sources/net_scan: one GET of a directory index page, whose links
// are resolved against the page address and kept inside its folder.

#include "core/net/http_client.h"
#include "core/net/http_failure_text.h"
#include "core/sources/net_scan.h"
#include "core/text_codec.h"
#include "core/text_rules.h"
#include "core/url_split.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qorvel {

namespace {

// --- fetching -------------------------------------------------------------------------------

struct Page {
    QString text;
    QString address; // where the page came from: the last redirect's target, or the one asked
};

// The point at which a whole listing started now must end, and its length in seconds.
struct ListingBound {
    std::chrono::steady_clock::time_point deadline;
    double seconds;
};

ListingBound listing_bound(double timeout, std::chrono::milliseconds time_limit) {
    const std::chrono::milliseconds allowed =
        std::min(fetch_budget(MAX_PAGE_BYTES, timeout), time_limit);
    return {std::chrono::steady_clock::now() + allowed,
            std::chrono::duration<double>(allowed).count()};
}

Page fetch_html(const QString& url, double timeout, const ListingBound& bound,
                const std::shared_ptr<const HttpCancel>& cancel) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "text/html,*/*"}};
    request.timeout = timeout;
    request.max_body_bytes = MAX_PAGE_BYTES;
    request.deadline = bound.deadline;
    request.cancel = cancel;
    HttpResponse response;
    HttpError error;
    if (!http_get(request, response, error)) {
        // The listing's bound is named as it was set, not as the time left when the request
        // went out.
        if (error.deadline_reached)
            error.allowed_seconds = bound.seconds;
        if (const std::optional<QString> text = http_failure_text(error, timeout))
            throw HttpScanError(*text);
        throw std::runtime_error(error.message.toStdString());
    }
    const QString type = response.content_type.toLower();
    if (!type.isEmpty() && !type.contains(u"html") && !type.contains(u"xml") &&
        !type.startsWith(u"text/"))
        throw HttpScanError(QStringLiteral("该地址不是目录列表页面（返回内容不是网页）"));
    QString why;
    std::optional<QString> text =
        decode_charset(response.body, charset_of_content_type(type), &why);
    if (!text)
        throw std::runtime_error(why.toStdString());
    return Page{*std::move(text), response.final_url.isEmpty() ? url : response.final_url};
}

// An http(s) address whose scheme's ":" is not followed by two separators ("/" or "\").
bool lacks_authority_marker(const QString& url) {
    const QString t = text::strip(url);
    if (!is_http_url(t))
        return false;
    const QStringView rest = QStringView(t).sliced(t.indexOf(u':') + 1);
    const auto separator = [&](qsizetype i) {
        return i < rest.size() && (rest[i] == u'/' || rest[i] == u'\\');
    };
    return !(separator(0) && separator(1));
}

QString without_trailing_slashes(QStringView path) {
    while (path.endsWith(u'/'))
        path.chop(1);
    return path.toString();
}

// The folder a listing shows and the page its links are resolved against. A page reached by a
// redirect within the same scheme and authority is the folder (its links are relative to where
// it is, not to the address asked for); after a redirect to another host, scheme or port the
// scope stays the folder that was asked for, so nothing of the other server is listed.
struct Scope {
    QString page;      // links are resolved against this address
    QString root_dir;  // and kept when inside this folder
    QString self_path; // the folder's own path without trailing slashes: never an entry
};

Scope scope_of(const QString& start, const QString& page) {
    const std::optional<UrlParts> asked = split_url(start);
    Scope scope{start, directory_of(start), without_trailing_slashes(asked->path)};
    const std::optional<UrlParts> landed = split_url(page);
    if (page == start || !landed)
        return scope;
    scope.page = page;
    if (landed->scheme == asked->scheme && landed->authority == asked->authority) {
        scope.root_dir = directory_of(page);
        scope.self_path = without_trailing_slashes(landed->path);
    }
    return scope;
}

void sort_by_name(QList<MediaEntry>& entries) {
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({entries[i].name.toLower(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return text::less_code_points(a.first, b.first);
    });
    QList<MediaEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.append(entries[key.second]);
    entries = std::move(sorted);
}

} // namespace

QList<MediaEntry> list_http(const QString& url, double timeout,
                            const std::shared_ptr<const HttpCancel>& cancel,
                            std::chrono::milliseconds time_limit) {
    const ListingBound bound = listing_bound(timeout, time_limit);
    const QString base = normalize_http_url(url);
    if (base.isEmpty()) {
        // "http:/host/x": a web address whose "//" is missing names no host; the client refuses
        // such an address with this text too.
        if (lacks_authority_marker(url))
            throw HttpScanError(http_missing_host_text());
        throw HttpScanError(QStringLiteral("地址不是有效的 http(s) 链接"));
    }
    if (is_media_ext(url_ext(base)))
        return {entry_from_url(base)};
    const QString start = base.endsWith(u'/') ? base : base + u'/';

    const Page page = fetch_html(start, timeout, bound, cancel);
    const Scope scope = scope_of(start, page.address);
    QList<MediaEntry> dirs;
    QList<MediaEntry> files;
    QSet<QString> seen;
    for (const QString& link : detail::parse_links(page.text)) {
        const QString child = detail::resolve_reference(scope.page, link);
        if (child.isEmpty() || !detail::same_scope(child, scope.root_dir))
            continue;
        const std::optional<UrlParts> parts = split_url(child);
        if (without_trailing_slashes(parts->path) == scope.self_path)
            continue;
        if (seen.contains(child))
            continue;
        seen.insert(child);
        const QString ext = url_ext(child);
        if (is_media_ext(ext)) {
            files.append(entry_from_url(child));
        } else if (ext.isEmpty() || child.endsWith(u'/')) {
            dirs.append(dir_entry_from_url(parts->scheme + QStringLiteral("://") +
                                           parts->authority + parts->path));
        }
    }
    sort_by_name(dirs);
    sort_by_name(files);
    QList<MediaEntry> result = dirs + files;
    if (result.size() > MAX_LISTING_ENTRIES)
        result.resize(MAX_LISTING_ENTRIES);
    return result;
}

} // namespace qorvel
