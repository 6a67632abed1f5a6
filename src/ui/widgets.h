#pragma once
// Small building blocks shared by the windows: the SVG icon texts, the repeat picture of the
// loop button, round glyph/picture buttons, choice chips, toolbar and window-control buttons,
// title and empty-state labels, and a hairline separator. Sizes are given unscaled; each widget
// scales them with R when it is built.

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QFrame;

namespace qorvel {

// Toolbar pictures (stroke #F2F5FA).
extern const QString ICON_FOLDER;
extern const QString ICON_FOLDER_OPEN;
extern const QString ICON_PLAYLIST;
extern const QString ICON_SETTINGS;
extern const QString ICON_NETWORK;
extern const QString ICON_IPTV;
// Window-control pictures (stroke #9AA7BD).
extern const QString ICON_MIN;
extern const QString ICON_MAX;
extern const QString ICON_RESTORE;
extern const QString ICON_CLOSE;

// The repeat picture in `color` (written into the stroke attribute as given, e.g. "#2ee6a8"),
// with a small "1" in the middle when `one` is set.
QString loop_svg(const QString& color, bool one = false);

// A square, round, borderless button showing a text glyph or, after set_svg, a picture.
class IconButton : public QPushButton {
    Q_OBJECT
public:
    // An empty `color` means TEXT_MAIN.
    explicit IconButton(const QString& text = QString(), const QString& tooltip = QString(),
                        int size = 40, int font_size = 20, const QString& color = QString(),
                        QWidget* parent = nullptr);

    // Rebuilds the style sheet with the glyph colour `color` (taken as given, even when empty).
    void set_color(const QString& color);
    // Replaces the glyph or picture with the picture `svg`.
    void set_svg(const QString& svg);

protected:
    // A text glyph is drawn from the colour emoji font (or, for a glyph it lacks, enlarged to
    // the same size), so that it fills the button as the font size intends; the button's
    // text stays the glyph.
    void paintEvent(QPaintEvent* event) override;

private:
    QString _qss(const QString& color) const;

    int _style_size;
    int _style_font;
    QString _style_color;
};

// A pill-shaped choice button styled by the application style sheet ("chip"/"chipSelected").
// It never selects itself: its owner calls set_selected on every chip of the group.
class Chip : public QPushButton {
    Q_OBJECT
public:
    explicit Chip(const QString& text, bool selected = false, QWidget* parent = nullptr);

    // Switches object name and "class" property and restyles at once.
    void set_selected(bool sel);
};

// A square picture button of the main toolbar ("toolBtn", or "toolBtnHighlight").
class ToolbarButton : public QPushButton {
    Q_OBJECT
public:
    explicit ToolbarButton(const QString& svg, const QString& tooltip = QString(),
                           bool highlighted = false, int size = 40, QWidget* parent = nullptr);
};

// A window-control button of the frameless windows ("winBtn", or "winBtnClose").
class WindowButton : public QPushButton {
    Q_OBJECT
public:
    explicit WindowButton(const QString& svg, const QString& tooltip = QString(),
                          bool close = false, int size = 44, QWidget* parent = nullptr);

    // Replaces the picture; its side follows the button's current width.
    void set_svg(const QString& svg);
};

// A centred, word-wrapped title label ("trackTitle").
class TrackLabel : public QLabel {
    Q_OBJECT
public:
    explicit TrackLabel(const QString& text = QString(), int size = 17, bool weight = false);
};

// An empty-state hint: a large symbol over a title ("emptyTitle") and a line ("emptySub").
class EmptyHint : public QWidget {
    Q_OBJECT
public:
    EmptyHint(const QString& title, const QString& sub, QWidget* parent = nullptr);
};

// A new parentless horizontal hairline; the caller takes ownership (adds it to a layout).
QFrame* hline();

namespace detail {
// The icon of an SVG text as a 24 by 24 raster; an empty icon when the text cannot be loaded.
QIcon svg_icon(const QString& svg);
} // namespace detail

} // namespace qorvel
