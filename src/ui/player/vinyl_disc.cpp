/*
 * Paints a record player and repaints only the parts that change. Engine signals store position
 * and duration, and _arm_progress turns them into a stepped progress that decides whether the
 * tonearm has moved. The timer turns the sheen and also carries the arm moves collected in
 * _arm_pending. A paint first refreshes the cached layers, then stacks record, sheen, label and
 * arm. The area methods must cover what the matching draw methods paint, so a changed shape or
 * offset has to be changed in both, or stale pixels stay behind.
 */
#include "ui/player/vinyl_disc.h"

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "ui/player/band_fill.h"
#include "ui/player/vinyl_geometry.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTimer>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace qorvel {

namespace {

// Whole-pixel forms of the painter calls: each coordinate truncated toward zero.
int whole(double v) {
    return int(std::trunc(v));
}

void ellipse_px(QPainter& p, double x, double y, double w, double h) {
    p.drawEllipse(whole(x), whole(y), whole(w), whole(h));
}

// Room around a drawn shape for its antialiased edge.
constexpr int EDGE = 2;

QRect grown(const QRectF& r, int by) {
    // The rectangle is rounded outward before it grows: 10.2 to 15.2 becomes 10 to 16, and with by
    // = 2 it ends as 8 to 18.
    return r.toAlignedRect().adjusted(-by, -by, by, by);
}

// The sheen: a sixth of the record from its centre, turned by `deg` degrees, as the polygon
// that is filled.
QPolygonF sheen_shape(const vinyl::Disc& d, double deg) {
    // Built around the origin so that the rotation below turns it about the record's centre.
    // Truncation can shift the middle by half a pixel: r = 92.5 gives x = -92 and a width of 185,
    // so the path starts at pie.center() and not at (0, 0).
    const QRectF pie(whole(-d.r), whole(-d.r), whole(2 * d.r), whole(2 * d.r));
    QPainterPath path;
    path.moveTo(pie.center());
    path.arcTo(pie, -30.0, 60.0);
    path.closeSubpath();
    QTransform t;
    // QTransform applies the last call first: the points are rotated about the origin, then moved
    // to the record.
    t.translate(d.cx, d.cy);
    t.rotate(deg);
    return t.map(path).toFillPolygon();
}

} // namespace

VinylDisc::VinylDisc(QWidget* parent)
    : QWidget(parent) {
    angle = 0.0;
    spinning = false;
    setMinimumSize(R::px(200), R::px(200));
    _timer = new QTimer(this);
    _timer->setInterval(50);
    connect(_timer, &QTimer::timeout, this, &VinylDisc::_tick);
    _pos_ms = 0;
    _dur_ms = 0;
    connect(&engine(), &PlayerEngine::position_changed, this, &VinylDisc::_on_progress);
    connect(&engine(), &PlayerEngine::duration_changed, this, &VinylDisc::_on_duration);
}

// The timer is touched only on a change, so a repeated call does not restart a running interval.
// On a stop no further tick comes to flush _arm_pending, so it is repainted here.
void VinylDisc::set_spinning(bool spin) {
    if (spin && !spinning) {
        _timer->start();
    } else if (!spin && spinning) {
        _timer->stop();
    }
    spinning = spin;
    update(QRegion(_arm_area()) + _arm_pending); // the lamp, and an arm moved since the last tick
    _arm_pending = QRect();
}

// The progress the arm shows: it steps when the stylus moves by a pixel.
double VinylDisc::_arm_progress() const {
    const vinyl::Disc d = vinyl::disc_geometry(width(), height());
    return vinyl::arm_progress(vinyl::progress(_pos_ms, _dur_ms), d.r);
}

// Position and duration move the stylus only when they change the progress the arm shows.
void VinylDisc::_on_progress(qint64 pos) {
    // The progress and the area both derive from _pos_ms, so they are taken before it is
    // overwritten; the old area is needed to clear the arm from its former place.
    const double before = _arm_progress();
    const QRect area = _arm_area();
    _pos_ms = pos;
    if (_arm_progress() != before)
        _arm_moved(area);
}

void VinylDisc::_on_duration(qint64 dur) {
    // A late duration moves the arm too: at position 30000, going from duration 0 to 120000 lifts
    // the raw progress from 0 to 0.25.
    const double before = _arm_progress();
    const QRect area = _arm_area();
    _dur_ms = dur;
    if (_arm_progress() != before)
        _arm_moved(area);
}

void VinylDisc::_tick() {
    const double before = angle;
    angle = vinyl::next_angle(angle);
    // The old wedge is included so that it gets erased, not just the new one painted.
    update(QRegion(_sheen_area(before) | _sheen_area(angle)) + _arm_pending);
    _arm_pending = QRect();
}

