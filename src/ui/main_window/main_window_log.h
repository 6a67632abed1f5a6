#pragma once
// The diagnostic log of playback starts, stream switches and IPTV loads: one line per event on
// standard error and appended to "qorvelplayer_srcswitch.log" in the user's private temporary
// folder.

#include <QString>

namespace qorvel {

inline constexpr auto SRC_LOG_NAME = "qorvelplayer_srcswitch.log";
// A name in a log line keeps this many code points; a longer one is cut and ends in "…".
inline constexpr qsizetype LOG_NAME_CODE_POINTS = 120;
// A whole message keeps this many code points, cut the same way.
inline constexpr qsizetype LOG_MESSAGE_CODE_POINTS = 1000;
// A log file that would pass this size with the next line is renamed to "<name>.1" (replacing
// the one before), and the line starts a new file: the newest lines are kept, and the two files
// together stay near twice this size.
inline constexpr qint64 MAX_LOG_BYTES = 1024 * 1024;

// Writes "[切源] HH:MM:SS message" to standard error (flushed) and appends it to the log file.
// The message is cut (LOG_MESSAGE_CODE_POINTS) and made safe (log_safe), so that a name inside
// it can neither break, forge nor swell a line; standard error gets the same line. A log file
// that cannot be written is passed over, and so is anything but a regular file of this user at
// its name: a link is not followed, and a FIFO never holds the caller.
void src_dbg(const QString& message);

// `name` (a file or channel name) as it goes into a log message: cut to LOG_NAME_CODE_POINTS
// code points, with "…" where it was cut.
QString log_name(QStringView name);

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
