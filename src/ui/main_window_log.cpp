/*
 * Builds a tagged, timed line and sends it to standard error first, then to the log file, so the
 * message is still seen when the file part gives up early.
 */
#include "ui/main_window_log.h"

#include "platform/user_dirs.h"

#include <QFile>
#include <QTime>

#include <cstdio>

namespace qorvel {

namespace detail {
QString src_log_line(const QString& hms, const QString& message) {
    return QStringLiteral("[切源] ") + hms + u' ' + message;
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
    // Encoded once, so both outputs get the same UTF-8 bytes.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);

    const QString path = src_log_path();
    if (path.isEmpty())
        return;
    QFile file(path);
    // Append creates a missing file and keeps earlier lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.close();
}

} // namespace qorvel