// While the record turns, a moved arm is painted with the next turn of the sheen, in the same
// frame; otherwise at once.
void VinylDisc::_arm_moved(const QRect& before) {
    const QRect area = before | _arm_area();
    if (_timer->isActive())
        _arm_pending |= area;
    else
        update(area);
}

QRect VinylDisc::_sheen_area(double deg) const {
    return grown(sheen_shape(vinyl::disc_geometry(width(), height()), deg).boundingRect(), EDGE);
}

QRect VinylDisc::_arm_area() const {
    const vinyl::Disc d = vinyl::disc_geometry(width(), height());
    const double r = d.r;
    const vinyl::Tonearm t =
        vinyl::tonearm_geometry(width(), height(), d.cx, d.cy, r, _arm_progress());
    // Every element keeps within the base's radius (the widest part, with its pen) of the
    // polyline base - bend - elbow - needle tip, or of that polyline moved by the shadow's
    // offset.
    const QPointF tip(t.gx + t.vx * 0.005 * r, t.gy + t.vy * 0.005 * r);
    // The same offset as sh_x and sh_y in _draw_tonearm. The tip above lies 0.005 r past the
    // stylus because the needle is drawn to 0.175 r from the elbow while the stylus is at 0.17 r.
    const QPointF shadow(0.014 * r, 0.026 * r);
    const QPointF points[] = {{t.bx, t.by}, {t.kx, t.ky}, {t.ax, t.ay}, tip};
    double x0 = t.bx, y0 = t.by, x1 = t.bx, y1 = t.by;
    for (const QPointF& pt : points) {
        for (const QPointF& q : {pt, pt + shadow}) {
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
    }
    const QRectF box(QPointF(x0, y0), QPointF(x1, y1));
    // At r = 92 this is 7.82 + 1 = 8.82 pixels, since 0.008 r = 0.736 is below the pen's one-pixel
    // minimum.
    const double reach = t.base_r + std::max(1.0, 0.008 * r);
    return grown(box.adjusted(-reach, -reach, reach, reach), EDGE);
}

VinylDisc::Layer VinylDisc::_layer(const QRect& area,
                                   void (VinylDisc::*draw)(QPainter&, double, double, double)
                                       const) const {
    if (area.isEmpty())
        return {};
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels, and the ratio set on it lets the draw methods keep
    // using widget units: an area 188 wide at ratio 1.5 gets 282 pixels.
    Layer layer{QPixmap(area.size() * dpr), area.topLeft()};
    layer.pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, so it has to be cleared before shapes are drawn on
    // it.
    layer.pixmap.fill(Qt::transparent);
    QPainter p(&layer.pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A whole-pixel shift: every shape lands on the same pixels as on the widget.
    p.translate(-area.topLeft());
    const vinyl::Disc d = vinyl::disc_geometry(width(), height());
    (this->*draw)(p, d.cx, d.cy, d.r);
    return layer;
}

void VinylDisc::_update_layers() {
    const LayerKey key{size(), devicePixelRatioF()};
    const vinyl::Disc d = vinyl::disc_geometry(width(), height());
    // Covers a resize and a move to a screen with another pixel ratio. The default key holds an
    // invalid size, so the first paint builds everything.
    if (key != _key) {
        _key = key;
        _record = _layer(grown(QRectF(d.cx - d.r, d.cy - d.r, 2 * d.r, 2 * d.r), EDGE),
                         &VinylDisc::_draw_record);
        // Radius and truncation repeat those of _draw_label; a larger label there would be cut off
        // by this layer.
        const double tag_r = 0.32 * d.r;
        _label = _layer(
            QRect(whole(d.cx - tag_r), whole(d.cy - tag_r), whole(2 * tag_r), whole(2 * tag_r))
                .adjusted(-EDGE, -EDGE, EDGE, EDGE),
            &VinylDisc::_draw_label);
        // No progress in 0..1 equals -1, so the check below draws the arm again for the new size.
        _arm_prog = -1;
    }
    const double prog = _arm_progress();
    if (prog != _arm_prog || spinning != _arm_lamp) {
        _arm = _layer(_arm_area(), &VinylDisc::_draw_tonearm);
        _arm_prog = prog;
        _arm_lamp = spinning;
    }
}

void VinylDisc::paintEvent(QPaintEvent* event) {
    _update_layers();
    QPainter p(this);
    p.drawPixmap(_record.origin, _record.pixmap);
    // A repaint that misses the wedge, such as one for a moved arm elsewhere, skips the only shape
    // not held in a layer.
    if (event->region().intersects(_sheen_area(angle))) {
        p.setRenderHint(QPainter::Antialiasing);
        const vinyl::Disc d = vinyl::disc_geometry(width(), height());
        _draw_sheen(p, d.cx, d.cy, d.r);
    }
    p.drawPixmap(_label.origin, _label.pixmap);
    p.drawPixmap(_arm.origin, _arm.pixmap);
}

void VinylDisc::paint_direct(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const vinyl::Disc d = vinyl::disc_geometry(width(), height());
    // The order matches paintEvent: the label has to cover the sheen's point, and the arm lies
    // over everything.
    _draw_record(p, d.cx, d.cy, d.r);
    _draw_sheen(p, d.cx, d.cy, d.r);
    _draw_label(p, d.cx, d.cy, d.r);
    _draw_tonearm(p, d.cx, d.cy, d.r);
}

void VinylDisc::_draw_record(QPainter& p, double cx, double cy, double r) const {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(14, 18, 30));
    p.drawEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));

    p.setPen(QPen(QColor(42, 53, 78, 160), 1));
    p.setBrush(Qt::NoBrush);
    // The rings run from 0.93 r down to 0.23 r. The last two, at 0.30 r and 0.23 r, end up under
    // the opaque label of radius 0.32 r.
    for (int i = 1; i <= 11; ++i) {
        const double rr = r * (1 - 0.07 * i);
        ellipse_px(p, cx - rr, cy - rr, 2 * rr, 2 * rr);
    }
}

