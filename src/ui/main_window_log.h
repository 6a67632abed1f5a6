#pragma once
// The diagnostic log of playback starts, stream switches and IPTV loads: one line per event on
// standard error and appended to "qorvelplayer_srcswitch.log" in the user's private temporary
// folder.

#include <QString>

namespace qorvel {

inline constexpr auto SRC_LOG_NAME = "qorvelplayer_srcswitch.log";

// Writes "[切源] HH:MM:SS message" to standard error (flushed) and appends it to the log file.
// A log file that cannot be written is passed over.
void src_dbg(const QString& message);

// The full path of the log file; empty when the user has no private temporary folder.
QString src_log_path();

namespace detail {
// The line for `message` at the local time `hms` ("%H:%M:%S").
QString src_log_line(const QString& hms, const QString& message);
} // namespace detail

} // namespace qorvel
