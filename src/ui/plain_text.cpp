#include "ui/plain_text.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

namespace qorvel {

QLabel* new_plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tooltip(const QString& text) {
    // The tooltip label decides by this same test whether a text is rich.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void set_plain_tooltip(QWidget* widget, const QString& text) {
    widget->setToolTip(plain_tooltip(text));
}

void show_plain_warning(QWidget* parent, const QString& title, const QString& text) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Return and Enter press OK wherever the focus is: without a default button set, the box
    // only has one while the button itself holds the focus.
    box->setDefaultButton(QMessageBox::Ok);
    box->exec();
    delete box;
}

} // namespace qorvel
