#pragma once
// The spinning record of the audio page: a dark disc with grooves, a turning sheen, a blue label
// and a spindle, and a shaded tonearm whose stylus follows playback progress, with a lamp on the
// headshell that glows while the record spins.

#include <QWidget>

class QPainter;
class QTimer;

namespace qorvel {

class VinylDisc : public QWidget {
    Q_OBJECT
public:
    explicit VinylDisc(QWidget* parent = nullptr);

    void set_spinning(bool spin);

    double angle = 0.0; // sheen rotation in degrees, [0, 360)
    bool spinning = false;
    qint64 pos_ms() const { return _pos_ms; }
    qint64 dur_ms() const { return _dur_ms; }
    QTimer* timer() const { return _timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _on_progress(qint64 pos);
    void _on_duration(qint64 dur);
    void _tick();
    void _draw_tonearm(QPainter& p, double cx, double cy, double r) const;

    QTimer* _timer = nullptr;
    qint64 _pos_ms = 0;
    qint64 _dur_ms = 0;
};

} // namespace qorvel
