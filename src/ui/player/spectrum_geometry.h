#pragma once
// Geometry, colours and level arithmetic of the LED spectrum meter, free of any widget so that
// the numbers can be checked directly.

#include <QColor>
#include <QRect>
#include <QtGlobal>

namespace qorvel::spectrum {

inline constexpr double LED_W_RATIO = 0.5; // first cell height as a fraction of the column width
inline constexpr int LED_ROW_MAX = 72;
inline constexpr int LED_ROW_MIN = 6;
inline constexpr int LED_DIM_A = 26;         // alpha of unlit cells
inline constexpr double LED_COL_GAP = 0.004; // column gap as a fraction of the width
inline constexpr double LED_H_INSET = 0.05;  // side margin of a cell inside its column
inline constexpr double SIM_ATTACK = 0.35;
inline constexpr double REAL_ATTACK = 0.55;
inline constexpr double REAL_RELEASE = 0.18;

// The grid for a widget of w x h pixels with `columns` columns. `margin_v` is the scaled
// vertical margin (R.px(8)) and `min_cell_h` the scaled smallest first estimate (R.px(2)).
struct LedLayout {
    int h = 0;
    int margin_v = 0;
    double gap_x = 0;
    double bw = 0; // column width
    double avail = 0;
    double cell_w = 0;
    double x_off = 0;
    double cell_h = 0; // final cell height
    double gap_v = 0;
    int rows = 0;
    double radius = 0;
};
LedLayout led_layout(int w, int h, int columns, int margin_v, int min_cell_h);

// The whole-pixel rectangle of the cell of `column` at `row` (0 = bottom).
QRect led_cell(const LedLayout& layout, int column, int row);

// Whether every cell keeps at least a pixel from its neighbours (always so at the widget's
// minimum size and above). Only then can a column be cut between two rows without cutting a
// cell.
bool cells_apart(const LedLayout& layout, int columns);

// Number of lit rows, from the bottom, for a level.
int lit_rows(double level, int rows);

// Hue (0..120) and colour of a lit cell at relative height f.
int led_hue(double f);
QColor led_color(double f);

// Target of column i of the simulated wave at tick `time`.
double sim_target(int i, qint64 time);
// One smoothing step towards a simulated or a real target.
double follow_sim(double level, double target);
double follow_real(double level, double target);

} // namespace qorvel::spectrum
