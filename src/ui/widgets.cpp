/*
 * Assembles the SVG icon texts from shared fragments and builds the small widgets that show them.
 * Icon texts are joined once at start-up, and svg_icon turns a text into a QIcon when a button
 * needs it. Buttons fix their scaled size first and derive the picture's side from it. Some
 * widgets write their own style sheet here, while others set an object name for the application
 * sheet to match.
 */
#include "ui/widgets.h"

#include "core/app/theme.h"
#include "ui/emoji_glyphs.h"
#include "ui/plain_text.h"

#include <QFrame>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qorvel {

namespace {

// The tag is left open, ending in a space, so that stroke attributes can follow. This and the
// other fragments must stay above the ICON_ constants: globals in one source file are initialised
// in order, and an icon built earlier would join empty strings.
const QString SVG_OPEN =
    QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )");
// Opening tag of the toolbar pictures (and of the loop picture, with its own stroke).
QString toolbar_open(const QString& stroke) {
    // Adds the remaining attributes and the closing ">", so what follows must be child elements.
    return SVG_OPEN + QStringLiteral(R"(stroke=")") + stroke +
           QStringLiteral(
               R"(" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)");
}
const QString SVG_CLOSE = QStringLiteral("</svg>");
const QString TOOLBAR_STROKE = QStringLiteral("#F2F5FA");
// The stroke attribute of the window-control pictures.
const QString WCS = QStringLiteral(R"(stroke="#9AA7BD")");

QString toolbar_icon(const QString& children) {
    return toolbar_open(TOOLBAR_STROKE) + children + SVG_CLOSE;
}

QString window_icon(const QString& rest) {
    // Unlike toolbar_icon, this leaves the tag open after the stroke: `rest` has to start with a
    // space, finish the attributes and bring its own closing tag. That lets each picture choose
    // line caps or line joins.
    return SVG_OPEN + WCS + rest;
}

QString label_style(const QColor& color, int font_px) {
    // QColor::name() gives #rrggbb, so any alpha is dropped. The final semicolon lets a caller
    // append further declarations, as TrackLabel does with the font weight.
    return QStringLiteral("color: ") + color.name() + QStringLiteral("; font-size: ") +
           QString::number(font_px) + QStringLiteral("px;");
}

} // namespace

const QString ICON_FOLDER = toolbar_icon(QStringLiteral(
    R"(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7z"/>)"));
const QString ICON_FOLDER_OPEN = toolbar_icon(QStringLiteral(
    R"(<path d="m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2"/>)"));
const QString ICON_PLAYLIST = toolbar_icon(QStringLiteral(
    R"(<rect x="3" y="4" width="18" height="16" rx="2"/><line x1="15" y1="4" x2="15" y2="20"/>)"));
const QString ICON_SETTINGS = toolbar_icon(QStringLiteral(
    R"(<line x1="4" y1="21" x2="4" y2="14"/><line x1="4" y1="10" x2="4" y2="3"/>)"
    R"(<line x1="12" y1="21" x2="12" y2="12"/><line x1="12" y1="8" x2="12" y2="3"/>)"
    R"(<line x1="20" y1="21" x2="20" y2="16"/><line x1="20" y1="12" x2="20" y2="3"/>)"
    R"(<line x1="1" y1="14" x2="7" y2="14"/><line x1="9" y1="8" x2="15" y2="8"/>)"
    R"(<line x1="17" y1="16" x2="23" y2="16"/>)"));
const QString ICON_NETWORK = toolbar_icon(
    QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><line x1="3" y1="12" x2="21" y2="12"/>)"
                   R"(<path d="M12 3a15 15 0 0 1 0 18a15 15 0 0 1 0-18z"/>)"));
const QString ICON_IPTV = toolbar_icon(
    QStringLiteral(R"(<rect x="3" y="8" width="18" height="12" rx="2"/><path d="m8 4 4 4 4-4"/>)"));

const QString ICON_MIN = window_icon(QStringLiteral(
    R"( stroke-width="1.8" stroke-linecap="round"><line x1="4" y1="12" x2="20" y2="12"/></svg>)"));
const QString ICON_MAX = window_icon(QStringLiteral(
    R"( stroke-width="1.8" stroke-linejoin="round"><rect x="5" y="5" width="14" height="14" rx="2"/></svg>)"));
