#pragma once
// Pure arithmetic behind the playback area's controls: time texts, the seek bar's pixel-to-value
// mapping, the rate chip's cycle, volume steps and the placement of the floating
// windows. The widgets call these; the tests check them with numbers.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace qorvel {

// "mm:ss", or "h:mm:ss" from one hour on; negative times count as 0, seconds are floored.
QString fmt_time(qint64 ms);

// The slider value under pixel column `x`: the point becomes the handle's centre. `groove` and
// `handle` are the style's sub-control rectangles.
int seek_value_at(int x, const QRect& groove, const QRect& handle, int minimum, int maximum);

// Playback rates offered by the rate chip, ascending.
inline constexpr std::array<double, 6> RATES{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
// The rate after the list entry nearest to `current` (ties go to the lower entry), wrapping.
double next_rate(double current);
// A rate as the chip shows it: shortest general form and "x" ("1.25x", "1x").
QString rate_text(double rate);

// The engine's volume (a float percentage) as the bars use it: nearest int, halves to even.
int volume_percent(double engine_volume);
// The volume restored by un-muting when a bar is built: the current one, or 60 when muted.
int initial_last_volume(int current);
// Volume after a nudge of `delta` points, clamped to 0..100.
int nudged_volume(int current, int delta);
// Volume button glyph and tooltip for a level.
QString volume_glyph(int v);
QString volume_tooltip(int v);

// Top-left corner of the volume popup above a button whose top-left corner (global) is
// `button_top_left`. `available` is the button screen's available area, if it has a screen:
// the popup is kept inside it horizontally and never placed above its top edge.
QPoint volume_popup_pos(QPoint button_top_left, int button_width, QSize popup,
                        const std::optional<QRect>& available, int gap);

// What one hover poll does with the popup, given the time the cursor was first seen outside
// (0.0: not recorded) and whether the cursor is near the button or the popup now.
// inside: clear the record; start_outside: record now; wait: keep counting; hide: close it.
enum class HoverStep { inside, start_outside, wait, hide };
HoverStep volume_hover_step(double now, double outside_since, bool near);
inline constexpr double VOLUME_HIDE_AFTER_S = 0.3;

// Global top-left corner of the full-screen overlay bar, shown or hidden below the window
// whose client rectangle is `window_geometry`.
QPoint overlay_bar_target(const QRect& window_geometry, int bar_height, bool show);

// Whether the cursor counts as moved between two idle polls (Manhattan distance above 2).
bool cursor_moved(const std::optional<QPoint>& last, QPoint now);

} // namespace qorvel
