#include "ui/elided_label.h"

#include <QFontMetrics>
#include <QPainter>

namespace qorvel {

ElidedLabel::ElidedLabel(const QString& text, Qt::Alignment align, Qt::TextElideMode elide)
    : QLabel()
    , _align(align)
    , _elide(elide) {
    // Painted as plain text below; the label's own size hints read it the same way.
    setTextFormat(Qt::PlainText);
    setText(text);
    // The text's own width is not counted when the layout shares out the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    const QString elided = QFontMetrics(font()).elidedText(text(), _elide, width());
    // The painter starts from the label's font and foreground colour (its style sheet's).
    QPainter painter(this);
    painter.drawText(rect(), static_cast<int>(_align | Qt::AlignVCenter), elided);
}

} // namespace qorvel
