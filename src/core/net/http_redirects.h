#pragma once
// The redirect rules of the HTTP client: which Location a redirect may lead to, and how often.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace qorvel {

// One per request. A redirect is followed only to an http or https address, to at most
// MAX_TARGETS distinct addresses in one chain, and to no address more than MAX_REPEATS times.
class RedirectGuard {
public:
    static constexpr int MAX_TARGETS = 10;
    static constexpr int MAX_REPEATS = 4;

    // The absolute address that `location` (the header's bytes, absolute or relative) names from
    // `from`, counted as one more redirect; or an empty text when this redirect must not be
    // followed.
    QString follow(const QString& from, const QByteArray& location);

    // Resolves a Location (the header's bytes) against the address it came from (RFC 3986),
    // without its fragment; blanks and bytes outside ASCII in it are percent-encoded as they
    // stand. Empty when impossible, also for a Location holding control characters.
    static QString resolve(const QString& from, const QByteArray& location);

private:
    QHash<QString, int> visited_;
};

} // namespace qorvel
