// Fills a playlist panel with 5000 entries and moves its current item with the arrow key.
// Prints: playlist rows=5000 fill_ms=... step_ms=... rss_mib=...
//   fill_ms: set_entries of 5000 entries until the list has been laid out and painted once
//   step_ms: one Down-arrow move of the current item, painted, averaged over many moves

#include "core/app/theme.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QtTest>

#include <cstdio>

using namespace qorvel;

namespace {

const int ROWS =
    qEnvironmentVariableIsSet("BENCH_ROWS") ? qEnvironmentVariableIntValue("BENCH_ROWS") : 5000;
constexpr int STEPS = 200;

double rss_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0.0;
}

QList<MediaEntry> channels() {
    QList<MediaEntry> out;
    out.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        out.append(MediaEntry{.path = QStringLiteral("http://127.0.0.1:8000/live/%1.m3u8").arg(i),
                              .name = QStringLiteral("频道 %1 高清").arg(i),
                              .is_video = true});
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setFont(app_font(13));
    app.setStyleSheet(global_qss());

    PlaylistPanel panel;
    panel.resize(420, 900);
    panel.show();
    QCoreApplication::processEvents();
    const QList<MediaEntry> entries = channels();

    QElapsedTimer timer;
    timer.start();
    panel.set_entries(entries);
    const double build_ms = timer.nsecsElapsed() / 1e6;
    panel.repaint();
    QCoreApplication::processEvents();
    const double fill_ms = timer.nsecsElapsed() / 1e6;

    panel.mark_current(0);
    panel.list()->setFocus();
    QCoreApplication::processEvents();
    timer.restart();
    for (int i = 0; i < STEPS; ++i) {
        QTest::keyClick(panel.list(), Qt::Key_Down);
        panel.list()->viewport()->repaint();
    }
    const double step_ms = timer.nsecsElapsed() / 1e6 / STEPS;
    if (panel.current_index() != STEPS)
        std::fprintf(stderr, "unexpected current row %d\n", panel.current_index());

    if (qEnvironmentVariableIsSet("BENCH_DETAIL")) {
        std::fprintf(stderr, "set_entries alone: %.1f ms\n", build_ms);
        // A new layout pass at the same width (as after a change of height), and one at a new
        // width, which breaks every name into lines again.
        timer.restart();
        panel.list()->doItemsLayout();
        std::fprintf(stderr, "layout pass, same width: %.1f ms\n", timer.nsecsElapsed() / 1e6);
        timer.restart();
        panel.resize(520, 900);
        QCoreApplication::processEvents();
        panel.list()->doItemsLayout();
        std::fprintf(stderr, "layout pass, new width (%d px): %.1f ms\n", panel.list()->width(),
                     timer.nsecsElapsed() / 1e6);
    }
    std::printf("playlist rows=%d fill_ms=%.1f step_ms=%.2f rss_mib=%.1f\n", ROWS, fill_ms, step_ms,
                rss_mib());
    return 0;
}
