#pragma once
// Bytes to text on ICU converters: the strict decoders that the IPTV reader tries in turn, the
// replacing UTF-8 decoder that cannot fail, the decoder for whatever charset a web server names,
// and the charset parameter of a Content-Type.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace qorvel {

// UTF-16 chosen by a leading byte-order mark (FF FE little-endian, FE FF big-endian), the mark
// left out. Nothing without a mark, with an odd number of bytes or with an unpaired surrogate.
std::optional<QString> decode_utf16_with_bom(QByteArrayView bytes);

// Well-formed UTF-8 only; one leading byte-order mark (EF BB BF) is dropped.
std::optional<QString> decode_utf8_strict(QByteArrayView bytes);

// GB18030 (which covers GBK and GB2312); nothing when any sequence is not defined by it.
std::optional<QString> decode_gb18030_strict(QByteArrayView bytes);

// UTF-8 in which each ill-formed sequence becomes U+FFFD; a byte-order mark stays as U+FEFF.
QString decode_utf8_replacing(QByteArrayView bytes);

// Decodes with the charset of that name (any name or alias ICU knows, without regard to case:
// "gbk", "GB2312", "big5", "iso-8859-1", "windows-1252", "utf-8", ...); every sequence that
// cannot be decoded becomes U+FFFD. An unknown name gives nothing and, when `error` is given,
// the message "未知的字符编码：<name>". Names are plain: letters, digits and "-_.:+" only.
std::optional<QString> decode_charset(QByteArrayView bytes, QStringView charset,
                                      QString* error = nullptr);

// The charset a Content-Type header value names: the header lower-cased, then the text after
// its first "charset=" up to the next ";" (or the end), stripped of white space. "utf-8" when
// there is no "charset=" or the value is empty. Quotes are not removed.
QString charset_of_content_type(QStringView content_type);

} // namespace qorvel
