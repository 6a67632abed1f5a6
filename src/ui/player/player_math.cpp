/*
 * Turns milliseconds, pixels, rates and volumes into what the controls display or apply. The
 * functions keep no state and can be called in any order; volume_hover_step() and cursor_moved()
 * judge a change over time, so their callers must store the previous time or position between
 * polls.
 */
#include "ui/player/player_math.h"

#include "core/text_rules.h"

#include <algorithm>
#include <cmath>

namespace qorvel {

// Hours are not padded, the other fields are: 3725000 ms is 3725 s and gives "1:02:05", while
// 59999 ms gives "00:59".
QString fmt_time(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    const qint64 s = text::floor_div(ms, 1000);
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 sec = s % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(sec, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2")
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(sec, 2, 10, QLatin1Char('0'));
}

int seek_value_at(int x, const QRect& groove, const QRect& handle, int minimum, int maximum) {
    // The handle's centre can travel only the groove's width less one handle. With a groove at 0
    // of width 110, a handle of 10 and a range of 0..1000, x = 55 gives offset 50, ratio 0.5 and
    // value 500; x = 3 gives offset -2 and is held at 0.
    const int span = groove.width() - handle.width();
    if (span <= 0) {
        return minimum;
    }
    const qint64 offset = qint64(x) - groove.x() - text::floor_div(handle.width(), 2);
    double ratio = double(offset) / double(span);
    ratio = std::min(ratio, 1.0);
    ratio = std::max(ratio, 0.0);
    return int(std::trunc(double(minimum) + (double(maximum) - double(minimum)) * ratio));
}

double next_rate(double current) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < RATES.size(); ++i) {
        // The strict comparison keeps the lower entry on a tie. A current rate of 1.1 is nearest
        // to 1.0 and yields 1.25; 2.0 wraps to 0.5.
        if (std::abs(RATES[i] - current) < std::abs(RATES[nearest] - current)) {
            nearest = i;
        }
    }
    return RATES[(nearest + 1) % RATES.size()];
}

QString rate_text(double rate) {
    return QString::asprintf("%g", rate) + QLatin1Char('x');
}

int volume_percent(double engine_volume) {
    return int(text::round_half_even(engine_volume));
}

int initial_last_volume(int current) {
    return current == 0 ? 60 : current;
}

int nudged_volume(int current, int delta) {
    return std::clamp(current + delta, 0, 100);
}

QString volume_glyph(int v) {
    if (v <= 0) {
        return QStringLiteral("🔇");
    }
    return v < 50 ? QStringLiteral("🔉") : QStringLiteral("🔊");
}

QString volume_tooltip(int v) {
    if (v <= 0) {
        return QStringLiteral("静音（点击恢复音量）");
    }
    return QStringLiteral("音量 %1%（点击静音，悬停拖动调音量）").arg(v);
}

QPoint volume_popup_pos(QPoint button_top_left, int button_width, QSize popup,
                        const std::optional<QRect>& available, int gap) {
    int x = button_top_left.x() + int(text::floor_div(button_width - popup.width(), 2));
    int top = 0;
    if (available) {
        // QRect::right() is the last pixel inside, hence the + 1. The left edge is applied last,
        // so a popup wider than the screen starts at its left edge.
        x = std::max(available->left(), std::min(x, available->right() - popup.width() + 1));
        top = available->top();
    }
    const int y = std::max(top, button_top_left.y() - popup.height() - gap);
    return {x, y};
}

HoverStep volume_hover_step(double now, double outside_since, bool near) {
    if (near) {
        return HoverStep::inside;
    }
    if (outside_since == 0.0) {
        return HoverStep::start_outside;
    }
    return now - outside_since > VOLUME_HIDE_AFTER_S ? HoverStep::hide : HoverStep::wait;
}

QPoint overlay_bar_target(const QRect& window_geometry, int bar_height, bool show) {
    const QRect& g = window_geometry;
    // Hidden means just under the window: for y 0, height 1080 and a bar of 90, y is 990 shown and
    // 1080 hidden.
    return {g.x(), show ? g.y() + g.height() - bar_height : g.y() + g.height()};
}

bool cursor_moved(const std::optional<QPoint>& last, QPoint now) {
    return !last || (now - *last).manhattanLength() > 2;
}

} // namespace qorvel
