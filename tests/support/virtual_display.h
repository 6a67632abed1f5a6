#pragma once
// A private X display (Xvfb) for one test or benchmark that needs the real window system: the
// offscreen platform has no native video surface. The server picks a free display number itself
// and is ended when the object goes away.

#include <QProcess>
#include <QSize>
#include <QString>

namespace qorvel::test {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server with one screen of `size` (24-bit) and waits until it names its display;
    // false (with the reason on stderr) on failure.
    bool start(QSize size = QSize(1920, 1080));
    // The display for DISPLAY (":N"); empty before a successful start.
    QString name() const { return _name; }

private:
    QProcess _server;
    QString _name;
};

} // namespace qorvel::test
