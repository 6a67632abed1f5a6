#pragma once
// The diagnostic log of playback starts, stream switches and IPTV loads: one line per event on
// standard error and appended to "qorvelplayer_srcswitch.log" in the user's private temporary
// folder.

#include <QString>

namespace qorvel {

inline constexpr auto SRC_LOG_NAME = "qorvelplayer_srcswitch.log";

// Writes "[切源] HH:MM:SS message" to standard error (flushed) and appends it to the log file.
// The message is made safe first (log_safe), so that a name inside it cannot break or forge a
// line. A log file that cannot be written is passed over.
void src_dbg(const QString& message);

// The full path of the log file; empty when the user has no private temporary folder.
QString src_log_path();

// `text` as one line of the log: line breaks, tabs and other control characters (C0, DEL, C1,
// U+2028, U+2029) are written as escapes ("\n", "\r", "\t", "\x1b", "\u2028"), and a lone
// surrogate (a byte of a file name that is not UTF-8) as U+FFFD.
QString log_safe(QStringView text);

namespace detail {
// The line for `message` at the local time `hms` ("%H:%M:%S"), the message made safe.
QString src_log_line(const QString& hms, const QString& message);
} // namespace detail

} // namespace qorvel
