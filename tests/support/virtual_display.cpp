/*
 * Runs Xvfb as a child process and learns its display number from the server's standard output.
 * start() has to succeed before the name is of use, and the destructor ends the server even after
 * a failed start().
 */
#include "support/virtual_display.h"

#include <cstdio>

namespace qorvel::test {

VirtualDisplay::~VirtualDisplay() {
    if (_server.state() == QProcess::NotRunning)
        return;
    _server.terminate();
    // terminate() asks the server to exit; it is killed if it is still there after 10 s.
    if (!_server.waitForFinished(10000)) {
        _server.kill();
        _server.waitForFinished(10000);
    }
}

bool VirtualDisplay::start(QSize size) {
    const QString screen = QStringLiteral("%1x%2x24")
                               .arg(QString::number(size.width()), QString::number(size.height()));
    // -displayfd: the server takes the first free display and writes its number when it is ready.
    _server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!_server.waitForStarted()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", qPrintable(_server.errorString()));
        return false;
    }
    QByteArray number;
    // The number may arrive in pieces, so reading goes on to the newline: "9" and then "9\n" give
    // ":99".
    while (!number.contains('\n')) {
        if (!_server.waitForReadyRead(20000)) {
            std::fprintf(stderr, "Xvfb named no display within 20 s\n");
            return false;
        }
        number += _server.readAllStandardOutput();
    }
    _name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

} // namespace qorvel::test
