/*
 * Animates LED-style level bars while playing. Each timer tick hands _advance either the feed's
 * latest levels or null for simulated motion; _advance eases the shared levels and asks for a
 * repaint, and paintEvent turns them into lit cells. Play state and visibility both decide whether
 * the feed runs, so a change of either goes through _sync_feed.
 */
#include "ui/spectrum_bars.h"

#include "core/spectrum_feed.h"
#include "core/theme.h"
#include "ui/spectrum_geometry.h"

#include <QPainter>
#include <QTimer>

namespace qorvel {

const int SpectrumBars::BARS = BANDS;

SpectrumBars::SpectrumBars(QWidget* parent)
    : QWidget(parent) {
    playing = false;
    time = 0;
    // _advance and paintEvent index up to BARS without a check, so levels must keep this length.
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
        if (!_timer->isActive()) {
            _timer->start();
        }
    } else {
        _timer->stop();
        // No tick follows the stop, so the bars are cleared in one step and the repaint is
        // requested here.
        std::fill(levels.begin(), levels.end(), 0.0);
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
    spectrum_feed().activate(playing && isVisible());
}

void SpectrumBars::_tick() {
    SpectrumFeed& feed = spectrum_feed();
    if (feed.available() && feed.ready()) {
        // One published snapshot per tick; the feed never changes it after publishing.
        const auto snapshot = feed.levels();
        // The span only borrows the values; the local snapshot must outlive the _advance call.
        const std::span<const double> src(snapshot->data(), snapshot->size());
        _advance(&src);
    } else {
        _advance(nullptr);
    }
}

void SpectrumBars::_advance(const std::span<const double>* real) {
    ++time;
    for (int i = 0; i < BARS; ++i) {
        if (real) {
            // Bars past the end of a short snapshot sink towards 0: with 10 values, bar 12 gets
            // target 0.0.
            const double target = std::size_t(i) < real->size() ? (*real)[i] : 0.0;
            levels[i] = spectrum::follow_real(levels[i], target);
        } else {
            levels[i] = spectrum::follow_sim(levels[i], spectrum::sim_target(i, time));
        }
    }
    update();
}

QColor SpectrumBars::_led_color(double f) {
    return spectrum::led_color(f);
}

void SpectrumBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const spectrum::LedLayout l = spectrum::led_layout(width(), height(), BARS, R::px(8), R::px(2));
    const QColor dim(255, 255, 255, spectrum::LED_DIM_A);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < BARS; ++i) {
        const int lit = spectrum::lit_rows(levels[i], l.rows);
        for (int g = 0; g < l.rows; ++g) {
            // The colour is taken at the cell's middle: with 10 rows, row 0 gives 0.05 and row 9
            // gives 0.95.
            p.setBrush(g < lit ? _led_color((g + 0.5) / l.rows) : dim);
            const QRect cell = spectrum::led_cell(l, i, g);
            p.drawRoundedRect(cell.x(), cell.y(), cell.width(), cell.height(), l.radius, l.radius);
        }
    }
}

} // namespace qorvel
