/*
 * Shows a small floating volume panel with a slider and its number. A move by the user runs from
 * the slider through _on_value to the label and out as value_changed, while set_value goes the
 * other way with the slider's signals blocked, so a value set from outside is not sent back.
 */
#include "ui/player/volume_popup.h"

#include "core/app/theme.h"
#include "ui/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>

namespace qorvel {

namespace {

QString slider_qss() {
    const QString hi = SURFACE_HI.name();
    const QString r2 = QString::number(R::px(2));
    // Each arg call fills the lowest markers left, so the order of the calls matters. The handle
    // is centred by its negative margin: unscaled, a groove of 4 plus 4 above and 4 below gives
    // its height of 12.
    return QStringLiteral(
               "QSlider::groove:horizontal { height: %1px; background: %2; border-radius: %3px; }"
               " QSlider::sub-page:horizontal { background: %4; border-radius: %3px; }"
               " QSlider::add-page:horizontal { background: %2; border-radius: %3px; }"
               " QSlider::handle:horizontal { width: %5px; height: %5px; background: #FFFFFF;"
               " border-radius: %6px; margin: -%7px 0; }")
        .arg(R::px(4))
        .arg(hi, r2, ACCENT.name())
        .arg(R::px(12))
        .arg(R::px(6))
        .arg(R::px(4));
}

} // namespace

VolumePopup::VolumePopup(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // The style sheet's QFrame#panel rule matches this name.
    setObjectName(QStringLiteral("panel"));
    setMouseTracking(true);
    setFixedSize(R::px(168), R::px(52));
    setStyleSheet(
        QStringLiteral("QFrame#panel { background: rgba(11,17,31,150); border: 1px solid "
                       "rgba(255,255,255,26); border-radius: %1px; } QLabel { background: "
                       "transparent; } QSlider { background: transparent; }")
            .arg(R::px(12)));

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(R::px(12), R::px(6), R::px(12), R::px(6));
    lay->setSpacing(R::px(10));

    slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setFixedHeight(R::px(24));
    slider->setStyleSheet(slider_qss());
    connect(slider, &QSlider::valueChanged, this, &VolumePopup::_on_value);
    lay->addWidget(slider, 1);

    value_lbl = new_plain_label(QStringLiteral("100"));
    // A fixed width keeps the slider from changing length as the number goes from one digit to
    // three.
    value_lbl->setFixedWidth(R::px(30));
    value_lbl->setAlignment(Qt::AlignCenter);
    value_lbl->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_MAIN.name()).arg(R::fs(11)));
    lay->addWidget(value_lbl);
}

void VolumePopup::set_value(int v) {
    const bool was_blocked = slider->blockSignals(true);
    slider->setValue(v);
    slider->blockSignals(was_blocked);
    // Set by hand, because _on_value does not run while the signals are blocked.
    value_lbl->setText(QString::number(v));
}

void VolumePopup::_on_value(int v) {
    value_lbl->setText(QString::number(v));
    emit value_changed(v);
}

void VolumePopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1.0));
    p.setBrush(QColor(11, 17, 31, 150));
    const double radius = R::px(12);
    // The half-pixel inset puts the one-pixel outline on whole pixels, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace qorvel
