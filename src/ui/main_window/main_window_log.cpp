/*
 * Turns a message into one time-stamped line and writes it to the error stream and to a log file
 * in the user's temporary folder. The text is cut to a length limit, then its control characters
 * are escaped, and only then is it encoded and ended with a line break, so one message stays one
 * line. A file that cannot be opened or written is passed over silently, and callers get no result
 * to check.
 */
#include "ui/main_window/main_window_log.h"

#include "core/text_rules.h"
#include "platform/file_names.h"
#include "platform/private_file.h"
#include "platform/user_dirs.h"

#include <QTime>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace qorvel {

namespace {

QString cut(QStringView text, qsizetype code_points) {
    // A string never has more code points than UTF-16 units, so the cheap size test often spares
    // the count. The ellipsis comes on top of the limit: seven letters cut to five give six
    // characters.
    if (text.size() <= code_points || text::code_point_count(text) <= code_points)
        return text.toString();
    return text::left_code_points(text, code_points) + QChar(0x2026);
}

// Appends one line to the log file, moving a full file aside to "<name>.1" first. The file is
// opened as a private file: a link, FIFO or anything but a regular file of this user at its name
// is passed over, and nothing is written there.
void append_to_log(const QString& path, const QByteArray& bytes) {
    qint64 size = 0;
    platform::FileDescriptor fd = platform::open_private_append(path, &size);
    if (!fd.valid())
        return;
    // A line that exactly fills the file still fits; one byte more moves the file aside.
    if (size + bytes.size() > MAX_LOG_BYTES) {
        fd = {};
        const QByteArray from = platform::name_to_bytes(path);
        const QByteArray to = platform::name_to_bytes(path + QStringLiteral(".1"));
        std::rename(from.constData(), to.constData()); // replaces the older ".1"
        // The path has to be opened anew, since a descriptor follows its file through a rename and
        // would go on filling the old one.
        fd = platform::open_private_append(path);
        if (!fd.valid())
            return;
    }
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(fd.get(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // An interrupted write is retried and a partial one continues where it stopped; another
        // error drops the rest of the line.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

QString log_name(QStringView name) {
    return cut(name, LOG_NAME_CODE_POINTS);
}

QString log_safe(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A valid surrogate pair is copied whole and the index moves past both halves, so the next
        // branch meets only unpaired ones.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (QChar::isSurrogate(c)) {
            out += QChar(0xFFFD);
        } else if (c == u'\n') {
            out += QLatin1StringView("\\n");
        } else if (c == u'\r') {
            out += QLatin1StringView("\\r");
        } else if (c == u'\t') {
            out += QLatin1StringView("\\t");
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            // Other control characters become two hex digits, so an escape character, 0x1B, is
            // written as \x1b and cannot steer a terminal.
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QChar(u'0'));
        } else if (c == 0x2028 || c == 0x2029) {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace detail {
QString src_log_line(const QString& hms, const QString& message) {
    // Cutting comes before escaping, so no escape is split, though the finished line may exceed
    // the limit.
    return QStringLiteral("[切源] ") + hms + u' ' + log_safe(cut(message, LOG_MESSAGE_CODE_POINTS));
}
} // namespace detail

QString src_log_path() {
    const QString dir = platform::user_temp_dir();
    if (dir.isEmpty())
        return {};
    return dir + u'/' + QLatin1StringView(SRC_LOG_NAME);
}

void src_dbg(const QString& message) {
    const QString line =
        detail::src_log_line(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), message);
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);

    const QString path = src_log_path();
    if (!path.isEmpty())
        append_to_log(path, bytes);
}

} // namespace qorvel
