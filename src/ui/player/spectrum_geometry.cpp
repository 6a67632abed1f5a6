/*
 * Computes the meter's grid in fractions of a pixel and rounds only when led_cell() asks for a
 * rectangle. The level functions are separate from the grid: the follow functions move a level
 * towards its target, and lit_rows() turns it into a row count.
 */
#include "ui/player/spectrum_geometry.h"

#include <algorithm>
#include <cmath>

namespace qorvel::spectrum {

LedLayout led_layout(int w, int h, int columns, int margin_v, int min_cell_h) {
    LedLayout l;
    l.h = h;
    l.margin_v = margin_v;
    l.gap_x = std::max(1.0, w * LED_COL_GAP);
    l.bw = (w - l.gap_x * (columns - 1)) / columns;
    l.avail = h - 2.0 * margin_v;
    l.cell_w = l.bw * (1 - 2 * LED_H_INSET);
    l.x_off = (l.bw - l.cell_w) / 2;
    const double first_h = std::max(double(min_cell_h), l.bw * LED_W_RATIO);
    l.gap_v = std::max(1.0, first_h * 0.3);
    // A first cell height fixes the row count, then the height is recomputed so the rows fill the
    // space. With avail 200, bw 20 and a small minimum, first_h is 10 and gap_v 3: 200 / 13 gives
    // 15 rows, each (200 - 42) / 15 = 10.53 high.
    const int rows = int(std::trunc(l.avail / (first_h + l.gap_v)));
    l.rows = std::max(LED_ROW_MIN, std::min(LED_ROW_MAX, rows));
    l.cell_h = (l.avail - (l.rows - 1) * l.gap_v) / l.rows;
    l.radius = std::max(1.0, std::min(l.cell_w, l.cell_h) / 2);
    return l;
}

QRect led_cell(const LedLayout& l, int column, int row) {
    const double x = column * (l.bw + l.gap_x) + l.x_off;
    const double y_bottom = l.h - l.margin_v - row * (l.cell_h + l.gap_v);
    return QRect(int(std::trunc(x)), int(std::trunc(y_bottom - l.cell_h)),
                 int(std::trunc(l.cell_w)), int(std::trunc(l.cell_h)));
}

// Positions are truncated one by one, so gaps vary by a pixel and each neighbouring pair is
// tested. One column and one row suffice, because y does not depend on the column nor x on the
// row.
bool cells_apart(const LedLayout& l, int columns) {
    const QRect first = led_cell(l, 0, 0);
    if (first.width() <= 0 || first.height() <= 0)
        return false;
    for (int g = 0; g + 1 < l.rows; ++g) {
        if (led_cell(l, 0, g + 1).bottom() >= led_cell(l, 0, g).top())
            return false;
    }
    for (int i = 0; i + 1 < columns; ++i) {
        if (led_cell(l, i, 0).right() >= led_cell(l, i + 1, 0).left())
            return false;
    }
    return true;
}

int lit_rows(double level, int rows) {
    // The small subtraction keeps a product a hair above a whole number from lighting another row.
    // Of 10 rows, 0.5 lights 5 and 0.51 lights 6.
    const double lit = std::ceil(std::max(0.0, level) * rows - 0.000001);
    return int(std::min(double(rows), lit));
}

int led_hue(double f) {
    const double c = std::max(0.0, std::min(1.0, f));
    return int(std::trunc((1.0 - c) * 120.0));
}

QColor led_color(double f) {
    return QColor::fromHsv(led_hue(f), 235, 245);
}

double sim_target(int i, qint64 time) {
    const double fi = i;
    const double t = double(time);
    double target =
        0.3 + 0.7 * std::abs(std::sin(fi * 0.35 + t * 0.12) + 0.5 * std::sin(fi * 0.9 + t * 0.05));
    // The wave stays within 0.36 (0.3 * 1.2) and 1; higher peaks are cut off.
    return std::min(1.0, target * 1.2);
}

double follow_sim(double level, double target) {
    return level + (target - level) * SIM_ATTACK;
}

double follow_real(double level, double target) {
    // Rises are faster than falls: 0.2 towards 1.0 becomes 0.64, while 1.0 towards 0 becomes 0.82.
    const double k = target > level ? REAL_ATTACK : REAL_RELEASE;
    return level + (target - level) * k;
}

} // namespace qorvel::spectrum
