#pragma once
// The LED spectrum meter of the audio page: one column of rounded cells per band, lit from the
// bottom to the column's level and coloured green to red by height. While playing, a 40 ms tick
// moves the levels towards the loopback feed's levels, or towards a simulated wave when the feed
// has none; capture is requested only while the meter is playing and visible.
//
// The cells are drawn once per size into two column strips (every cell lit, every cell dim);
// a paint copies each column's dim part and lit part from them, and a tick asks for a repaint
// of the cells that changed between lit and dim only.

#include "ui/player/spectrum_geometry.h"

#include <QPixmap>
#include <QWidget>

#include <span>
#include <vector>

class QTimer;

namespace qorvel {

class SpectrumBars : public QWidget {
    Q_OBJECT
public:
    static const int BARS; // one column per band of the spectrum feed

    explicit SpectrumBars(QWidget* parent = nullptr);

    void set_playing(bool play);

    // One tick: towards `real` levels when given (missing columns fall towards 0), otherwise
    // towards the simulated wave. _tick() reads the feed and calls this.
    void _advance(const std::span<const double>* real);
    static QColor _led_color(double f);

    // The grid drawn cell by cell with antialiased rounded rectangles, as the cached strips
    // are drawn; also the drawing for sizes whose cells touch.
    void paint_direct(QPainter& p) const;

    bool playing = false;
    qint64 time = 0;            // ticks since construction, the time base of the wave
    std::vector<double> levels; // displayed level per column, 0..1
    QTimer* timer() const { return _timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // One column's cells, all lit and all dim, for one size and pixel ratio.
    struct Strips {
        QSize size;
        qreal dpr = 0;
        QPixmap lit;
        QPixmap dim;
    };

    void _sync_feed();
    void _tick();
    spectrum::LedLayout _layout() const;
    const Strips& _strips(const spectrum::LedLayout& l);

    QTimer* _timer = nullptr;
    Strips _cache;
};

} // namespace qorvel
