#include "ui/player/band_fill.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <cmath>

namespace qorvel {

namespace {

// Qt fills an antialiased shape of this many spans or more in parts on its thread pool.
constexpr int POOLED_SPANS = 96;

// The part of a convex polygon between the horizontal lines y = top and y = bottom.
QPolygonF band_of(const QPolygonF& poly, double top, double bottom) {
    const auto clip = [](const QPolygonF& in, double y, bool keep_below) {
        QPolygonF out;
        const auto inside = [&](const QPointF& q) { return keep_below ? q.y() >= y : q.y() <= y; };
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF& a = in[i];
            const QPointF& b = in[(i + 1) % in.size()];
            if (inside(a))
                out << a;
            if (inside(a) != inside(b)) {
                const double f = (y - a.y()) / (b.y() - a.y());
                out << QPointF(a.x() + f * (b.x() - a.x()), y);
            }
        }
        return out;
    };
    return clip(clip(poly, top, true), bottom, false);
}

// At most how many spans an antialiased fill of `poly` makes: one run inside per row, and a run
// for each pixel an edge crosses; edges along a row boundary cross none.
double spans_at_most(const QPolygonF& poly, int rows) {
    double spans = rows;
    for (qsizetype i = 0; i < poly.size(); ++i) {
        const QPointF d = poly[(i + 1) % poly.size()] - poly[i];
        if (d.y() != 0)
            spans += std::abs(d.x()) + std::abs(d.y()) + 2;
    }
    return spans;
}

// Fills the rows [top, bottom) of a convex polygon given in device pixels, halving the band
// until it is small enough.
void fill_rows(QPainter& p, const QPolygonF& poly, int top, int bottom) {
    const QPolygonF band = band_of(poly, top, bottom);
    if (band.size() < 3)
        return;
    if (bottom - top > 1 && spans_at_most(band, bottom - top) >= POOLED_SPANS) {
        const int middle = top + (bottom - top) / 2;
        fill_rows(p, poly, top, middle);
        fill_rows(p, poly, middle, bottom);
        return;
    }
    p.drawPolygon(band);
}

} // namespace

void fill_convex_in_bands(QPainter& p, const QPolygonF& shape) {
    const QTransform device = p.deviceTransform();
    const QPolygonF on_device = device.map(shape);
    p.save();
    // Drawn in device pixels: the world transform that undoes the rest of the way to the device.
    p.setTransform(device.inverted() * p.worldTransform());
    const QRectF box = on_device.boundingRect();
    fill_rows(p, on_device, int(std::floor(box.top())), int(std::ceil(box.bottom())));
    p.restore();
}

} // namespace qorvel
