#pragma once
// The position slider of the control bars: a left press jumps the handle to the point under the
// cursor, and the user's interaction is reported as start, drag, commit and finish.

#include <QSlider>

namespace qorvel {

class SeekBar : public QSlider {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent = nullptr);

    // The slider value whose handle centre lies at `pos` (only x counts), from the current
    // style's groove and handle rectangles.
    int _value_at(QPoint pos) const;

Q_SIGNALS:
    void seek_started();
    void seek_changed(int value);
    void seek_committed(int value);
    void seek_finished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _pressed = false;
};

} // namespace qorvel
