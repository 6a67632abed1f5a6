#pragma once
// The one reading of an address into its components (RFC 3986 generic syntax, Appendix B), used
// by every module that judges or takes apart an address. Nothing is percent-decoded, re-encoded
// or otherwise changed, except that the scheme is lower-cased; tabs, CR and LF are removed from
// the whole text first.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace qorvel {

struct UrlParts {
    QString scheme;    // lower-cased; empty when the text has none
    QString authority; // user information, host and port as written; empty when absent
    QString path;
    QString query;    // after the first "?" before the fragment; empty when absent
    QString fragment; // after the first "#"; empty when absent

    bool operator==(const UrlParts&) const = default;
};

// Splits `url`. A scheme is the text before the first ":" when it starts with an ASCII letter
// and holds only ASCII letters, digits, "+", "-" and "."; otherwise the whole text is read on.
// The authority follows a leading "//" up to the first "/", "?" or "#".
// An authority with an unbalanced "[" or "]", or a non-ASCII authority that NFKC normalisation
// turns into one holding "/", "?", "#", "@" or ":", cannot be split: the result is empty and
// `why` (when given) receives the reason, a finished message.
std::optional<UrlParts> split_url(QStringView url, QString* why = nullptr);

// Whether an authority names a host: what is left without the user information (up to the last
// "@") and the port (from the first ":", or after a bracketed "[...]" address) is not empty.
bool authority_has_host(QStringView authority);

// The schemes that count as web addresses, in this order.
const QStringList& supported_schemes();

// The scheme alone (lower-cased, empty when none). It never fails: the scheme is known before
// the authority is looked at.
QString url_scheme(QStringView url);

// scheme "://" authority path ["?" query] ["#" fragment]; a non-empty path that does not start
// with "/" gets one in front; an empty query or fragment is left out with its separator.
QString join_url(const UrlParts& parts);

// Runs of "%XX" escapes become bytes decoded as UTF-8 (each invalid sequence gives U+FFFD); a
// "%" without two hexadecimal digits stays as written; "+" stays "+".
QString percent_decode(QStringView text);

} // namespace qorvel
