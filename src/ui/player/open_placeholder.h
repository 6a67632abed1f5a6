#pragma once
// The empty-state page: a round, self-painted "+" button that asks for a file, and two hint lines.

#include <QAbstractButton>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace qorvel {

// Geometry of the plus button for its rectangle `r`: the circle (shrunk by `inset`, R.px(1)),
// the centre of the plus (whole pixels) and the length of each arm.
struct PlusGeometry {
    QRectF circle;
    QPoint centre;
    double arm = 0;
};
PlusGeometry plus_geometry(const QRect& r, int inset);

class PlusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlusButton(int size, QWidget* parent = nullptr);

    bool hovered() const { return _hovered; }
    // The outline pen of the current look (dashed at rest, solid while hovered).
    QPen outline_pen() const;
    // The fill of the current look.
    QColor fill_color() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hovered = false;
};

class OpenPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit OpenPlaceholder(QWidget* parent = nullptr);

    PlusButton* plus_btn = nullptr;

Q_SIGNALS:
    void clicked();
};

} // namespace qorvel