const QString ICON_RESTORE = window_icon(QStringLiteral(
    R"( stroke-width="1.8" stroke-linejoin="round"><rect x="4" y="9" width="11" height="11" rx="2"/>)"
    R"(<path d="M9 6V5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-1"/></svg>)"));
const QString ICON_CLOSE = window_icon(QStringLiteral(
    R"( stroke-width="1.8" stroke-linecap="round"><path d="M6 6l12 12M18 6L6 18"/></svg>)"));

QString loop_svg(const QString& color, bool one) {
    QString svg = toolbar_open(color) + QStringLiteral(R"(<polyline points="17 2 21 6 17 10"/>)"
                                                       R"(<path d="M3 12V9a4 4 0 0 1 4-4h14"/>)"
                                                       R"(<polyline points="7 22 3 18 7 14"/>)"
                                                       R"(<path d="M21 12v3a4 4 0 0 1-4 4H3"/>)");
    // The digit goes in before the closing tag, as one more path that inherits the stroke colour
    // and width of the arrows.
    if (one)
        svg += QStringLiteral(R"(<path d="M11 10.2l1.6-1v5.3"/>)");
    return svg + SVG_CLOSE;
}

namespace detail {

QIcon svg_icon(const QString& svg) {
    QPixmap pixmap;
    // Decoding needs Qt's SVG image plugin; when it is absent or the text is malformed, the button
    // simply gets no picture.
    if (!pixmap.loadFromData(svg.toUtf8(), "svg"))
        return QIcon();
    return QIcon(pixmap);
}

} // namespace detail

IconButton::IconButton(const QString& text, const QString& tooltip, int size, int font_size,
                       const QString& color, QWidget* parent)
    : QPushButton(text, parent)
    , _style_size(size)
    , _style_font(font_size)
    , _style_color(color.isEmpty() ? TEXT_MAIN.name() : color) {
    // The square side and the radius in _qss come from the same scaled size, which makes the
    // button round: 40 at scale 1 gives a side of 40 and a radius of 20. The members keep the
    // unscaled values, because _qss, set_svg and paintEvent scale them at each use.
    setFixedSize(R::px(size), R::px(size));
    set_plain_tooltip(this, tooltip);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(_qss(_style_color));
    setFocusPolicy(Qt::NoFocus);
}

void IconButton::set_color(const QString& color) {
    // paintEvent draws the glyph from this member and not from the sheet, so the two have to
    // change together.
    _style_color = color;
    setStyleSheet(_qss(color));
}

void IconButton::set_svg(const QString& svg) {
    // Leaves 6 scaled pixels on each side, but never goes below 8: at scale 1, size 40 gives 28,
    // while size 16 would give 4 and is raised to 8.
    const int side = std::max(8, R::px(_style_size) - R::px(12));
    // Empty text is what sends paintEvent down the stock drawing path, where the icon set below
    // appears.
    setText(QString());
    setIcon(detail::svg_icon(svg));
    setIconSize(QSize(side, side));
}

void IconButton::paintEvent(QPaintEvent* event) {
    if (text().isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the background of the button's sheet and the glyph as the button's
    // icon, centred; a disabled button greys it.
    QColor color(_style_color);
    // QColor does not parse style-sheet forms such as rgba(...), and an empty string is invalid
    // too; both fall back to the palette.
    if (!color.isValid())
        color = palette().color(QPalette::ButtonText);
    const QPixmap glyph =
        button_glyph(text(), font(), R::fs(_style_font), color, devicePixelRatioF());
    // The option is a local copy, so clearing its text keeps the style from drawing the character
    // as well as the pixmap, while text() still returns it.
    option.text.clear();
    option.icon = QIcon(glyph);
    // The icon size is in logical pixels: a pixmap 40 pixels wide with a device ratio of 2 gives
    // 20.
    option.iconSize = glyph.deviceIndependentSize().toSize();
    painter.drawControl(QStyle::CE_PushButton, option);
}

QString IconButton::_qss(const QString& color) const {
    // The order of the rules matters. Hover, pressed and checked have equal weight and the later
    // one wins, so a button that is pressed or checked under the pointer shows no hover
    // background.
    return QStringLiteral("QPushButton { background: transparent; border: none; border-radius: ") +
           QString::number(R::px(_style_size) / 2) + QStringLiteral("px; color: ") + color +
           QStringLiteral("; font-size: ") + QString::number(R::fs(_style_font)) +
           QStringLiteral("px; padding: 0; margin: 0; } "
                          "QPushButton:hover { background: rgba(255,255,255,32); } "
                          "QPushButton:pressed { background: transparent; } "
                          "QPushButton:checked { background: transparent; } "
                          "QPushButton:disabled { color: rgba(92,107,133,120); }");
}

Chip::Chip(const QString& text, bool selected, QWidget* parent)
    : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Going through the setter gives a new chip its object name from the start, in either state.
    set_selected(selected);
}

