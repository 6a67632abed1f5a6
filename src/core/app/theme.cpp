/*
 * Turns a window or screen size into one clamped UI scale factor, and builds the fonts and style
 * sheet the application is drawn with. The scale sits in a single process-wide atomic: the init
 * calls write it and the pixel and font helpers read it on each call, so a size computed before
 * initialisation uses 1.0 and is not updated later. The style sheet takes a separate path: it is
 * assembled once from literal pixel values and colours, then cached, so the scale never reaches
 * it. The font family name links the sheet, the fonts made here and the substitution table.
 */
#include "core/app/theme.h"

#include "core/text_rules.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <limits>

namespace qorvel {

namespace {

// A 1920 by 1080 area gives scale 1.0.
constexpr double BASE_WIDTH = 1920.0;
constexpr double BASE_HEIGHT = 1080.0;
// With both sides in proportion to the base size, the lower bound is reached at 960 by 540 and the
// upper one at 7680 by 4320; beyond those the scale stays put.
constexpr double MIN_SCALE = 0.5;
constexpr double MAX_SCALE = 4.0;

// Written once at start-up on the GUI thread; atomic so that a stray reader elsewhere is no race.
std::atomic<double> g_scale{1.0};

// Multiplies by the current scale, rounds ties to the even neighbour and clamps. At scale 1.0 an
// input of 2.5 gives 2 and 3.5 gives 4. Zero, negative and tiny inputs come back as `floor`, so a
// caller cannot get 0 to mean "no space". The upper bound keeps the narrowing cast within int.
int scaled_at_least(double n, int floor) {
    const qint64 v = text::round_half_even(n * R::scale());
    return static_cast<int>(std::clamp<qint64>(v, floor, std::numeric_limits<int>::max()));
}

// Lays out the application style sheet: a line break first, groups after the first one start
// with an empty line and a comment heading, one declaration per indented line.
class SheetWriter {
public:
    SheetWriter()
        : _out(QStringLiteral("\n")) {}

    // The title goes into a style sheet comment as it is, so it must not contain the sequence that
    // closes one.
    void group(const QString& title) {
        _out += QStringLiteral("\n/* ---------- ") + title + QStringLiteral(" ---------- */\n");
    }

    // Adds the semicolon, indent and line break itself, so declarations are passed without a
    // trailing semicolon. Rules are written in call order, which matters because between selectors
    // of equal specificity the later one wins.
    void rule(const QString& selector, std::initializer_list<QString> declarations) {
        _out += selector + QStringLiteral(" {\n");
        for (const QString& d : declarations)
            _out += QStringLiteral("    ") + d + QStringLiteral(";\n");
        _out += QStringLiteral("}\n");
    }

