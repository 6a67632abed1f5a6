#pragma once
// File names as the system holds them. On Linux a name is a string of bytes, not text: archives
// made on Windows often leave names in a legacy code page (GBK) that are not valid UTF-8. Every
// name that crosses between the system and the program goes through this one lossless mapping:
// the UTF-8 of a name is decoded strictly, and each byte that is not part of a well-formed
// sequence is kept as the code point U+DC80..U+DCFF (byte 0x80..0xFF; a lone low surrogate, so
// it never stands for a real character). Turned back into bytes, such a name is the same name,
// so what is listed is what is opened. Texts shown to the user use display_name().

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace qorvel::platform {

// The text of a name or path as the system gave it: well-formed UTF-8 decoded, every other byte
// kept as U+DC00 + byte.
QString name_from_bytes(QByteArrayView bytes);
// The bytes for the system: the inverse of name_from_bytes. A kept byte becomes that byte again;
// a surrogate that is neither part of a pair nor a kept byte (text that never came from the
// system) becomes the UTF-8 of U+FFFD.
QByteArray name_to_bytes(QStringView name);
// Whether `name` holds a kept byte (its bytes are not valid UTF-8).
bool has_kept_bytes(QStringView name);
// The name as shown to the user: each kept byte, and any other unpaired surrogate, is U+FFFD.
QString display_name(QStringView name);

// File-system questions about a path kept this way; links are followed.
bool is_regular_file(const QString& path);
bool is_folder(const QString& path);

// The working folder of the process (empty when the system cannot tell).
QString current_folder();
// `path` made absolute against the working folder, with "." and ".." segments and doubled "/"
// resolved as text (links are not resolved). An empty path stays empty.
QString absolute_path(const QString& path);
// The folder part of a path: the text before its last "/" ("/" for a name directly under the
// root, "" when there is no "/").
QString parent_folder(const QString& path);
// The last component of a path: the text after its last "/".
QString base_name(const QString& path);

// The file URL of an absolute path: "file://" followed by the path's bytes, percent-encoded
// where a URL needs it, so that no byte is lost.
QUrl file_url(const QString& path);
// The path of a local file URL (its percent-encoded bytes decoded, then kept as above), or the
// empty text when `url` is not a local file URL.
QString path_from_url(const QUrl& url);

} // namespace qorvel::platform
