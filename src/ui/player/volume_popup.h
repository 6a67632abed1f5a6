#pragma once
// The volume popup of a control bar: a frameless, translucent tool window with a 0..100 slider
// and the value beside it. The bar creates it without a parent and deletes it itself.

#include <QFrame>

class QLabel;
class QSlider;

namespace qorvel {

class VolumePopup : public QFrame {
    Q_OBJECT
public:
    explicit VolumePopup(QWidget* parent = nullptr);

    // Shows `v` without emitting anything.
    void set_value(int v);

    QSlider* slider = nullptr;
    QLabel* value_lbl = nullptr;

Q_SIGNALS:
    // The user moved the slider.
    void value_changed(int v);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _on_value(int v);
};

} // namespace qorvel
