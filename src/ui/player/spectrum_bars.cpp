/*
 * Animates and paints the meter around one shared vector, levels: _advance() writes it on each
 * tick and the paint code reads it. Both derive the grid from the current widget size through
 * _layout(), so the area a tick invalidates matches the cells a paint draws. set_playing() is what
 * starts and stops the ticks.
 */
#include "ui/player/spectrum_bars.h"

#include "core/app/theme.h"
#include "core/playback/spectrum_feed.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace qorvel {

namespace {

// Draws the cells of `column` into `p`, lit up to `lit` rows, shifted left by `dx` pixels.
void draw_column(QPainter& p, const spectrum::LedLayout& l, int column, int lit, int dx) {
    const QColor dim(255, 255, 255, spectrum::LED_DIM_A);
    for (int g = 0; g < l.rows; ++g) {
        // The colour is taken at the row's centre: of 10 rows, the bottom one uses 0.05 and the
        // top one 0.95.
        p.setBrush(g < lit ? spectrum::led_color((g + 0.5) / l.rows) : dim);
        const QRect cell = spectrum::led_cell(l, column, g);
        p.drawRoundedRect(cell.x() - dx, cell.y(), cell.width(), cell.height(), l.radius, l.radius);
    }
}

// The rows from..to (inclusive, 0 = bottom) of a column, full cell width.
QRect row_span(const spectrum::LedLayout& l, int column, int from, int to) {
    const QRect low = spectrum::led_cell(l, column, from);
    const QRect high = spectrum::led_cell(l, column, to);
    // Rows count upwards but y grows downwards, so the higher row supplies the top edge. Both
    // corners are inclusive, as QRect's two-point constructor expects.
    return QRect(QPoint(low.left(), high.top()), QPoint(low.right(), low.bottom()));
}

} // namespace

const int SpectrumBars::BARS = BANDS;

SpectrumBars::SpectrumBars(QWidget* parent)
    : QWidget(parent) {
    playing = false;
    time = 0;
    // Must keep one entry per column: _advance() and the paint code index it up to BARS without a
    // check.
    levels.assign(BARS, 0.0);
    setMinimumSize(R::px(300), R::px(120));
    _timer = new QTimer(this);
    _timer->setInterval(40);
    connect(_timer, &QTimer::timeout, this, &SpectrumBars::_tick);
}

void SpectrumBars::set_playing(bool play) {
    playing = play;
    _sync_feed();
    if (play) {
        // Starting a running timer would restart its interval, and repeated calls would put off
        // the next tick.
        if (!_timer->isActive()) {
            _timer->start();
        }
    } else {
        _timer->stop();
        std::fill(levels.begin(), levels.end(), 0.0);
        // With the ticks stopped, nothing else would repaint the cleared columns.
        update();
    }
}

void SpectrumBars::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _sync_feed();
}

void SpectrumBars::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _sync_feed();
}

void SpectrumBars::_sync_feed() {
    // Hiding releases the feed but leaves the timer running, so ticks continue while hidden if
    // playback is on.
    spectrum_feed().activate(playing && isVisible());
}

void SpectrumBars::_tick() {
    SpectrumFeed& feed = spectrum_feed();
    if (feed.available() && feed.ready()) {
        // One published snapshot per tick; the feed never changes it after publishing.
        const auto snapshot = feed.levels();
        // The span only borrows the snapshot's storage, so the snapshot has to stay in scope until
        // _advance() returns.
        const std::span<const double> src(snapshot->data(), snapshot->size());
        _advance(&src);
    } else {
        _advance(nullptr);
    }
}

