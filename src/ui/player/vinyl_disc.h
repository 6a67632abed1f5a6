#pragma once
// The spinning record of the audio page: a dark disc with grooves, a turning sheen, a blue label
// and a spindle, and a shaded tonearm whose stylus follows playback progress, with a lamp on the
// headshell that glows while the record spins.
//
// Only the sheen moves with the record, so the picture is kept in three cached layers, each
// drawn once per size: the disc with its grooves, the label with the spindle, and the tonearm
// (drawn again when the lamp changes or the stylus moves by a pixel). A paint copies them around
// the sheen, which is drawn directly, in bands that Qt fills on the GUI thread (band_fill.h). A
// tick, 20 a second, repaints the sheen's area (and the arm's, when the progress moved it since
// the last tick); while the record stands still a progress step repaints the arm's area at once.

#include <QPixmap>
#include <QRegion>
#include <QWidget>

class QPainter;
class QTimer;

namespace qorvel {

class VinylDisc : public QWidget {
    Q_OBJECT
public:
    explicit VinylDisc(QWidget* parent = nullptr);

    void set_spinning(bool spin);

    // The whole picture drawn straight onto `p`, element by element, without the cached layers:
    // what a paint of the widget shows.
    void paint_direct(QPainter& p) const;

    double angle = 0.0; // sheen rotation in degrees, [0, 360)
    bool spinning = false;
    qint64 pos_ms() const { return _pos_ms; }
    qint64 dur_ms() const { return _dur_ms; }
    QTimer* timer() const { return _timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A cached layer: transparent outside what it holds, placed at `origin` (whole pixels).
    struct Layer {
        QPixmap pixmap;
        QPoint origin;
    };
    // What the layers were drawn for; any change draws them again.
    struct LayerKey {
        QSize size;
        qreal dpr = 0;
        bool operator==(const LayerKey&) const = default;
    };

    double _arm_progress() const;
    void _on_progress(qint64 pos);
    void _on_duration(qint64 dur);
    void _tick();
    void _arm_moved(const QRect& before);
    void _draw_record(QPainter& p, double cx, double cy, double r) const;
    void _draw_sheen(QPainter& p, double cx, double cy, double r) const;
    void _draw_label(QPainter& p, double cx, double cy, double r) const;
    void _draw_tonearm(QPainter& p, double cx, double cy, double r) const;
    // The areas that the sheen at `deg` and the tonearm at the current progress may touch.
    QRect _sheen_area(double deg) const;
    QRect _arm_area() const;
    void _update_layers();
    Layer _layer(const QRect& area,
                 void (VinylDisc::*draw)(QPainter&, double, double, double) const) const;

    QTimer* _timer = nullptr;
    qint64 _pos_ms = 0;
    qint64 _dur_ms = 0;

    LayerKey _key;
    Layer _record;
    Layer _label;
    Layer _arm;
    double _arm_prog = -1; // progress and lamp state the arm layer shows
    bool _arm_lamp = false;
    QRect _arm_pending; // where a moved arm waits for the next tick's repaint
};

} // namespace qorvel
