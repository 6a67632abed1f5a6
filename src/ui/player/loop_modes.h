#pragma once
// The three loop modes of the control bars, their colours, tooltips and click cycle.

#include <QColor>
#include <QString>

namespace qorvel {

inline constexpr int LOOP_OFF = 0;  // no repeat
inline constexpr int LOOP_ONE = 1;  // repeat the current item
inline constexpr int LOOP_LIST = 2; // repeat the list

// The loop button's colour for a mode (TEXT_DIM for anything else).
QColor loop_color(int mode);
// The loop button's tooltip for a mode (empty for anything else).
QString loop_tip(int mode);
// The mode after a click: off -> list -> one -> off.
int next_loop_mode(int mode);
// Any int folded into 0..2, never negative (-1 gives 2, 4 gives 1).
int wrap_loop_mode(int value);

} // namespace qorvel
