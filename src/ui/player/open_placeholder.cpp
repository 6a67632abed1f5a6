/*
 * Builds the empty page as a centred column and paints its round button by hand. Enter and leave
 * events flip one hover flag and request a repaint; the paint event derives pen and fill from that
 * flag and the shapes from the widget's rectangle. A click on the button leaves the page as its
 * own clicked signal.
 */
#include "ui/player/open_placeholder.h"

#include "core/app/theme.h"
#include "ui/plain_text.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qorvel {

PlusGeometry plus_geometry(const QRect& r, int inset) {
    PlusGeometry g;
    // Half the outline's width falls outside the ellipse it follows, so the circle is drawn in
    // from the widget's edge to keep the stroke from being cut off.
    g.circle = QRectF(r).adjusted(inset, inset, -inset, -inset);
    g.centre = r.center();
    // The shorter side sets the arm: a 72 by 72 rectangle gives 17.28, so the plus spans 34.56
    // without its caps.
    g.arm = std::min(r.width(), r.height()) * 0.24;
    return g;
}

PlusButton::PlusButton(int size, QWidget* parent)
    : QAbstractButton(parent) {
    _hovered = false;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    set_plain_tooltip(this, QStringLiteral("打开文件"));
    setFixedSize(size, size);
}

void PlusButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PlusButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QPen PlusButton::outline_pen() const {
    QPen pen(ACCENT, R::px(2));
    if (!_hovered) {
        pen.setStyle(Qt::DashLine);
        // Qt counts dash lengths in pen widths, not pixels: with a pen 2 wide, a pattern of 6 and
        // 4 draws dashes of 12 and gaps of 8.
        pen.setDashPattern({qreal(R::px(6)), qreal(R::px(4))});
    }
    return pen;
}

QColor PlusButton::fill_color() const {
    QColor fill = ACCENT;
    fill.setAlpha(_hovered ? 60 : 24);
    return fill;
}

void PlusButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PlusGeometry g = plus_geometry(rect(), R::px(1));
    p.setPen(outline_pen());
    p.setBrush(fill_color());
    p.drawEllipse(g.circle);
    QPen line_pen(ACCENT, R::px(4));
    // Round caps lengthen each end of a stroke by half the pen's width beyond the arm.
    line_pen.setCapStyle(Qt::RoundCap);
    p.setPen(line_pen);
    const QPointF c(g.centre);
    p.drawLine(QPointF(c.x() - g.arm, c.y()), QPointF(c.x() + g.arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - g.arm), QPointF(c.x(), c.y() + g.arm));
}

OpenPlaceholder::OpenPlaceholder(QWidget* parent)
    : QWidget(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setAlignment(Qt::AlignCenter);
    lay->setSpacing(R::px(14));

    // Created without a parent; adding it to the layout makes this page its owner.
    plus_btn = new PlusButton(R::px(72));
    connect(plus_btn, &PlusButton::clicked, this, &OpenPlaceholder::clicked);
    lay->addWidget(plus_btn, 0, Qt::AlignHCenter);

    auto* title = new_plain_label(QStringLiteral("选择文件开始播放"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_DIM.name()).arg(R::fs(15)));
    lay->addWidget(title, 0, Qt::AlignHCenter);

    auto* sub = new_plain_label(QStringLiteral("支持拖放音视频文件到窗口"));
    sub->setObjectName(QStringLiteral("emptySub"));
    sub->setAlignment(Qt::AlignCenter);
    sub->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(13)));
    lay->addWidget(sub, 0, Qt::AlignHCenter);
}

} // namespace qorvel