    QString text() const { return _out; }

private:
    QString _out;
};

QString decl(const char* property, const QString& value) {
    return QLatin1String(property) + QStringLiteral(": ") + value;
}

// String literals match this overload exactly, so values such as "none" are written out as given
// and are not turned into a colour first.
QString decl(const char* property, const char* value) {
    return decl(property, QString::fromUtf8(value));
}

QString decl(const char* property, const QColor& value) {
    return decl(property, detail::css(value));
}

// For example, "border-left", "1px" and a colour give "border-left: 1px solid rgba(...)". The
// width is a ready-made length with its unit.
QString border(const char* property, const char* width, const QColor& c) {
    return decl(property, QLatin1String(width) + QStringLiteral(" solid ") + detail::css(c));
}

// Channels and alpha run from 0 to 255, not 0 to 1: an alpha of 204 is 80% opaque. Leaving alpha
// out gives a solid colour.
QString rgba(int r, int g, int b, int a = 255) {
    return detail::css(QColor(r, g, b, a));
}

QString build_global_qss() {
    SheetWriter w;
    // The quotes keep a family name with spaces together as one name in the sheet.
    const QString family = QStringLiteral("\"") + QLatin1String(FONT_FAMILY) + QStringLiteral("\"");

    // Applies to every widget, with the lowest specificity, so any rule below can override it.
    // Removing the outline also removes the usual focus rectangle; a widget that should show
    // keyboard focus needs a rule of its own, as the tool button has.
    w.rule(QStringLiteral("*"), {decl("font-family", family), decl("outline", "none")});
    w.rule(QStringLiteral("QMainWindow, QWidget#root"), {decl("background", BG)});
    w.rule(QStringLiteral("QLabel"), {decl("background", "transparent")});

    w.group(QStringLiteral("顶部工具栏"));
    w.rule(QStringLiteral("QFrame#toolbar"),
           {decl("background", SURFACE), border("border-bottom", "1px", BORDER)});
    w.rule(QStringLiteral("QLabel#appTitle"),
           {decl("color", TEXT_MAIN), decl("font-size", "20px"), decl("font-weight", "700")});
    w.rule(QStringLiteral("QPushButton#appTitleBtn"),
           {decl("background", "transparent"), decl("border", "none"), decl("border-radius", "8px"),
            decl("color", TEXT_MAIN), decl("font-size", "20px"), decl("font-weight", "700"),
            decl("padding", "4px 10px")});
    w.rule(QStringLiteral("QPushButton#appTitleBtn:hover"),
           {decl("background", rgba(255, 255, 255, 28))});
    w.rule(QStringLiteral("QPushButton#appTitleBtn:pressed"),
           {decl("background", rgba(255, 255, 255, 48))});
    w.rule(
        QStringLiteral("QPushButton#toolBtn"),
        {decl("background", "transparent"), decl("border", "none"), decl("border-radius", "10px")});
    w.rule(QStringLiteral("QPushButton#toolBtn:hover"), {decl("background", rgba(36, 52, 84))});
    // Hover changes only the background and focus only the border, so a button in both states
    // shows both effects.
    w.rule(QStringLiteral("QPushButton#toolBtn:focus"), {border("border", "2px", ACCENT)});
    w.rule(QStringLiteral("QPushButton#toolBtnHighlight"),
           {decl("background", PRIMARY), decl("border", "none"), decl("border-radius", "10px")});
    w.rule(QStringLiteral("QPushButton#toolBtnHighlight:hover"),
           {decl("background", rgba(61, 125, 240))});

    w.group(QStringLiteral("无边框窗口控制按钮"));
    w.rule(
        QStringLiteral("QPushButton#winBtn"),
        {decl("background", "transparent"), decl("border", "none"), decl("border-radius", "8px")});
    w.rule(QStringLiteral("QPushButton#winBtn:hover"),
           {decl("background", rgba(255, 255, 255, 34))});
    w.rule(
        QStringLiteral("QPushButton#winBtnClose"),
        {decl("background", "transparent"), decl("border", "none"), decl("border-radius", "8px")});
    w.rule(QStringLiteral("QPushButton#winBtnClose:hover"), {decl("background", DANGER)});
    w.rule(
        QStringLiteral("QPushButton#clearBtn"),
        {decl("background", "transparent"), decl("border", "none"), decl("padding", "4px 10px")});
    w.rule(QStringLiteral("QPushButton#clearBtn:hover"), {decl("color", DANGER)});

    w.group(QStringLiteral("播放列表"));
    w.rule(QStringLiteral("QFrame#playlist"),
           {decl("background", SURFACE), border("border-left", "1px", BORDER)});
    w.rule(QStringLiteral("QLabel#playlistTitle"),
           {decl("color", TEXT_MAIN), decl("font-size", "16px"), decl("font-weight", "700")});
    w.rule(QStringLiteral("QListWidget#playlistList"),
           {decl("background", "transparent"), decl("border", "none"), decl("outline", "none")});
    w.rule(QStringLiteral("QListWidget#playlistList::item"),
           {decl("background", "transparent"), decl("border", "none"), decl("margin", "0px"),
            decl("padding", "0px")});
    w.rule(QStringLiteral("QListWidget#playlistList::item:hover"),
           {decl("background", "transparent")});
    w.rule(QStringLiteral("QListWidget#playlistList::item:selected"),
           {decl("background", "transparent")});
    // This selector has no object name, so it and the two scroll bar rules after it style every
    // vertical scroll bar under the sheet, not just the playlist's.
    w.rule(QStringLiteral("QScrollBar:vertical"),
           {decl("background", "transparent"), decl("width", "8px")});
    w.rule(QStringLiteral("QScrollBar::handle:vertical"),
           {decl("background", rgba(42, 58, 92)), decl("border-radius", "4px"),
            decl("min-height", "30px")});
    // Zero height removes the arrow buttons at both ends of the bar.
    w.rule(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"),
           {decl("height", "0px")});

    w.group(QStringLiteral("播放器区"));
    w.rule(QStringLiteral("QFrame#playerArea"), {decl("background", BG)});
    w.rule(QStringLiteral("QWidget#videoHost"), {decl("background", "black")});
    w.rule(QStringLiteral("QLabel#playerHint"),
           {decl("color", TEXT_DIM), decl("font-size", "18px")});

    w.group(QStringLiteral("控制条"));
    w.rule(QStringLiteral("QFrame#controls"),
           {decl("background", rgba(7, 11, 20, 204)), decl("border-radius", "10px")});
    w.rule(QStringLiteral("QPushButton#ctrlBtn"),
           {decl("background", "transparent"), decl("border", "none"), decl("border-radius", "8px"),
            decl("color", TEXT_MAIN), decl("font-size", "15px")});
    w.rule(QStringLiteral("QPushButton#ctrlBtn:hover"),
           {decl("background", rgba(255, 255, 255, 32))});
    w.rule(QStringLiteral("QPushButton#ctrlBtn:disabled"), {decl("color", rgba(92, 107, 133, 96))});
    // A separate object name, not a state of the plain control button, so nothing is inherited
    // from that rule and shared values such as radius and font size are repeated here. Qt does not
    // restyle a widget by itself when its object name changes; it has to be polished again.
    w.rule(QStringLiteral("QPushButton#ctrlActive"),
           {decl("background", rgba(0, 229, 255, 40)), border("border", "1px", ACCENT),
            decl("border-radius", "8px"), decl("color", ACCENT), decl("font-size", "15px")});
    w.rule(QStringLiteral("QLabel#timeLabel"),
           {decl("color", TEXT_SUB), decl("font-size", "12px")});
    w.rule(QStringLiteral("QLabel#trackTitle"),
           {decl("color", TEXT_MAIN), decl("font-size", "17px"), decl("font-weight", "600")});
    w.rule(QStringLiteral("QLabel#statusSub"),
           {decl("color", TEXT_SUB), decl("font-size", "12px")});
    w.rule(QStringLiteral("QLabel#errorTitle"),
           {decl("color", TEXT_MAIN), decl("font-size", "17px"), decl("font-weight", "600")});

    w.group(QStringLiteral("进度条"));
    w.rule(QStringLiteral("QSlider#seekBar::groove:horizontal"),
           {decl("height", "4px"), decl("background", rgba(58, 74, 102)),
            decl("border-radius", "2px")});
    w.rule(QStringLiteral("QSlider#seekBar::sub-page:horizontal"),
           {decl("background", ACCENT), decl("border-radius", "2px")});
    // The negative margin lets the handle stand out beyond the groove: 4px of groove plus 5px
    // above and below makes the 14px height. A radius of half that size makes it round, so these
    // numbers have to change together.
    w.rule(QStringLiteral("QSlider#seekBar::handle:horizontal"),
           {decl("background", ACCENT), decl("width", "14px"), decl("height", "14px"),
            decl("margin", "-5px 0"), decl("border-radius", "7px")});
    w.rule(QStringLiteral("QSlider#seekBar::handle:horizontal:hover"),
           {decl("background", "white")});
    w.rule(QStringLiteral("QSlider#volBar::groove:horizontal"),
           {decl("height", "3px"), decl("background", rgba(58, 74, 102)),
            decl("border-radius", "1px")});
    w.rule(QStringLiteral("QSlider#volBar::sub-page:horizontal"),
           {decl("background", TEXT_SUB), decl("border-radius", "1px")});
    w.rule(QStringLiteral("QSlider#volBar::handle:horizontal"),
           {decl("background", TEXT_MAIN), decl("width", "10px"), decl("height", "10px"),
            decl("margin", "-3px 0"), decl("border-radius", "5px")});

    w.group(QStringLiteral("面板（音轨/字幕/倍速选择）"));
    w.rule(QStringLiteral("QFrame#panel"),
           {decl("background", rgba(10, 15, 28, 242)), border("border", "1px", BORDER),
            decl("border-radius", "12px")});
    w.rule(QStringLiteral("QPushButton#chip"),
           {decl("background", rgba(255, 255, 255, 24)), decl("color", "white"),
            decl("border", "none"), decl("border-radius", "12px"), decl("padding", "6px 12px"),
            decl("font-size", "13px")});
    w.rule(QStringLiteral("QPushButton#chip:hover"), {decl("background", rgba(255, 255, 255, 48))});
    // Matched by its own object name, so it repeats the padding, radius and font size of the plain
    // chip; if they differed, a chip would change size when selected.
    w.rule(QStringLiteral("QPushButton#chipSelected"),
           {decl("background", ACCENT), decl("color", "#05222a"), decl("border", "none"),
            decl("border-radius", "12px"), decl("padding", "6px 12px"), decl("font-size", "13px"),
            decl("font-weight", "600")});

    w.group(QStringLiteral("空态提示"));
    w.rule(QStringLiteral("QLabel#emptyTitle"),
           {decl("color", TEXT_DIM), decl("font-size", "15px")});
    w.rule(QStringLiteral("QLabel#emptySub"), {decl("color", TEXT_SUB), decl("font-size", "13px")});

    return w.text();
}

} // namespace

// The tighter side decides, so a layout made for the base size fits both ways: 3440 by 1440 gives
// min(1.79, 1.33), about 1.33. A zero or negative side counts as 1.0 and so still caps the result:
// 3840 by 0 gives 1.0, not 2.0.
double R::scale_for(double w, double h) {
    const double sw = w > 0 ? w / BASE_WIDTH : 1.0;
    const double sh = h > 0 ? h / BASE_HEIGHT : 1.0;
    // std::min/max keep NaN out: a NaN side fails "> 0" above and counts as 1.0.
    return std::max(MIN_SCALE, std::min(MAX_SCALE, std::min(sw, sh)));
}

void R::init(double w, double h) {
    // Relaxed order is enough because the scale is a lone value and no other data is published
    // with it.
    g_scale.store(scale_for(w, h), std::memory_order_relaxed);
}

void R::init_from_screen(const QScreen* screen) {
    // Without a screen the scale keeps its present value, which is 1.0 if nothing has set it.
    if (screen == nullptr)
        return;
    // The available area leaves out space reserved by the desktop, such as a task bar. A 1920 by
    // 1080 screen with 40 pixels reserved at the bottom gives 1040 / 1080, about 0.96.
    const QRect area = screen->availableGeometry();
    init(area.width(), area.height());
}

double R::scale() {
    return g_scale.load(std::memory_order_relaxed);
}

// At least 1, so thin lines and gaps do not vanish at small scales: 1 at scale 0.5 rounds to 0 and
// is raised to 1.
int R::px(double n) {
    return scaled_at_least(n, 1);
}

// At least 8, to keep text readable: 12 at scale 0.5 would be 6 and becomes 8.
int R::fs(double n) {
    return scaled_at_least(n, 8);
}

// The size is in points and is not multiplied by the scale here; it is only rounded and raised to
// at least 8. On a widget whose style sheet rule sets a font size, the sheet takes precedence over
// this font.
QFont app_font(double size, QFont::Weight weight) {
    QFont font(QString::fromLatin1(FONT_FAMILY));
    const qint64 points =
        std::clamp<qint64>(text::round_half_even(size), 8, std::numeric_limits<int>::max());
    font.setPointSize(static_cast<int>(points));
    font.setWeight(weight);
    return font;
}

// Gives Qt a replacement family to use when the main one is not installed.
void register_font_substitutions() {
    // insertSubstitution keeps the table free of duplicates, so a second call changes nothing.
    QFont::insertSubstitution(QString::fromLatin1(FONT_FAMILY),
                              QString::fromLatin1(FONT_FAMILY_SUBSTITUTE));
}

// Built on the first call and kept for the life of the process, so later calls return the same
// text. Initialisation of the local static is thread-safe.
QString global_qss() {
    static const QString sheet = build_global_qss();
    return sheet;
}

namespace detail {

// Writes all four channels as integers, alpha included, in the form Qt style sheets accept: an
// opaque (36, 52, 84) becomes "rgba(36,52,84,255)".
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace detail

} // namespace qorvel
