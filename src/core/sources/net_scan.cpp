#include "core/sources/net_scan.h"

#include "core/text_rules.h"
#include "core/url_split.h"

namespace qorvel {

namespace {

bool is_supported(const QString& scheme) {
    return supported_schemes().contains(scheme);
}

// Length of "http:" or "https:" (any case) when two separators, each "/" or "\", follow it.
qsizetype web_scheme_with_separators(QStringView t) {
    for (const QStringView scheme : {QStringView(u"https:"), QStringView(u"http:")}) {
        if (!t.startsWith(scheme, Qt::CaseInsensitive) || t.size() < scheme.size() + 2)
            continue;
        const QChar a = t[scheme.size()];
        const QChar b = t[scheme.size() + 1];
        if ((a == u'/' || a == u'\\') && (b == u'/' || b == u'\\'))
            return scheme.size();
        return -1;
    }
    return -1;
}

// "http:\\nas\share" is read as "http://nas/share": when the scheme's separators hold a
// backslash, every backslash before the query or fragment becomes a slash.
QString with_slash_separators(QString t) {
    const qsizetype scheme = web_scheme_with_separators(t);
    if (scheme < 0 || (t[scheme] == u'/' && t[scheme + 1] == u'/'))
        return t;
    qsizetype end = t.size();
    for (const QChar c : {u'?', u'#'}) {
        const qsizetype at = t.indexOf(c, scheme);
        if (at >= 0 && at < end)
            end = at;
    }
    for (qsizetype i = scheme; i < end; ++i) {
        if (t[i] == u'\\')
            t[i] = u'/';
    }
    return t;
}

// The last segment of the path with trailing slashes ignored.
QString last_segment(const UrlParts& parts) {
    QStringView path = parts.path;
    while (path.endsWith(u'/'))
        path.chop(1);
    return path.sliced(path.lastIndexOf(u'/') + 1).toString();
}

} // namespace

bool is_http_url(QStringView text) {
    return is_supported(url_scheme(text::strip(text)));
}

QString normalize_http_url(QStringView text) {
    QString t = text::strip(text);
    if (t.isEmpty())
        return {};
    t = with_slash_separators(t);
    // A text with a web scheme of its own ("http:/host/x", "https:host") gets no second one in
    // front: its missing "//" leaves it without a host, so it is refused below rather than read
    // as an address of a host named "http".
    if (t.startsWith(u"//"))
        t.prepend(u"http:");
    else if (!t.contains(QStringLiteral("://")) && !is_supported(url_scheme(t)))
        t.prepend(u"http://");
    const std::optional<UrlParts> parts = split_url(t);
    if (!parts || !is_supported(parts->scheme) || parts->authority.isEmpty())
        return {};
    UrlParts out = *parts;
    if (out.path.isEmpty())
        out.path = QStringLiteral("/");
    out.fragment.clear();
    return join_url(out);
}

QString url_ext(QStringView url) {
    const std::optional<UrlParts> parts = split_url(url);
    if (!parts)
        return {};
    const QString segment = last_segment(*parts);
    const qsizetype dot = segment.lastIndexOf(u'.');
    return dot < 0 ? QString() : segment.sliced(dot + 1).toLower();
}

QString url_name(QStringView url) {
    const std::optional<UrlParts> parts = split_url(url);
    if (!parts)
        return {};
    const QString segment = last_segment(*parts);
    if (!segment.isEmpty())
        return percent_decode(segment);
    const QStringView authority = parts->authority;
    return percent_decode(authority.sliced(authority.lastIndexOf(u'@') + 1));
}

QString directory_of(QStringView url) {
    const std::optional<UrlParts> parts = split_url(url);
    if (!parts)
        return {};
    QString folder = parts->path;
    if (!folder.endsWith(u'/')) {
        const qsizetype slash = folder.lastIndexOf(u'/');
        if (slash < 0) {
            folder = QStringLiteral("/");
        } else {
            qsizetype start = slash;
            while (start > 0 && folder[start - 1] == u'/')
                --start;
            folder = folder.first(start + 1);
        }
    }
    if (!folder.startsWith(u'/'))
        folder.prepend(u'/');
    return parts->scheme + QStringLiteral("://") + parts->authority + folder;
}

MediaEntry entry_from_url(const QString& url) {
    const QString ext = url_ext(url);
    return MediaEntry{
        .path = url, .name = url_name(url), .is_video = ext.isEmpty() || is_video_ext(ext)};
}

MediaEntry dir_entry_from_url(const QString& url) {
    const QString path = url.endsWith(u'/') ? url : url + u'/';
    return MediaEntry{.path = path, .name = url_name(path), .is_video = false, .is_dir = true};
}

} // namespace qorvel
