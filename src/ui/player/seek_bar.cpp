/*
 * Takes over left-button seeking from QSlider. An accepted press sets _pressed, which routes the
 * following moves and the left release here; other events go to the base class. A press emits
 * seek_started and a first seek_committed, each move emits seek_changed, and the release emits a
 * second seek_committed before seek_finished.
 */
#include "ui/player/seek_bar.h"

#include "ui/player/player_math.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace qorvel {

SeekBar::SeekBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {}

int SeekBar::_value_at(QPoint pos) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return seek_value_at(pos.x(), groove, handle, minimum(), maximum());
}

void SeekBar::mousePressEvent(QMouseEvent* event) {
    // With an empty range there is nothing to seek, so no seek signal is emitted.
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        _pressed = true;
        const int value = _value_at(event->position().toPoint());
        setValue(value);
        emit seek_started();
        emit seek_committed(value);
        event->accept();
        return;
    }
    QSlider::mousePressEvent(event);
}

void SeekBar::mouseMoveEvent(QMouseEvent* event) {
    if (_pressed) {
        const int value = _value_at(event->position().toPoint());
        setValue(value);
        emit seek_changed(value);
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void SeekBar::mouseReleaseEvent(QMouseEvent* event) {
    if (_pressed && event->button() == Qt::LeftButton) {
        _pressed = false;
        // Commits the value the slider holds now; the release position itself is not converted.
        emit seek_committed(value());
        emit seek_finished();
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
}

} // namespace qorvel
