#pragma once
// Watches for modal dialogs while a test calls a function that runs one with exec(): every
// dialog that comes up is recorded and handed to an action (by default it is rejected), so the
// call returns.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;
class QWidget;

namespace qorvel::test {

struct SeenDialog {
    QString class_name; // the dialog's class
    QStringList texts;  // the texts of its labels, in creation order
    QPointer<QDialog> dialog;
};

class ModalWatch : public QObject {
    Q_OBJECT
public:
    // `act` runs once for each new modal dialog; without one the dialog is rejected.
    explicit ModalWatch(std::function<void(QDialog*)> act = {}, QObject* parent = nullptr);

    const QList<SeenDialog>& seen() const { return _seen; }

private:
    void poll();

    std::function<void(QDialog*)> _act;
    QList<SeenDialog> _seen;
    QList<QPointer<QWidget>> _handled;
    QTimer _timer;
};

// The texts of every QLabel inside `widget`, in creation order.
QStringList label_texts(const QWidget* widget);

} // namespace qorvel::test
