#include "core/app/net_path.h"

#include "core/sources/net_scan.h"
#include "core/text_rules.h"
#include "core/url_split.h"

#include <QStringList>

namespace qorvel {

namespace {

const QString TWO_BACKSLASHES = QStringLiteral("\\\\");

bool is_slash(QChar c) {
    return c == u'/' || c == u'\\';
}

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "C:\" or "C:/" at the start.
bool starts_with_drive(QStringView p) {
    return p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == u':' && is_slash(p[2]);
}

// "\\host\share" at the start: host and share each at least one character that is no slash.
bool starts_with_share(QStringView p) {
    if (!p.startsWith(TWO_BACKSLASHES))
        return false;
    qsizetype i = 2;
    const auto run = [&] {
        const qsizetype start = i;
        while (i < p.size() && !is_slash(p[i]))
            ++i;
        return i > start;
    };
    if (!run() || i >= p.size() || p[i] != u'\\')
        return false;
    ++i;
    return run();
}

// "http:" or "https:" (any case) followed by two characters that are slashes or backslashes.
bool starts_with_web_scheme(QStringView p) {
    for (const QStringView scheme : {QStringView(u"http:"), QStringView(u"https:")}) {
        if (p.size() >= scheme.size() + 2 && p.startsWith(scheme, Qt::CaseInsensitive) &&
            is_slash(p[scheme.size()]) && is_slash(p[scheme.size() + 1]))
            return true;
    }
    return false;
}

// A path of the local file system where a share is mounted ("/mnt/nas/movies"): one leading
// slash that is not the start of a "//" or "/\" share prefix.
bool is_posix_absolute(QStringView p) {
    return p.startsWith(u'/') && (p.size() == 1 || !is_slash(p[1]));
}

QString normalized_drive_path(QString p) {
    p.replace(u'/', u'\\');
    QStringList kept;
    for (const QString& segment : p.sliced(3).split(u'\\')) {
        if (segment.isEmpty() || segment == u".")
            continue;
        if (segment == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return p.first(2) + u'\\' + kept.join(u'\\');
}

QString strip_char(QString s, QChar c) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s[start] == c)
        ++start;
    while (end > start && s[end - 1] == c)
        --end;
    return s.sliced(start, end - start);
}

} // namespace

namespace detail {

QString normalize_local_path(QStringView text) {
    QString p = text::strip(text);
    if (p.startsWith(u"smb://", Qt::CaseInsensitive)) {
        const QString rest = text::strip(QStringView(p).sliced(6));
        const qsizetype slash = rest.indexOf(u'/');
        const QString host = slash < 0 ? rest : rest.first(slash);
        const QString tail = slash < 0 ? QString() : rest.sliced(slash + 1);
        p = TWO_BACKSLASHES + host;
        if (!tail.isEmpty())
            p += u'\\' + tail;
    } else if (p.startsWith(u"file://", Qt::CaseInsensitive)) {
        p = text::strip(QStringView(p).sliced(7));
    }
    if (starts_with_drive(p))
        return normalized_drive_path(p);
    if (is_posix_absolute(p))
        return p;
    p.replace(u'/', u'\\');
    if (!p.startsWith(TWO_BACKSLASHES)) {
        qsizetype lead = 0;
        while (lead < p.size() && p[lead] == u'\\')
            ++lead;
        p = TWO_BACKSLASHES + p.sliced(lead);
    }
    qsizetype end = p.size();
    while (end > 0 && p[end - 1] == u'\\')
        --end;
    return end == 0 ? TWO_BACKSLASHES : p.first(end);
}

} // namespace detail

QString normalize_net_path(QStringView text) {
    const QString p = strip_char(strip_char(text::strip(text), u'"'), u'\'');
    if (p.isEmpty())
        return {};
    // Any text with an http(s) scheme is a web address, also one whose "//" is missing: read as a
    // share it would become "\\http:\host\x".
    if (starts_with_web_scheme(p) || p.startsWith(u"//") || is_http_url(p))
        return normalize_http_url(p);
    return detail::normalize_local_path(p);
}

bool is_valid_net_path(QStringView path) {
    if (path.isEmpty())
        return false;
    if (is_http_url(path)) {
        const std::optional<UrlParts> parts = split_url(text::strip(path));
        return parts && authority_has_host(parts->authority) &&
               supported_schemes().contains(parts->scheme);
    }
    return starts_with_share(path) || starts_with_drive(path) || is_posix_absolute(path);
}

} // namespace qorvel
