#pragma once
// A one-line label that paints its text shortened with an ellipsis to the width its layout
// gives it, and never asks that layout for more.

#include <QLabel>

namespace qorvel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::Alignment align = Qt::AlignLeft,
                         Qt::TextElideMode elide = Qt::ElideMiddle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Alignment _align;
    Qt::TextElideMode _elide;
};

} // namespace qorvel
