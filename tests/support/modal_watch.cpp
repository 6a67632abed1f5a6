/*
 * Polls for the active modal dialog from a timer, which keeps firing inside the nested event loop
 * of exec(). The handled list holds QPointers, so a new dialog at a freed address does not pass
 * for one already handled.
 */
#include "support/modal_watch.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

namespace qorvel::test {

ModalWatch::ModalWatch(std::function<void(QDialog*)> act, QObject* parent)
    : QObject(parent)
    , _act(std::move(act)) {
    connect(&_timer, &QTimer::timeout, this, &ModalWatch::poll);
    _timer.start(20);
}

void ModalWatch::poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || _handled.contains(dialog))
        return;
    // Marked even if the action leaves the dialog open, so later ticks skip it.
    _handled.append(dialog);
    _seen.append(
        {QString::fromLatin1(dialog->metaObject()->className()), label_texts(dialog), dialog});
    if (_act)
        _act(dialog);
    else
        dialog->reject();
}

QStringList label_texts(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace qorvel::test
