/*
 * Gives tests two checks on hostile text: an inotify watch that tells whether a bait file was
 * opened, and a scan of all widgets for labels and tooltips that would render the text as markup.
 * The two share no state.
 */
#include "support/markup_probe.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <sys/inotify.h>

#include <fcntl.h>
#include <unistd.h>

namespace qorvel::test {

OpenWatch::OpenWatch(const QString& path)
    : _path(path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("not a picture") < 0)
        return;
    file.close();
    // The watch starts after the file is written and closed, so the opening above is not counted.
    _inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!_inotify.valid())
        return;
    _watch = inotify_add_watch(_inotify.get(), QFile::encodeName(path).constData(), IN_OPEN);
}

bool OpenWatch::opened() {
    if (!valid())
        return _opened;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so read() fails once the queue is drained and ends the loop.
    // _opened is never reset, so later calls still report an earlier opening.
    for (;;) {
        const ssize_t n = ::read(_inotify.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                _opened = true;
            // Events vary in size: a header plus len bytes of name.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return _opened;
}

namespace {

bool renders_rich(Qt::TextFormat format, const QString& text) {
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

QString describe(const QWidget* w, const QString& what, const QString& text) {
    return QStringLiteral("%1 '%2' %3: %4")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), what, text);
}

} // namespace

QStringList rich_markup_leaks(const QString& needle) {
    QStringList leaks;
    for (const QWidget* w : QApplication::allWidgets()) {
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().contains(needle, Qt::CaseInsensitive) &&
                renders_rich(label->textFormat(), label->text()))
                leaks << describe(w, QStringLiteral("text"), label->text());
        }
        const QString tip = w->toolTip();
        // A tooltip has no format property of its own, so it is judged as AutoText.
        if (tip.contains(needle, Qt::CaseInsensitive) && renders_rich(Qt::AutoText, tip))
            leaks << describe(w, QStringLiteral("tooltip"), tip);
    }
    return leaks;
}

} // namespace qorvel::test
