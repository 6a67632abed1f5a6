#pragma once
// The shared dark look: the palette, the screen scale R, the application font and the
// application-wide style sheet.

#include <QColor>
#include <QFont>
#include <QString>

class QScreen;

namespace qorvel {

// Palette (alpha 255 unless given).
inline constexpr QColor BG{7, 11, 20};
inline constexpr QColor BG_GRAD1{13, 21, 38};
inline constexpr QColor BG_GRAD2{7, 11, 20};
inline constexpr QColor SURFACE{17, 26, 46};
inline constexpr QColor SURFACE_HI{26, 39, 64};
inline constexpr QColor BORDER{255, 255, 255, 31};
inline constexpr QColor PRIMARY{77, 141, 255};
inline constexpr QColor ACCENT{0, 229, 255};
inline constexpr QColor PURPLE{124, 92, 255};
inline constexpr QColor GOLD{255, 194, 75};
inline constexpr QColor SUCCESS{46, 230, 168};
inline constexpr QColor DANGER{255, 93, 108};
inline constexpr QColor TEXT_MAIN{242, 245, 250};
inline constexpr QColor TEXT_SUB{154, 167, 189};
inline constexpr QColor TEXT_DIM{92, 107, 133};

// The one font family of the application font and of the style sheet. Where it is not
// installed, register_font_substitutions() maps it to a font that is.
inline constexpr auto FONT_FAMILY = "Microsoft YaHei UI";
// The family that stands in for FONT_FAMILY on Linux.
inline constexpr auto FONT_FAMILY_SUBSTITUTE = "Noto Sans CJK SC";

// The process-wide screen scale. Widget code sizes lengths with R::px and font pixel sizes with
// R::fs. The scale is 1.0 until init() runs; start-up calls init_from_screen() once, before any
// window exists.
class R {
public:
    R() = delete;

    // The scale for an available screen area of w by h pixels, relative to 1920 by 1080: the
    // smaller of the two ratios, within 0.5 to 4.0; a side of 0 or below counts as ratio 1.0.
    static double scale_for(double w, double h);
    // Sets the scale from an available screen area (see scale_for).
    static void init(double w, double h);
    // Sets the scale from a screen's available geometry; no screen leaves the scale at 1.0.
    static void init_from_screen(const QScreen* screen);
    static double scale();

    // A length scaled to the screen, halves to even, at least 1.
    static int px(double n);
    // A font pixel size scaled to the screen, halves to even, at least 8.
    static int fs(double n);
};

// The application font: FONT_FAMILY at `size` points (halves to even, at least 8), not scaled.
QFont app_font(double size, QFont::Weight weight = QFont::Normal);

// Makes fonts of FONT_FAMILY resolve to FONT_FAMILY_SUBSTITUTE. Call once at start-up, after the
// application object exists; calling it again changes nothing.
void register_font_substitutions();

// The application-wide style sheet, keyed on class and object names; the same text every call.
QString global_qss();

namespace detail {
// A colour as "rgba(r,g,b,a)" with integer channels 0-255, as the application style sheet
// writes it.
QString css(const QColor& c);
} // namespace detail

} // namespace qorvel