void SpectrumBars::_advance(const std::span<const double>* real) {
    // Counted with real levels too, so the wave's phase moves on while it is not in use.
    ++time;
    const spectrum::LedLayout l = _layout();
    const bool apart = spectrum::cells_apart(l, BARS);
    for (int i = 0; i < BARS; ++i) {
        const int lit_before = spectrum::lit_rows(levels[i], l.rows);
        if (real) {
            const double target = std::size_t(i) < real->size() ? (*real)[i] : 0.0;
            levels[i] = spectrum::follow_real(levels[i], target);
        } else {
            levels[i] = spectrum::follow_sim(levels[i], spectrum::sim_target(i, time));
        }
        // A change from 3 to 5 lit rows repaints rows 3 and 4, and so does a change from 5 to 3.
        // If cells touch, a row range cannot be isolated and the whole widget is repainted.
        const int lit_after = spectrum::lit_rows(levels[i], l.rows);
        // A cell looks the same at any level until it turns lit or dim: only those repaint.
        if (lit_after != lit_before && apart)
            update(row_span(l, i, std::min(lit_before, lit_after),
                            std::max(lit_before, lit_after) - 1));
        else if (lit_after != lit_before)
            update();
    }
}

QColor SpectrumBars::_led_color(double f) {
    return spectrum::led_color(f);
}

spectrum::LedLayout SpectrumBars::_layout() const {
    return spectrum::led_layout(width(), height(), BARS, R::px(8), R::px(2));
}

// The cache is keyed by widget size and pixel ratio, not by the layout, so l must be the layout of
// the current size. The returned reference shows new strips after the next rebuild.
const SpectrumBars::Strips& SpectrumBars::_strips(const spectrum::LedLayout& l) {
    const qreal dpr = devicePixelRatioF();
    if (_cache.size == size() && _cache.dpr == dpr)
        return _cache;
    // Column 0's cells, moved to the strip's left edge by a whole number of pixels, so that
    // every pixel comes out as it would in place.
    const QRect column = row_span(l, 0, 0, l.rows - 1);
    const QSize strip(column.width(), height());
    const auto render = [&](int lit) {
        // Allocated in device pixels but painted in logical ones: a 10 x 200 strip at ratio 2
        // holds 20 x 400 pixels.
        QPixmap pm(strip * dpr);
        pm.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined, and the gaps must let the background through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        draw_column(p, l, 0, lit, column.x());
        return pm;
    };
    // The values follow the member order of Strips, lit before dim.
    _cache = Strips{size(), dpr, render(l.rows), render(0)};
    return _cache;
}

void SpectrumBars::paint_direct(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const spectrum::LedLayout l = _layout();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < BARS; ++i)
        draw_column(p, l, i, spectrum::lit_rows(levels[i], l.rows), 0);
}

void SpectrumBars::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const spectrum::LedLayout l = _layout();
    if (!spectrum::cells_apart(l, BARS)) {
        paint_direct(p);
        return;
    }
    const Strips& s = _strips(l);
    const qreal dpr = s.dpr;
    const int h = height();
    for (int i = 0; i < BARS; ++i) {
        // Cell width is the same in each column and only x differs, which is why strips made from
        // column 0 fit them all.
        const QRect cells = row_span(l, i, 0, l.rows - 1);
        const QRect column(cells.x(), 0, cells.width(), h);
        if (!event->region().intersects(column))
            continue;
        // Cut between the highest lit row and the lowest dim one: in the gap between cells.
        const int lit = spectrum::lit_rows(levels[i], l.rows);
        // With no row lit the cut is the widget's height, so the dim strip covers everything and
        // the lit copy is skipped as empty.
        const int cut = lit > 0 ? spectrum::led_cell(l, i, lit - 1).top() : h;
        const auto copy = [&](const QPixmap& from, int top, int bottom) {
            if (bottom <= top)
                return;
            // The target is in logical pixels, the source in device pixels: at ratio 2, rows 50 to
            // 200 come from 100 to 400.
            p.drawPixmap(QRectF(column.x(), top, column.width(), bottom - top), from,
                         QRectF(0, top * dpr, column.width() * dpr, (bottom - top) * dpr));
        };
        copy(s.dim, 0, cut);
        copy(s.lit, cut, h);
    }
}

} // namespace qorvel
