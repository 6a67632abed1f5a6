/*
 * Shows plain text as a link. Hovering swaps the whole style sheet between two colours read from
 * the theme once, at construction; a left press is only consumed, and the left release hands the
 * address to the desktop.
 */
#include "ui/player/link_label.h"

#include "core/app/theme.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace qorvel {

LinkLabel::LinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent)
    , _url(url)
    , _normal_color(TEXT_SUB.name())
    , _hover_color(ACCENT.name()) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    _apply_style(_normal_color);
}

void LinkLabel::_apply_style(const QString& color) {
    // Both colours share one font size, so hovering does not change the space the text needs.
    setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(color).arg(R::fs(11)));
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    _apply_style(_hover_color);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    _apply_style(_normal_color);
    QLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Accepting the press keeps it from passing on to the parent widget; other buttons take
        // QLabel's default path.
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl(_url));
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace qorvel
