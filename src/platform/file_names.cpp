/*
 * Converts names between system bytes and QString without loss, and builds the path, file-type and
 * URL helpers on that pair of conversions. Bytes for stat and for specially encoded URLs come from
 * name_to_bytes; the result of getcwd and the paths of URLs enter through name_from_bytes. The two
 * must stay inverses for names from the system, or a listed file could no longer be opened. Since
 * a kept byte looks like half of a surrogate pair, scans over a name recognise real pairs first.
 */
#include "platform/file_names.h"

#include <QDir>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace qorvel::platform {

namespace {

constexpr char16_t KEPT_BYTE_BASE = 0xDC00;
constexpr char16_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `s` (the table of well-formed
// byte sequences of the Unicode standard: no overlong forms, no surrogates, nothing above
// U+10FFFF), or 0 when none starts there.
qsizetype well_formed_length(const unsigned char* s, qsizetype n) {
    // Needs at least one byte; the later ones are read only after `n` has been checked.
    const unsigned char b0 = s[0];
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return n >= 2 && is_continuation(s[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // Only the second byte has narrowed bounds. E0 80 80 would be an overlong zero and ED A0
        // 80 the surrogate U+D800, so both give 0.
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        return n >= 3 && s[1] >= low && s[1] <= high && is_continuation(s[2]) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        return n >= 4 && s[1] >= low && s[1] <= high && is_continuation(s[2]) &&
                       is_continuation(s[3])
                   ? 4
                   : 0;
    }
    return 0;
}

// Meaningful only for a unit that is not the second half of a pair: U+1F480 is D83D DC80, and its
// low half falls in this range.
bool is_kept_byte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

void append_utf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// `mode` is written only on success; an empty path or a failing stat gives false.
bool stat_mode(const QString& path, mode_t& mode) {
    if (path.isEmpty())
        return false;
    struct stat st {};
    if (::stat(name_to_bytes(path).constData(), &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

} // namespace

QString name_from_bytes(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    // Well-formed stretches are decoded in one go, and a stray byte ends the stretch. The bytes 61
    // D6 62 become "a", U+DCD6 and "b".
    qsizetype run = 0; // start of the well-formed run not yet decoded
    qsizetype i = 0;
    while (i < n) {
        const qsizetype len = well_formed_length(s + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        if (run == 0 && out.isEmpty())
            out.reserve(n);
        out += QString::fromUtf8(bytes.sliced(run, i - run));
        out += QChar(char16_t(KEPT_BYTE_BASE + s[i]));
        run = ++i;
    }
    // Each kept byte moves `run` to at least 1, so 0 here means the whole name was valid UTF-8.
    if (run == 0)
        return QString::fromUtf8(bytes);
    out += QString::fromUtf8(bytes.sliced(run));
    return out;
}

QByteArray name_to_bytes(QStringView name) {
    QByteArray out;
    // Three bytes per unit is the upper bound: a single unit takes at most three, and a pair takes
    // four for its two units.
    out.reserve(name.size() * 3);
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        // The pair test must precede the kept-byte test, or the low half of a real character could
        // be written as one raw byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            append_utf8(out, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (is_kept_byte(c)) {
            out += char(c - KEPT_BYTE_BASE);
        } else if (QChar::isSurrogate(c)) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

bool has_kept_bytes(QStringView name) {
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode()))
            ++i;
        else if (is_kept_byte(c))
            return true;
    }
    return false;
}

// Replaces unit for unit, so the length and the indices stay valid during the loop. The result
// cannot be turned back into the original bytes.
QString display_name(QStringView name) {
    QString out = name.toString();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = out[i].unicode();
        if (!QChar::isSurrogate(c))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(out[i + 1].unicode()))
            ++i;
        else
            out[i] = QChar(REPLACEMENT);
    }
    return out;
}

bool is_regular_file(const QString& path) {
    mode_t mode = 0;
    return stat_mode(path, mode) && S_ISREG(mode);
}

bool is_folder(const QString& path) {
    mode_t mode = 0;
    return stat_mode(path, mode) && S_ISDIR(mode);
}

QString current_folder() {
    // With a null buffer and size 0, glibc allocates the text itself, hence the release through
    // std::free.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? name_from_bytes(cwd.get()) : QString();
}

QString absolute_path(const QString& path) {
    if (path.isEmpty())
        return {};
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    return QDir::cleanPath(current_folder() + u'/' + path);
}

QString parent_folder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString base_name(const QString& path) {
    // Without a "/" the index is -1 and the whole path is returned; a path that ends in "/" gives
    // the empty text.
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

QUrl file_url(const QString& path) {
    // A path that starts with "//" would become a host in a URL made from the path text.
    if (!has_kept_bytes(path) && !path.startsWith(QLatin1String("//")))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + name_to_bytes(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

QString path_from_url(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and "%D6" comes back as
    // the byte D6.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("//") + host + name_from_bytes(bytes);
    return name_from_bytes(bytes);
}

} // namespace qorvel::platform