void Chip::set_selected(bool sel) {
    // Name and property get the same value, and both must be in place before the restyle below,
    // which matches the rules against them.
    const QString name = sel ? QStringLiteral("chipSelected") : QStringLiteral("chip");
    setObjectName(name);
    setProperty("class", name);
    // The application sheet keys on the object name; restyle now rather than at the next polish.
    style()->unpolish(this);
    style()->polish(this);
}

ToolbarButton::ToolbarButton(const QString& svg, const QString& tooltip, bool highlighted, int size,
                             QWidget* parent)
    : QPushButton(parent) {
    // The highlight is settled here for the button's lifetime; the class has no setter for it.
    setObjectName(highlighted ? QStringLiteral("toolBtnHighlight") : QStringLiteral("toolBtn"));
    set_plain_tooltip(this, tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(R::px(size), R::px(size));
    setIcon(detail::svg_icon(svg));
    // The margin is 4 scaled pixels a side, so size 40 at scale 1 leaves a picture of 32.
    const int side = R::px(size) - R::px(8);
    setIconSize(QSize(side, side));
}

WindowButton::WindowButton(const QString& svg, const QString& tooltip, bool close, int size,
                           QWidget* parent)
    : QPushButton(parent) {
    setObjectName(close ? QStringLiteral("winBtnClose") : QStringLiteral("winBtn"));
    set_plain_tooltip(this, tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // This has to come before set_svg, which reads width(); otherwise the picture would be sized
    // from the widget's default geometry.
    setFixedSize(R::px(size), R::px(size));
    set_svg(svg);
}

void WindowButton::set_svg(const QString& svg) {
    // At scale 1 the default size of 44 gives a picture side of 32.
    const int side = width() - R::px(12);
    setIcon(detail::svg_icon(svg));
    setIconSize(QSize(side, side));
}

TrackLabel::TrackLabel(const QString& text, int size, bool weight)
    : QLabel() {
    // Set before the text, so that a title containing tags is shown literally.
    setTextFormat(Qt::PlainText);
    setText(text);
    setObjectName(QStringLiteral("trackTitle"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setStyleSheet(label_style(TEXT_MAIN, R::fs(size)) +
                  (weight ? QStringLiteral("font-weight: 600;") : QString()));
}

EmptyHint::EmptyHint(const QString& title, const QString& sub, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(R::px(12));

    // The symbol depends on the wording of the title: one containing "音频" (audio) or "列表" (list)
    // gets the note, any other the play sign. Rewording or translating a title can therefore
    // change its symbol.
    const bool audio_like =
        title.contains(QStringLiteral("音频")) || title.contains(QStringLiteral("列表"));
    auto* symbol = new_plain_label(audio_like ? QStringLiteral("🎵") : QStringLiteral("▶"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setStyleSheet(QStringLiteral("font-size: ") + QString::number(R::fs(44)) +
                          QStringLiteral("px; color: ") + TEXT_DIM.name() + QStringLiteral(";"));
    layout->addWidget(symbol);

    auto* title_label = new_plain_label(title);
    title_label->setObjectName(QStringLiteral("emptyTitle"));
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setStyleSheet(label_style(TEXT_DIM, R::fs(15)));
    layout->addWidget(title_label);

    auto* sub_label = new_plain_label(sub);
    sub_label->setObjectName(QStringLiteral("emptySub"));
    sub_label->setAlignment(Qt::AlignCenter);
    // Only this line wraps; the title stays on one line and so widens the hint when it is long.
    sub_label->setWordWrap(true);
    sub_label->setStyleSheet(label_style(TEXT_SUB, R::fs(13)));
    layout->addWidget(sub_label);
}

QFrame* hline() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    // A plain HLine frame is drawn in the foreground colour, which this sets to white at 31/255,
    // about 12% opacity.
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,31);"));
    return line;
}

} // namespace qorvel
