/*
 * Turns a small text file into a version text that is never empty: each failure on the way ends in
 * the fallback. app_version() passes the path from detail::version_file() to read_version_file(),
 * and nothing is cached.
 */
#include "core/app/version.h"

#include "core/text_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace qorvel {

QString app_version() {
    return read_version_file(detail::version_file());
}

QString read_version_file(const QString& path) {
    const QString fallback = QString::fromLatin1(FALLBACK_VERSION);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading fails, so the error must be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        return fallback;
    // The default decoder drops a leading byte-order mark; strict decoding reports bad bytes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString content = decoder.decode(bytes);
    if (decoder.hasError())
        return fallback;
    const QString version = text::strip(content);
    return version.isEmpty() ? fallback : version;
}

namespace detail {

QString version_file() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("version.txt"));
}

} // namespace detail

} // namespace qorvel
