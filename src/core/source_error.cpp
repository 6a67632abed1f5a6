/*
 * Keeps one text twice: std::string for what(), QString for message().
 */
#include "core/source_error.h"

namespace qorvel {

SourceError::SourceError(const QString& message)
    : std::runtime_error(message.toStdString())
    , _message(message) {}

} // namespace qorvel
