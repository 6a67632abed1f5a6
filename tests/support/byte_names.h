#pragma once
// File names as bytes, for tests of names that are not valid UTF-8: a table of such names and
// helpers that create files and folders under raw byte paths (QFile would re-encode the name).

#include <QByteArray>
#include <QList>
#include <QString>

namespace qorvel::test {

struct ByteName {
    const char* label;
    QByteArray bytes;
};

// Valid UTF-8, GBK (电影), a lone 0xFF, a name ending in an incomplete sequence, and a name
// holding ED B2 80 (an encoded surrogate, which is not valid UTF-8 either).
QList<ByteName> byte_names();

// Creates the folder `path` (and its missing parents); true when it exists afterwards.
bool make_folder(const QByteArray& path);
// Writes `content` to the file at `path`; true on success.
bool write_bytes(const QByteArray& path, const QByteArray& content);
// Copies the file `from` to `to`; true on success.
bool copy_file(const QString& from, const QByteArray& to);
// The bytes of a file; empty when it cannot be read.
QByteArray read_bytes(const QByteArray& path);

} // namespace qorvel::test
