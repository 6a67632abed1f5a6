/*
 * Turns bytes into QString, by hand for UTF-16 with a byte-order mark and through ICU for the
 * other encodings. Each ICU decoder opens its own converter and passes it to convert(), whose
 * strict mode gives nothing at the first bad sequence and whose other mode writes U+FFFD and goes
 * on. No state is kept between calls. charset_of_content_type() yields a name in the form that
 * decode_charset() takes.
 */
#include "core/text_codec.h"

#include "core/text_rules.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

namespace qorvel {

namespace {

constexpr qsizetype MAX_CHARSET_NAME = 64;

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Writes U+FFFD for every sequence the converter cannot decode (some code pages would
// otherwise give U+001A for unassigned bytes).
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
    // ICU also calls this when a converter is reset or closed, and then there is nothing to write.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    // ICU enters with the decoding error in err; clearing it lets the conversion go on after the
    // replacement.
    static const UChar replacement[] = {0xFFFD};
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, replacement, 1, 0, err);
}

Converter open_converter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &err));
    // ICU warnings, such as an ambiguous alias, are not failures, so the converter is still used.
    if (U_FAILURE(err))
        return {};
    return c;
}

// Runs the whole input through `conv`. With `strict`, any sequence it cannot decode (and input
// that ends inside a sequence) makes the result empty.
std::optional<QString> convert(UConverter* conv, QByteArrayView bytes, bool strict) {
    UErrorCode err = U_ZERO_ERROR;
    if (strict)
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setToUCallBack(conv, substitute_replacement, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err))
        return std::nullopt;
    QString out;
    // The extra 16 units keep the buffer non-empty for empty input; a size of 0 could not grow by
    // doubling.
    out.resize(bytes.size() + 16);
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    qsizetype written = 0;
    while (true) {
        // Recomputed on each pass because resize() may move the buffer. ICU has advanced source,
        // so a pass resumes where the last one stopped.
        UChar* target = reinterpret_cast<UChar*>(out.data()) + written;
        UChar* const target_end = reinterpret_cast<UChar*>(out.data()) + out.size();
        err = U_ZERO_ERROR;
        // The flush argument is true because the whole input is given, so a sequence cut off at
        // the end counts as an error.
        ucnv_toUnicode(conv, &target, target_end, &source, source_end, nullptr, true, &err);
        written = target - reinterpret_cast<UChar*>(out.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        break;
    }
    if (U_FAILURE(err))
        return std::nullopt;
    out.resize(written);
    return out;
}

bool plain_charset_name(QStringView name) {
    if (name.isEmpty() || name.size() > MAX_CHARSET_NAME)
        return false;
    for (const QChar c : name) {
        // Accepting only ASCII here makes the later toLatin1() call lossless.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' || u == ':' ||
                        u == '+';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> decode_utf16_with_bom(QByteArrayView bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    bool little = false;
    if (b0 == 0xFF && b1 == 0xFE)
        little = true;
    else if (!(b0 == 0xFE && b1 == 0xFF))
        return std::nullopt;
    // Six bytes give 6 / 2 - 1 = 2 units. The mark alone gives 0 and so an empty text, not a
    // missing one.
    const qsizetype units = bytes.size() / 2 - 1;
    QString out(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        // After FF FE the bytes 41 00 give lo 0x41 and hi 0x00; after FE FF the same character is
        // stored as 00 41. Both become U+0041.
        const auto lo = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[2 + 2 * i + (little ? 1 : 0)]);
        out[i] = QChar(char16_t(hi << 8 | lo));
    }
    for (qsizetype i = 0; i < units; ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= units || !out[i + 1].isLowSurrogate())
                return std::nullopt;
            // Steps over the low half, which would otherwise be taken for an unpaired surrogate on
            // the next turn.
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<QString> decode_utf8_strict(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    Converter conv = open_converter("UTF-8");
    if (!conv)
        return std::nullopt;
    return convert(conv.get(), bytes, true);
}

std::optional<QString> decode_gb18030_strict(QByteArrayView bytes) {
    Converter conv = open_converter("GB18030");
    if (!conv)
        return std::nullopt;
    return convert(conv.get(), bytes, true);
}

QString decode_utf8_replacing(QByteArrayView bytes) {
    Converter conv = open_converter("UTF-8");
    // This function has no way to report a failure, so Qt's own decoder takes over when ICU gives
    // no converter.
    if (!conv)
        return QString::fromUtf8(bytes);
    return convert(conv.get(), bytes, false).value_or(QString());
}

std::optional<QString> decode_charset(QByteArrayView bytes, QStringView charset, QString* error) {
    // Only plain names reach ICU: its converter names also carry options after a comma and
    // may name data packages, and an empty name would open the platform's default charset.
    Converter conv;
    // A rejected name leaves conv empty and so ends in the same message as an unknown charset.
    if (plain_charset_name(charset))
        conv = open_converter(charset.toLatin1().constData());
    if (!conv) {
        if (error)
            *error = QStringLiteral("未知的字符编码：") + charset.toString();
        return std::nullopt;
    }
    // Bad bytes are replaced here, so a missing result means that ICU failed for another reason.
    auto text = convert(conv.get(), bytes, false);
    if (!text && error)
        *error = QStringLiteral("无法按字符编码解码：") + charset.toString();
    return text;
}

QString charset_of_content_type(QStringView content_type) {
    const QString lowered = content_type.toString().toLower();
    const qsizetype at = lowered.indexOf(QLatin1String("charset="));
    if (at < 0)
        return QStringLiteral("utf-8");
    // "charset=" has 8 characters, so "text/html; charset=GBK; x=1" leaves "gbk; x=1", and the cut
    // at the semicolon leaves "gbk".
    QStringView rest = QStringView(lowered).sliced(at + 8);
    const qsizetype semi = rest.indexOf(QLatin1Char(';'));
    if (semi >= 0)
        rest = rest.first(semi);
    const QString value = text::strip(rest);
    return value.isEmpty() ? QStringLiteral("utf-8") : value;
}

} // namespace qorvel
