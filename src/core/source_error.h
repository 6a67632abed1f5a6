#pragma once
// Failures of the media-source readers whose text is a finished message for the user. Whoever
// catches one shows message() unchanged; no caller adds a prefix.

#include <QString>

#include <stdexcept>

namespace qorvel {

class SourceError : public std::runtime_error {
public:
    explicit SourceError(const QString& message);
    const QString& message() const { return _message; }

private:
    QString _message;
};

// A failure of the network-folder listing.
class HttpScanError : public SourceError {
public:
    using SourceError::SourceError;
};

// A failure of the IPTV list road (reading, parsing, filtering, or a probe run that left nothing).
class IptvError : public SourceError {
public:
    using SourceError::SourceError;
};

} // namespace qorvel
