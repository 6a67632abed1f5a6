#pragma once
// Shows that text from outside never became markup, without ever letting a test open what that
// markup names. A test points the hostile text at a small file of its temporary folder (an
// `<img src>`), watches the file, and after the text reached the screen asks whether anything
// opened it and which widget would render the text as rich text.

#include "support/posix_fd.h"

#include <QString>
#include <QStringList>

namespace qorvel::test {

// Creates the file `path` (a few bytes that are no picture) and watches it with inotify from
// then on: opened() tells whether any process opened it since.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path);

    // The file was made and is watched.
    bool valid() const { return _inotify.valid() && _watch >= 0; }
    // Whether the file was opened since the watch began (reads the pending events).
    bool opened();
    const QString& path() const { return _path; }

private:
    QString _path;
    PosixFd _inotify;
    int _watch = -1;
    bool _opened = false;
};

// Every label and tooltip of the application's widgets that Qt would render as rich text while
// it holds `needle` (compared without regard to case), as "Class 'objectName': text". Labels
// count with Qt::RichText, and with Qt::AutoText when Qt::mightBeRichText takes the text for
// markup (what QLabel, QMessageBox and the tooltip label decide by); an escaped "&lt;img" is
// text, not markup, and is not reported.
QStringList rich_markup_leaks(const QString& needle = QStringLiteral("<img"));

} // namespace qorvel::test