void VinylDisc::_draw_sheen(QPainter& p, double cx, double cy, double r) const {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 12));
    // The wedge spans 60 degrees, well under 180, so the polygon is convex.
    fill_convex_in_bands(p, sheen_shape(vinyl::Disc{cx, cy, r}, angle));
    p.restore();
}

// The label and the spindle, outlined with the grooves' pen.
void VinylDisc::_draw_label(QPainter& p, double cx, double cy, double r) const {
    p.setPen(QPen(QColor(42, 53, 78, 160), 1));
    const double tag_r = 0.32 * r;
    p.setBrush(QColor(77, 141, 255));
    // At r = 92 and cx = 100, the left edge 70.56 becomes 70 and the width 58.88 becomes 58.
    ellipse_px(p, cx - tag_r, cy - tag_r, 2 * tag_r, 2 * tag_r);
    p.setBrush(QColor(17, 26, 46));
    ellipse_px(p, cx - 0.12 * r, cy - 0.12 * r, 0.24 * r, 0.24 * r);
}

void VinylDisc::_draw_tonearm(QPainter& p, double cx, double cy, double r) const {
    const double prog = _arm_progress();
    const vinyl::Tonearm t = vinyl::tonearm_geometry(width(), height(), cx, cy, r, prog);
    const double base_r = t.base_r, bx = t.bx, by = t.by;

    QPainterPath arm;
    arm.moveTo(bx, by);
    arm.lineTo(t.kx, t.ky);
    arm.lineTo(t.ax, t.ay);
    QPainterPathStroker stroker;
    stroker.setWidth(0.06 * r);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The centre line becomes a closed outline, so one path can be filled with a gradient and also
    // shifted to serve as the shadow.
    const QPainterPath arm_body = stroker.createStroke(arm);
    // A unit vector pointing up and to the left on screen, where y grows downward.
    const double lu_x = -0.70710678, lu_y = -0.70710678;
    const double sh_x = 0.014 * r, sh_y = 0.026 * r;

    // Shadow of the arm, on the record only.
    QPainterPath disc;
    disc.addEllipse(cx - r, cy - r, 2 * r, 2 * r);
    p.save();
    p.setClipPath(disc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPath(arm_body.translated(sh_x, sh_y));
    // Also lifts the clip; without this the base and the arm would be cut at the record's edge.
    p.restore();

    // Base.
    p.setPen(QPen(QColor(13, 18, 30), std::max(1.0, 0.008 * r)));
    QRadialGradient rad_b(QPointF(bx, by), 1.7 * base_r,
                          QPointF(bx - 0.45 * base_r, by - 0.45 * base_r));
    rad_b.setColorAt(0.0, QColor(99, 115, 144));
    rad_b.setColorAt(0.45, QColor(48, 59, 85));
    rad_b.setColorAt(1.0, QColor(18, 24, 38));
    p.setBrush(rad_b);
    p.drawEllipse(QRectF(bx - base_r, by - base_r, 2 * base_r, 2 * base_r));

    // Arm.
    QLinearGradient grad_a(QPointF(bx + lu_x * 2.4 * r, by + lu_y * 2.4 * r),
                           QPointF(bx - lu_x * 2.4 * r, by - lu_y * 2.4 * r));
    // The ramp reaches 2.4 r to each side of the pivot, so the pivot sits at 0.5 and the lighter
    // end lies to the upper left.
    grad_a.setColorAt(0.0, QColor(123, 141, 169));
    grad_a.setColorAt(0.22, QColor(67, 81, 109));
    grad_a.setColorAt(0.55, QColor(35, 45, 66));
    grad_a.setColorAt(1.0, QColor(13, 18, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(grad_a);
    p.drawPath(arm_body);

    // Pivot cap and pin.
    const double ax_r = 0.038 * r;
    QRadialGradient rad_c(QPointF(bx, by), 1.4 * ax_r, QPointF(bx - 0.3 * ax_r, by - 0.3 * ax_r));
    rad_c.setColorAt(0.0, QColor(162, 178, 204));
    rad_c.setColorAt(0.5, QColor(74, 88, 114));
    rad_c.setColorAt(1.0, QColor(27, 35, 52));
    // The pen stays one pixel wide up to r = 250, where 0.004 r reaches 1.
    p.setPen(QPen(QColor(12, 17, 28), std::max(1.0, 0.004 * r)));
    p.setBrush(rad_c);
    p.drawEllipse(QRectF(bx - ax_r, by - ax_r, 2 * ax_r, 2 * ax_r));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 15, 24));
    p.drawEllipse(QRectF(bx - 0.008 * r, by - 0.008 * r, 0.016 * r, 0.016 * r));

    // Headshell frame: x runs from the elbow to the stylus.
    const double a_ang = t.a_ang;
    p.save();
    p.translate(t.ax, t.ay);
    p.rotate(a_ang * 180.0 / std::numbers::pi);
    // The direction (lu_x, lu_y) turned back by a_ang into the rotated frame, so the shading keeps
    // its direction on screen as the arm swings. At 90 degrees it becomes (-0.707, 0.707).
    const double lx_l = -0.70710678 * (std::cos(a_ang) + std::sin(a_ang));
    const double ly_l = 0.70710678 * (std::sin(a_ang) - std::cos(a_ang));

    const double hc = 0.085 * r;
    QLinearGradient grad_h(QPointF(hc - lx_l * 0.05 * r, -ly_l * 0.05 * r),
                           QPointF(hc + lx_l * 0.05 * r, ly_l * 0.05 * r));
    grad_h.setColorAt(0.0, QColor(102, 119, 148));
    grad_h.setColorAt(0.45, QColor(57, 69, 94));
    grad_h.setColorAt(1.0, QColor(24, 31, 47));
    p.setPen(QPen(QColor(13, 18, 30), std::max(1.0, 0.004 * r)));
    p.setBrush(grad_h);
    // The frame is 0.17 r long, the elbow-to-stylus distance in tonearm_geometry, so it ends at
    // the stylus point and the needle reaches just past it.
    p.drawRoundedRect(QRectF(0, -0.036 * r, 0.17 * r, 0.072 * r), 0.02 * r, 0.02 * r);

    QLinearGradient grad_n(QPointF(0.14 * r, 0), QPointF(0.175 * r, 0));
    grad_n.setColorAt(0.0, QColor(126, 141, 167));
    grad_n.setColorAt(1.0, QColor(197, 208, 226));
    p.setPen(QPen(QColor(46, 56, 76), std::max(1.0, 0.003 * r)));
    p.setBrush(grad_n);
    QPainterPath needle;
    needle.moveTo(0.14 * r, -0.005 * r);
    needle.lineTo(0.175 * r, 0.0);
    needle.lineTo(0.14 * r, 0.005 * r);
    needle.closeSubpath();
    p.drawPath(needle);

    const double led_x = 0.038 * r, led_y = -0.018 * r, led_r = std::max(0.7, 0.009 * r);
    const QRectF led(led_x - led_r, led_y - led_r, 2 * led_r, 2 * led_r);
    if (spinning) {
        // The glow goes under the lamp's body and fades to zero alpha at its rim, so it shows no
        // edge.
        QRadialGradient glow(QPointF(led_x, led_y), 2.2 * led_r);
        glow.setColorAt(0.0, QColor(70, 255, 122, 150));
        glow.setColorAt(1.0, QColor(70, 255, 122, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(led_x - 2.2 * led_r, led_y - 2.2 * led_r, 4.4 * led_r, 4.4 * led_r));
        p.setPen(QPen(QColor(232, 255, 238), std::max(0.5, 0.0015 * r)));
        QRadialGradient body(QPointF(led_x - 0.3 * led_r, led_y - 0.35 * led_r), 1.6 * led_r);
        body.setColorAt(0.0, QColor(191, 255, 208));
        body.setColorAt(0.35, QColor(58, 240, 108));
        body.setColorAt(1.0, QColor(11, 138, 62));
        p.setBrush(body);
        p.drawEllipse(led);
    } else {
        p.setPen(QPen(QColor(22, 28, 34), std::max(0.5, 0.0015 * r)));
        p.setBrush(QColor(46, 53, 61));
        p.drawEllipse(led);
    }
    p.restore();
}

} // namespace qorvel
