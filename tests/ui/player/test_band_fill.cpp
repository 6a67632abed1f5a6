// A convex shape filled in bands of device rows against one fill of it: the record's sheen at
// turns where its edges lie flat or steep, slivers, and painters that scale or shift.

#include "ui/player/band_fill.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

using namespace qorvel;

namespace {

// The record's sheen: a sixth of a disc of radius r around (cx, cy), turned by `deg`.
QPolygonF sheen(double cx, double cy, double r, double deg) {
    QPainterPath path;
    const QRectF pie(-r, -r, 2 * r, 2 * r);
    path.moveTo(pie.center());
    path.arcTo(pie, -30.0, 60.0);
    path.closeSubpath();
    QTransform t;
    t.translate(cx, cy);
    t.rotate(deg);
    return t.map(path).toFillPolygon();
}

// A translucent fill over a striped backdrop, so that a pixel covered twice or not at all
// shows; `banded` chooses the fill.
QImage painted(const QPolygonF& shape, const QTransform& world, qreal dpr, bool banded) {
    QImage img(QSize(420, 320) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(QColor(11, 16, 28));
    QPainter p(&img);
    p.fillRect(QRectF(0, 100, 420, 60), QColor(120, 40, 90));
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(world);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    if (banded)
        fill_convex_in_bands(p, shape);
    else
        p.drawPolygon(shape);
    return img;
}

int largest_difference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int row = 0; row < a.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(row));
        for (int col = 0; col < a.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

} // namespace

class BandFillTest : public QObject {
    Q_OBJECT
private slots:
    void same_pixels_as_one_fill_data() {
        QTest::addColumn<QPolygonF>("shape");
        QTest::addColumn<QTransform>("world");
        QTest::addColumn<qreal>("dpr");
        for (const double deg : {0.0, 1.8, 44.1, 90.0, 133.2, 181.8, 270.0, 331.2})
            QTest::addRow("sheen at %g degrees", deg)
                << sheen(210, 160, 150, deg) << QTransform() << qreal(1);
        QTest::newRow("sheen of a small record")
            << sheen(60.5, 50.25, 37.3, 17.0) << QTransform() << qreal(1);
        // Edges that run almost along the rows: each crosses hundreds of pixels in a few rows.
        QTest::newRow("flat sliver")
            << QPolygonF({{5.3, 40.2}, {410.7, 47.9}, {402.1, 52.6}}) << QTransform() << qreal(1);
        QTest::newRow("steep sliver") << QPolygonF({{200.2, 3.1}, {203.9, 310.4}, {198.6, 300.0}})
                                      << QTransform() << qreal(1);
        QTest::newRow("shape within one row")
            << QPolygonF({{10.2, 20.1}, {300.5, 20.3}, {150.0, 20.9}}) << QTransform() << qreal(1);
        // A painter that shifts (a widget inside its window) or scales (a high-density screen).
        QTest::newRow("shifted painter")
            << sheen(150, 120, 100, 71.4) << QTransform::fromTranslate(37, 23.5) << qreal(1);
        QTest::newRow("scaled painter")
            << sheen(140, 110, 90, 205.2) << QTransform::fromScale(1.5, 1.5) << qreal(1);
        QTest::newRow("device pixel ratio 1.5")
            << sheen(200, 150, 120, 301.0) << QTransform() << qreal(1.5);
        QTest::newRow("device pixel ratio 2, shifted")
            << sheen(180, 140, 110, 12.6) << QTransform::fromTranslate(13, 7) << qreal(2);
    }
    void same_pixels_as_one_fill() {
        QFETCH(QPolygonF, shape);
        QFETCH(QTransform, world);
        QFETCH(qreal, dpr);
        const QImage one = painted(shape, world, dpr, false);
        const QImage bands = painted(shape, world, dpr, true);
        QVERIFY(one != painted(QPolygonF(), world, dpr, false)); // the shape shows at all
        // Qt rounds each band's corners to 1/64 of a pixel, which moves the coverage of a pixel
        // on a cut edge by a few 256ths: two levels of this colour at most. A row filled twice
        // or left out differs by tens of levels.
        const int largest = largest_difference(one, bands);
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
    }
};

QTEST_MAIN(BandFillTest)
#include "test_band_fill.moc"
