/*
 * Cuts an address into its parts by scanning for delimiters, and can glue such parts together
 * again. split_url works on a copy stripped of tabs and line breaks and narrows one view of it
 * from both ends: scheme and authority come off the front, then fragment and query off the back,
 * and what remains is the path. scheme_length serves both split_url and url_scheme, so the two
 * agree on where a scheme ends. Percent escapes pass through the splitting untouched;
 * percent_decode is a separate pass.
 */
#include "core/url_split.h"

#include <QByteArray>

namespace qorvel {

namespace {

bool is_ascii_alpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_scheme_char(QChar c) {
    return is_ascii_alpha(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// Returns -1 for anything but a hexadecimal digit; percent_decode tests for that before it
// combines two digits.
int hex_value(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Tabs, CR and LF are dropped wherever they stand.
QString without_unsafe(QStringView url) {
    QString out;
    out.reserve(url.size());
    for (const QChar c : url) {
        if (c != u'\t' && c != u'\r' && c != u'\n')
            out.append(c);
    }
    return out;
}

// Length of the scheme at the start of `url` (before its first ":"), or -1 when it has none.
qsizetype scheme_length(QStringView url) {
    const qsizetype colon = url.indexOf(u':');
    // Zero or less covers both a missing colon (-1) and a leading one (0), and also ensures that
    // front() is not called on empty text.
    if (colon <= 0 || !is_ascii_alpha(url.front()))
        return -1;
    // In "a/b:c" the "/" stops the scan, so the colon there belongs to the path. "localhost:8080"
    // passes and has the scheme "localhost".
    for (qsizetype i = 0; i < colon; ++i) {
        if (!is_scheme_char(url[i]))
            return -1;
    }
    return colon;
}

bool is_ascii(QStringView s) {
    for (const QChar c : s) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// The reason an authority cannot be split, or the empty text when it can.
QString authority_fault(const QString& authority) {
    const bool open = authority.contains(u'[');
    const bool close = authority.contains(u']');
    if (open != close)
        return QStringLiteral("地址无法解析：主机部分的方括号不成对（%1）").arg(authority);
    if (is_ascii(authority))
        return {};
    // Delimiters already written in the authority are taken out first, so whatever is found after
    // folding was produced by the normalisation. U+2100, for example, folds to "a/c", whose slash
    // would end the host early.
    QString bare = authority;
    bare.remove(u'@').remove(u':').remove(u'#').remove(u'?');
    const QString folded = bare.normalized(QString::NormalizationForm_KC);
    if (folded == bare)
        return {};
    for (const QChar c : {u'/', u'?', u'#', u'@', u':'}) {
        if (folded.contains(c))
            return QStringLiteral("地址无法解析：主机部分经兼容规范化后含有非法字符（%1）")
                .arg(authority);
    }
    return {};
}

// QString holds UTF-16, so a code point above U+FFFF takes two units: U+1F600 becomes D83D DE00.
void append_code_point(QString& out, char32_t cp) {
    if (cp > 0xffff) {
        out.append(QChar::highSurrogate(cp));
        out.append(QChar::lowSurrogate(cp));
    } else {
        out.append(QChar(char16_t(cp)));
    }
}

// UTF-8 with each maximal invalid subpart replaced by one U+FFFD.
void append_utf8(QString& out, const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = uchar(bytes[i]);
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        int need = 0;
        // Range allowed for the next continuation byte. Some lead bytes narrow it for the second
        // byte only: E0 and F0 to shut out overlong forms, ED surrogates, F4 values above
        // U+10FFFF.
        uchar low = 0x80;
        uchar high = 0xbf;
        if (b >= 0xc2 && b <= 0xdf) {
            need = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2;
            if (b == 0xe0)
                low = 0xa0;
            else if (b == 0xed)
                high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3;
            if (b == 0xf0)
                low = 0x90;
            else if (b == 0xf4)
                high = 0x8f;
        } else {
            out.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte: five, four or three for one, two or three
        // continuation bytes. E4 B8 AD gives 4, then 0x138, then U+4E2D.
        char32_t cp = b & (0x3f >> need);
        ++i;
        bool complete = true;
        for (int k = 0; k < need; ++k) {
            const uchar c = i < n ? uchar(bytes[i]) : 0;
            if (i >= n || c < low || c > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3f);
            low = 0x80;
            high = 0xbf;
            ++i;
        }
        // E4 B8 41 gives one U+FFFD for the first two bytes and then "A", because the loop stopped
        // without stepping past 41.
        if (complete)
            append_code_point(out, cp);
        else
            out.append(QChar::ReplacementCharacter); // the offending byte is read again
    }
}

} // namespace

std::optional<UrlParts> split_url(QStringView url, QString* why) {
    const QString text = without_unsafe(url);
    // A view into `text`, which dies with this call, so each part is copied out with toString().
    QStringView rest = text;
    UrlParts parts;
    const qsizetype scheme_len = scheme_length(rest);
    if (scheme_len > 0) {
        parts.scheme = rest.first(scheme_len).toString().toLower();
        rest = rest.sliced(scheme_len + 1);
    }
    if (rest.startsWith(u"//")) {
        // The nearest delimiter wins, and without one the authority runs to the end. The search
        // starts at 2 to pass the leading slashes: in "//h?x/y" the "?" at 3 beats the "/" at 5,
        // leaving "h".
        qsizetype end = rest.size();
        for (const QChar c : {u'/', u'?', u'#'}) {
            const qsizetype at = rest.indexOf(c, 2);
            if (at >= 0 && at < end)
                end = at;
        }
        parts.authority = rest.sliced(2, end - 2).toString();
        rest = rest.sliced(end);
        const QString fault = authority_fault(parts.authority);
        if (!fault.isEmpty()) {
            if (why)
                *why = fault;
            return std::nullopt;
        }
    }
    // The fragment must come off before the query, since a "?" after the "#" belongs to the
    // fragment: "p#a?b" has the fragment "a?b" and no query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        parts.fragment = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    if (const qsizetype mark = rest.indexOf(u'?'); mark >= 0) {
        parts.query = rest.sliced(mark + 1).toString();
        rest = rest.first(mark);
    }
    parts.path = rest.toString();
    return parts;
}

const QStringList& supported_schemes() {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https")};
    return schemes;
}

bool authority_has_host(QStringView authority) {
    // Without an "@" the index is -1, so the slice starts at 0 and keeps everything.
    QStringView host = authority.sliced(authority.lastIndexOf(u'@') + 1);
    // The bracket must close after at least one character: "[]" has it at 1 and names no host,
    // "[::1]" has it at 4.
    if (host.startsWith(u'['))
        return host.indexOf(u']') > 1;
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0)
        host.truncate(colon);
    return !host.isEmpty();
}

QString url_scheme(QStringView url) {
    const QString text = without_unsafe(url);
    const qsizetype scheme_len = scheme_length(text);
    return scheme_len > 0 ? text.first(scheme_len).toLower() : QString();
}

QString join_url(const UrlParts& parts) {
    QString out = parts.scheme + QStringLiteral("://") + parts.authority;
    if (!parts.path.isEmpty() && !parts.path.startsWith(u'/'))
        out += u'/';
    out += parts.path;
    if (!parts.query.isEmpty())
        out += u'?' + parts.query;
    if (!parts.fragment.isEmpty())
        out += u'#' + parts.fragment;
    return out;
}

QString percent_decode(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Bytes are collected over a whole run of escapes because one character may span several:
    // "%E4%B8%AD" is a single U+4E2D, while decoding each escape alone would give three U+FFFD.
    QByteArray pending;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i] == u'%' && i + 2 < n && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            pending.append(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 3;
            continue;
        }
        // The collected bytes go out before the literal character, which keeps the order of the
        // text.
        if (!pending.isEmpty()) {
            append_utf8(out, pending);
            pending.clear();
        }
        out.append(text[i]);
        ++i;
    }
    if (!pending.isEmpty())
        append_utf8(out, pending);
    return out;
}

} // namespace qorvel
