/*
 * Holds the shared buttons, chips, labels and icons to exact SVG texts, style sheets, sizes and
 * painted colours. The expected strings are written out here instead of being built from the
 * tested constants, so a changed table or sheet shows up as a mismatch. Size tests set the
 * process-wide scale with R::init, where 1920 x 1080 is 1.0, before they build a widget; tests
 * that expect unscaled numbers need 1.0 in force. The chip test also puts the program's sheet on
 * the application, gathers style warnings while the widgets are shown, and takes the sheet off
 * again before its last check.
 */
#include "core/app/theme.h"
#include "support/style_warnings.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

using namespace qorvel;

namespace {

// The icon texts as the picture tables give them, written out by hand.
const char EXP_FOLDER[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7z"/></svg>)";
// The adjacent raw literals join with nothing between them, so the expected text has no line break
// or space between the opening svg tag and the first shape.
const char EXP_FOLDER_OPEN[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="m6 14 1.5-2.9A2 2 0 0 1 9.24 10H20a2 2 0 0 1 1.94 2.5l-1.54 6a2 2 0 0 1-1.95 1.5H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h3.9a2 2 0 0 1 1.69.9l.81 1.2a2 2 0 0 0 1.67.9H18a2 2 0 0 1 2 2v2"/></svg>)";
const char EXP_PLAYLIST[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<rect x="3" y="4" width="18" height="16" rx="2"/><line x1="15" y1="4" x2="15" y2="20"/></svg>)";
const char EXP_SETTINGS[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<line x1="4" y1="21" x2="4" y2="14"/><line x1="4" y1="10" x2="4" y2="3"/><line x1="12" y1="21" x2="12" y2="12"/><line x1="12" y1="8" x2="12" y2="3"/><line x1="20" y1="21" x2="20" y2="16"/><line x1="20" y1="12" x2="20" y2="3"/><line x1="1" y1="14" x2="7" y2="14"/><line x1="9" y1="8" x2="15" y2="8"/><line x1="17" y1="16" x2="23" y2="16"/></svg>)";
const char EXP_NETWORK[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<circle cx="12" cy="12" r="9"/><line x1="3" y1="12" x2="21" y2="12"/><path d="M12 3a15 15 0 0 1 0 18a15 15 0 0 1 0-18z"/></svg>)";
const char EXP_IPTV[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#F2F5FA" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<rect x="3" y="8" width="18" height="12" rx="2"/><path d="m8 4 4 4 4-4"/></svg>)";
// The window icons use the greyer stroke #9AA7BD. This one and the close icon set only the line
// cap, while the two built from rectangles set only the line join; the comparison is exact, so
// those differences count.
const char EXP_MIN[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#9AA7BD" stroke-width="1.8" stroke-linecap="round">)"
    R"(<line x1="4" y1="12" x2="20" y2="12"/></svg>)";
const char EXP_MAX[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#9AA7BD" stroke-width="1.8" stroke-linejoin="round">)"
    R"(<rect x="5" y="5" width="14" height="14" rx="2"/></svg>)";
const char EXP_RESTORE[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#9AA7BD" stroke-width="1.8" stroke-linejoin="round">)"
    R"(<rect x="4" y="9" width="11" height="11" rx="2"/><path d="M9 6V5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-1"/></svg>)";
const char EXP_CLOSE[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#9AA7BD" stroke-width="1.8" stroke-linecap="round">)"
    R"(<path d="M6 6l12 12M18 6L6 18"/></svg>)";
// The stroke is the colour given to loop_svg, in the same lower case, unlike the fixed upper-case
// colours above.
const char EXP_LOOP[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#2ee6a8" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<polyline points="17 2 21 6 17 10"/><path d="M3 12V9a4 4 0 0 1 4-4h14"/><polyline points="7 22 3 18 7 14"/><path d="M21 12v3a4 4 0 0 1-4 4H3"/></svg>)";
// The same as EXP_LOOP with one more path at the end, the figure drawn in the middle when loop_svg
// gets true.
const char EXP_LOOP_ONE[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#2ee6a8" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<polyline points="17 2 21 6 17 10"/><path d="M3 12V9a4 4 0 0 1 4-4h14"/><polyline points="7 22 3 18 7 14"/><path d="M21 12v3a4 4 0 0 1-4 4H3"/><path d="M11 10.2l1.6-1v5.3"/></svg>)";

// The style sheet of a default IconButton at scale 1.0, with its colour left open.
QString expected_icon_qss(int radius, const QString& color, int font_px) {
    // Each arg() fills the lowest marker still open, so the calls must stay in the order radius,
    // colour, font size. A default button at scale 1.0 gives 20, "#f2f5fa" and 20. The sheets are
    // compared as strings, so every space counts.
    return QStringLiteral("QPushButton { background: transparent; border: none; "
                          "border-radius: %1px; color: %2; font-size: %3px; padding: 0; "
                          "margin: 0; } QPushButton:hover { background: rgba(255,255,255,32); } "
                          "QPushButton:pressed { background: transparent; } "
                          "QPushButton:checked { background: transparent; } "
                          "QPushButton:disabled { color: rgba(92,107,133,120); }")
        .arg(radius)
        .arg(color)
        .arg(font_px);
}

// Compares channel by channel and leaves alpha out. With the default tolerance, 24 against 30
// passes and 24 against 31 does not.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Whether some nearly opaque pixel of `image` has (about) the colour `c`. Thin strokes on
// whole-pixel lines are antialiased, so none need be fully opaque.
bool has_opaque_pixel_of(const QImage& image, const QColor& c) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Images with premultiplied alpha lose colour precision as a pixel gets more
            // transparent. At alpha 200 one stored step is about 1.3 colour levels, well within
            // the tolerance of 3; fainter edge pixels could stray further and are passed over.
            if (p.alpha() >= 200 && near(p, c, 3))
                return true;
        }
    return false;
}

} // namespace

class TestWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void icon_texts_data();
    void icon_texts();
    void icons_render_data();
    void icons_render();
    void unloadable_svg_gives_empty_icon();
    void icon_button_style();
    void button_sizes_data();
    void button_sizes();
    void window_button_keeps_side_until_set_svg();
    void object_names();
    void chip_restyles_on_selection();
    void labels_data();
    void labels();
    void empty_hint_symbol_data();
    void empty_hint_symbol();
    void hline_frame();
};

void TestWidgets::icon_texts_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << ICON_FOLDER << QString::fromUtf8(EXP_FOLDER);
    QTest::newRow("folder open") << ICON_FOLDER_OPEN << QString::fromUtf8(EXP_FOLDER_OPEN);
    QTest::newRow("playlist") << ICON_PLAYLIST << QString::fromUtf8(EXP_PLAYLIST);
    QTest::newRow("settings") << ICON_SETTINGS << QString::fromUtf8(EXP_SETTINGS);
    QTest::newRow("network") << ICON_NETWORK << QString::fromUtf8(EXP_NETWORK);
    QTest::newRow("iptv") << ICON_IPTV << QString::fromUtf8(EXP_IPTV);
    QTest::newRow("min") << ICON_MIN << QString::fromUtf8(EXP_MIN);
    QTest::newRow("max") << ICON_MAX << QString::fromUtf8(EXP_MAX);
    QTest::newRow("restore") << ICON_RESTORE << QString::fromUtf8(EXP_RESTORE);
    QTest::newRow("close") << ICON_CLOSE << QString::fromUtf8(EXP_CLOSE);
    QTest::newRow("loop") << loop_svg(QStringLiteral("#2ee6a8")) << QString::fromUtf8(EXP_LOOP);
    QTest::newRow("loop one") << loop_svg(QStringLiteral("#2ee6a8"), true)
                              << QString::fromUtf8(EXP_LOOP_ONE);
}

void TestWidgets::icon_texts() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    // A comparison of text, not of pictures: another attribute order or spacing fails even if the
    // icon would look the same.
    QCOMPARE(actual, expected);
}

void TestWidgets::icons_render_data() {
    QTest::addColumn<QString>("svg");
    QTest::addColumn<QColor>("stroke");
    // The strokes of the icon texts as numbers: #F2F5FA for the six toolbar icons and #9AA7BD for
    // the four window icons. A recoloured icon needs its row here changed along with its expected
    // text.
    const QColor toolbar(0xF2, 0xF5, 0xFA);
    const QColor window(0x9A, 0xA7, 0xBD);
    QTest::newRow("folder") << ICON_FOLDER << toolbar;
    QTest::newRow("folder open") << ICON_FOLDER_OPEN << toolbar;
    QTest::newRow("playlist") << ICON_PLAYLIST << toolbar;
    QTest::newRow("settings") << ICON_SETTINGS << toolbar;
    QTest::newRow("network") << ICON_NETWORK << toolbar;
    QTest::newRow("iptv") << ICON_IPTV << toolbar;
    QTest::newRow("min") << ICON_MIN << window;
    QTest::newRow("max") << ICON_MAX << window;
    QTest::newRow("restore") << ICON_RESTORE << window;
    QTest::newRow("close") << ICON_CLOSE << window;
    // The colour goes into the SVG by name and into the row as a QColor from the same constant, so
    // these two rows follow a change of theme.
    QTest::newRow("loop gold") << loop_svg(GOLD.name()) << GOLD;
    QTest::newRow("loop one") << loop_svg(SUCCESS.name(), true) << SUCCESS;
}

void TestWidgets::icons_render() {
    QFETCH(QString, svg);
    QFETCH(QColor, stroke);
    // Without the SVG image plug-in every icon would silently be empty: that is a failure.
    QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
             "the SVG image-format plug-in (libqt6svg6) is not available");
    const QIcon icon = detail::svg_icon(svg);
    QVERIFY(!icon.isNull());
    // The icon holds a single picture of 24 x 24, the size of the SVG's viewBox. Buttons that ask
    // for another size get it from this one.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
    const QPixmap pixmap = icon.pixmap(QSize(24, 24));
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(24, 24));
    // Something is drawn, in the stroke colour the text names.
    QVERIFY(has_opaque_pixel_of(pixmap.toImage(), stroke));
}

void TestWidgets::unloadable_svg_gives_empty_icon() {
    // Cut-off markup, an empty text and, below, text that is no SVG at all must each end in a null
    // icon.
    QVERIFY(detail::svg_icon(QStringLiteral("<svg")).isNull());
    QVERIFY(detail::svg_icon(QString()).isNull());
    // The button starts with a text so that the check below means something: set_svg clears it
    // even when the picture cannot be loaded. What remains is a button without text or icon that
    // still has its default 40 px side.
    IconButton button(QStringLiteral("A"));
    button.set_svg(QStringLiteral("not svg at all"));
    QVERIFY(button.icon().isNull());
    QVERIFY(button.text().isEmpty());
    QCOMPARE(button.size(), QSize(40, 40));
}

void TestWidgets::icon_button_style() {
    IconButton plain(QStringLiteral("▶"), QStringLiteral("播放"));
    // The corner radius is half the side of 40, which makes the button round; the second 20 is the
    // default font size.
    QCOMPARE(plain.styleSheet(), expected_icon_qss(20, QStringLiteral("#f2f5fa"), 20));
    QCOMPARE(plain.toolTip(), QStringLiteral("播放"));
    QCOMPARE(plain.text(), QStringLiteral("▶"));
    QCOMPARE(plain.focusPolicy(), Qt::NoFocus);
    QCOMPARE(plain.cursor().shape(), Qt::PointingHandCursor);
    // A new colour rewrites the whole sheet, so radius and font size have to come out as before,
    // and the button keeps its size.
    plain.set_color(QStringLiteral("#ffc24b"));
    QCOMPARE(plain.styleSheet(), expected_icon_qss(20, QStringLiteral("#ffc24b"), 20));
    QCOMPARE(plain.size(), QSize(40, 40));

    test::ScaleGuard guard;
    // 52 x 0.75 is 39, and half of that, 19.5, is cut to a radius of 19. The font size 15 x 0.75 =
    // 11.25 becomes 11.
    R::init(1440, 810); // 0.75: an odd side, radius rounds down
    IconButton odd(QString(), QString(), 52, 15, QStringLiteral("#00e5ff"));
    QCOMPARE(odd.size(), QSize(39, 39));
    QCOMPARE(odd.styleSheet(), expected_icon_qss(19, QStringLiteral("#00e5ff"), 11));
}

void TestWidgets::button_sizes_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<int>("icon_btn_size");
    QTest::addColumn<int>("icon_btn_side");
    QTest::addColumn<int>("small_icon_btn_side");
    QTest::addColumn<int>("toolbar_size");
    QTest::addColumn<int>("toolbar_side");
    QTest::addColumn<int>("window_size");
    QTest::addColumn<int>("window_side");
    // IconButton 40 (and 16 with its floor of 8), ToolbarButton 40, WindowButton 44.
    QTest::newRow("1.0") << 1920.0 << 1080.0 << 40 << 28 << 8 << 40 << 32 << 44 << 32;
    // The icon side is the button's side less a scaled margin of 12 for IconButton and
    // WindowButton and 8 for ToolbarButton. At 1.5 that is 60 - 18 = 42, 66 - 18 = 48 and 60 - 12
    // = 48. The small button has 24 - 18 = 6 left and is raised to 8.
    QTest::newRow("1.5") << 2880.0 << 1620.0 << 60 << 42 << 8 << 60 << 48 << 66 << 48;
    // Here the small button is itself only 8 px wide. 8 - 6 leaves 2, so the floor makes the icon
    // fill the whole button.
    QTest::newRow("0.5") << 960.0 << 540.0 << 20 << 14 << 8 << 20 << 16 << 22 << 16;
    // 1.25: every R.px is rounded on its own (12.5 -> 12, 15 and 55 exact).
    QTest::newRow("1.25") << 2400.0 << 1350.0 << 50 << 35 << 8 << 50 << 40 << 55 << 40;
}

void TestWidgets::button_sizes() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(int, icon_btn_size);
    QFETCH(int, icon_btn_side);
    QFETCH(int, small_icon_btn_side);
    QFETCH(int, toolbar_size);
    QFETCH(int, toolbar_side);
    QFETCH(int, window_size);
    QFETCH(int, window_side);
    test::ScaleGuard guard;
    // The scale has to be set before the widgets are built, because they fix their sizes from it
    // in their constructors.
    R::init(w, h);

    IconButton glyph(QStringLiteral("⏸"));
    QCOMPARE(glyph.size(), QSize(icon_btn_size, icon_btn_size));
    // Equal minimum and maximum mean the size is fixed, so a layout cannot stretch the button.
    QCOMPARE(glyph.minimumSize(), glyph.maximumSize());
    // Going from a glyph to a picture sets the icon side but must leave the button's outer size
    // alone.
    glyph.set_svg(ICON_FOLDER);
    QCOMPARE(glyph.iconSize(), QSize(icon_btn_side, icon_btn_side));
    QCOMPARE(glyph.size(), QSize(icon_btn_size, icon_btn_size));

    // Small enough for the floor of 8 to apply in all four rows: the side less the margin is 4, 6,
    // 2 and 5.
    IconButton small(QString(), QString(), 16);
    small.set_svg(loop_svg(GOLD.name()));
    QCOMPARE(small.iconSize(), QSize(small_icon_btn_side, small_icon_btn_side));

    // ToolbarButton and WindowButton take their SVG in the constructor, so icon and icon side are
    // ready without a call to set_svg.
    ToolbarButton tool(ICON_SETTINGS, QStringLiteral("设置"));
    QCOMPARE(tool.size(), QSize(toolbar_size, toolbar_size));
    QCOMPARE(tool.minimumSize(), tool.maximumSize());
    QCOMPARE(tool.iconSize(), QSize(toolbar_side, toolbar_side));
    QVERIFY(!tool.icon().isNull());

    WindowButton win(ICON_MIN);
    QCOMPARE(win.size(), QSize(window_size, window_size));
    QCOMPARE(win.minimumSize(), win.maximumSize());
    QCOMPARE(win.iconSize(), QSize(window_side, window_side));
    QVERIFY(!win.icon().isNull());
}

void TestWidgets::window_button_keeps_side_until_set_svg() {
    test::ScaleGuard guard;
    R::init(2880, 1620); // 1.5
    WindowButton button(ICON_MAX, QString(), false);
    // R::px(30) is 45 at this scale. Resizing from outside does not touch the icon side, which
    // still belongs to the 66 px the constructor chose, 44 x 1.5.
    button.setFixedSize(R::px(30), R::px(30));
    QCOMPARE(button.iconSize(), QSize(66 - 18, 66 - 18));
    // set_svg works the side out again from the button's present size, 45 less the scaled margin
    // of 18. An owner that resizes a button therefore has to call set_svg afterwards for the icon
    // to follow.
    button.set_svg(ICON_RESTORE);
    QCOMPARE(button.iconSize(), QSize(45 - 18, 45 - 18));
    // Unlike IconButton's, these sides have no floor of 8.
    R::init(1920, 1080);
    // At scale 1.0 the margins are 12 and 8: 16 - 12 leaves 4 for the window button, and 14 - 8
    // leaves 6 for the toolbar button below.
    QCOMPARE(WindowButton(ICON_CLOSE, QString(), true, 16).iconSize(), QSize(4, 4));
    QCOMPARE(ToolbarButton(ICON_IPTV, QString(), false, 14).iconSize(), QSize(6, 6));
}

void TestWidgets::object_names() {
    // The name is chosen in the constructor by the last flag, highlight here and close for
    // WindowButton. The application sheet finds the buttons by these names, so renaming one here
    // means renaming it there.
    QCOMPARE(ToolbarButton(ICON_FOLDER).objectName(), QStringLiteral("toolBtn"));
    QCOMPARE(ToolbarButton(ICON_FOLDER, QString(), true).objectName(),
             QStringLiteral("toolBtnHighlight"));
    QCOMPARE(WindowButton(ICON_MIN).objectName(), QStringLiteral("winBtn"));
    QCOMPARE(WindowButton(ICON_CLOSE, QStringLiteral("关闭"), true).objectName(),
             QStringLiteral("winBtnClose"));
    WindowButton close(ICON_CLOSE, QStringLiteral("关闭"), true);
    QCOMPARE(close.toolTip(), QStringLiteral("关闭"));
    QCOMPARE(close.focusPolicy(), Qt::NoFocus);
    QVERIFY(close.text().isEmpty());
    // These take their whole look from the application sheet.
    QVERIFY(close.styleSheet().isEmpty());
    QVERIFY(ToolbarButton(ICON_IPTV).styleSheet().isEmpty());
}

void TestWidgets::chip_restyles_on_selection() {
    // Started before the sheet is set, so that warnings from parsing it are gathered too. It is an
    // optional so that it can be ended partway through the function, before the sheet is removed.
    std::optional<test::WarningCollector> collector(std::in_place);
    qApp->setStyleSheet(global_qss());

    QWidget root;
    // The sheet finds the window by this name and gives it the dark background that shows through
    // the unselected chip.
    root.setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(&root);
    // One chip starts selected and the other does not, so both looks are seen before and after the
    // switch. The layout hands every widget to root, which deletes them.
    auto* chip = new Chip(QStringLiteral("局域网"), true);
    auto* other = new Chip(QStringLiteral("网页"));
    layout->addWidget(chip);
    layout->addWidget(other);
    // The other shared widgets too, so that their own sheets are parsed under the handler.
    layout->addWidget(new IconButton(QStringLiteral("⏵")));
    layout->addWidget(new ToolbarButton(ICON_FOLDER, QString(), true));
    layout->addWidget(new WindowButton(ICON_CLOSE, QString(), true));
    layout->addWidget(new TrackLabel(QStringLiteral("曲名"), 17, true));
    layout->addWidget(new EmptyHint(QStringLiteral("播放列表为空"), QStringLiteral("打开文件")));
    layout->addWidget(hline());
    root.resize(300, 500);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    // The object name and the "class" property carry the same value and must change together,
    // since a sheet can select by either.
    QCOMPARE(chip->objectName(), QStringLiteral("chipSelected"));
    QCOMPARE(chip->property("class").toString(), QStringLiteral("chipSelected"));
    QCOMPARE(other->objectName(), QStringLiteral("chip"));
    QCOMPARE(other->property("class").toString(), QStringLiteral("chip"));

    // A point inside the left padding, clear of the rounded corners and of the text.
    const auto pixel = [&root](const Chip* c) {
        const QImage shot = root.grab().toImage();
        return shot.pixelColor(c->geometry().left() + 4, c->geometry().center().y());
    };
    // Unselected: rgba(255,255,255,24) over the root's BG.
    const QColor washed(7 + (255 - 7) * 24 / 255, 11 + (255 - 11) * 24 / 255,
                        20 + (255 - 20) * 24 / 255);
    QVERIFY2(near(pixel(chip), ACCENT), qPrintable(pixel(chip).name()));
    QVERIFY2(near(pixel(other), washed), qPrintable(pixel(other).name()));

    // No further call by the owner: the new look shows at once.
    chip->set_selected(false);
    // Both chips are switched by hand: selecting one does not deselect the other here.
    other->set_selected(true);
    QCOMPARE(chip->objectName(), QStringLiteral("chip"));
    QCOMPARE(chip->property("class").toString(), QStringLiteral("chip"));
    QVERIFY2(near(pixel(chip), washed), qPrintable(pixel(chip).name()));
    QVERIFY2(near(pixel(other), ACCENT), qPrintable(pixel(other).name()));
    chip->set_selected(false); // again: no change
    QVERIFY2(near(pixel(chip), washed), qPrintable(pixel(chip).name()));

    // The warnings are copied before the collector goes, and the sheet is removed before the
    // check, because a failing QVERIFY2 leaves the function at once and would leave the sheet on
    // for the tests that follow.
    const QStringList warnings = collector->warnings();
    collector.reset();
    qApp->setStyleSheet(QString());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestWidgets::labels_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("weight");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("default") << 1920.0 << 1080.0 << 17 << false
                             << QStringLiteral("color: #f2f5fa; font-size: 17px;");
    // The weight is added straight after the last semicolon, with no space, and the comparison is
    // exact.
    QTest::newRow("bold") << 1920.0 << 1080.0 << 17 << true
                          << QStringLiteral("color: #f2f5fa; font-size: 17px;font-weight: 600;");
    // 1.5 x 17 = 25.5 rounds to 26; 1.25 x 10 = 12.5 rounds to 12.
    QTest::newRow("1.5") << 2880.0 << 1620.0 << 17 << false
                         << QStringLiteral("color: #f2f5fa; font-size: 26px;");
    // Together with the row above this fixes how halves are rounded: to the even neighbour, 25.5
    // up to 26 and 12.5 down to 12. Rounding halves up would give 13 here.
    QTest::newRow("1.25 small") << 2400.0 << 1350.0 << 10 << true
                                << QStringLiteral(
                                       "color: #f2f5fa; font-size: 12px;font-weight: 600;");
}

void TestWidgets::labels() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(int, size);
    QFETCH(bool, weight);
    QFETCH(QString, sheet);
    // The sheet is built in the label's constructor, so the row's scale has to be in place before
    // the label is.
    test::ScaleGuard guard;
    R::init(w, h);
    const TrackLabel label(QStringLiteral("曲名"), size, weight);
    QCOMPARE(label.styleSheet(), sheet);
    QCOMPARE(label.objectName(), QStringLiteral("trackTitle"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    QVERIFY(label.wordWrap());
    QCOMPARE(label.parent(), nullptr);
}

void TestWidgets::empty_hint_symbol_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    // The symbol is never passed in: EmptyHint picks it from the title. The first two titles get
    // the note, and a title that matches neither case, the empty one included, gets the play sign.
    QTest::newRow("list") << QStringLiteral("播放列表为空") << QStringLiteral("🎵");
    QTest::newRow("audio") << QStringLiteral("正在播放音频") << QStringLiteral("🎵");
    QTest::newRow("other") << QStringLiteral("打开媒体文件") << QStringLiteral("▶");
    QTest::newRow("empty") << QString() << QStringLiteral("▶");
}

void TestWidgets::empty_hint_symbol() {
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    test::ScaleGuard guard;
    // A scale other than 1.0, so that a font size or spacing that was not scaled would show. The
    // spacing of 18 is 12 x 1.5 and the symbol's 66 px is 44 x 1.5.
    R::init(2880, 1620); // 1.5
    QWidget parent;
    auto* hint = new EmptyHint(title, QStringLiteral("拖入文件即可播放"), &parent);
    QCOMPARE(hint->parentWidget(), &parent);
    auto* layout = qobject_cast<QVBoxLayout*>(hint->layout());
    QVERIFY(layout != nullptr);
    // Checked before label_at is used, which does not test for a missing item. The order is fixed
    // as well: symbol, title, then the smaller text.
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->spacing(), 18);
    QCOMPARE(layout->alignment(), Qt::AlignCenter);
    // An entry that is not a QLabel would come back as null, so this lambda is only for the three
    // label positions.
    const auto label_at = [layout](int i) {
        return qobject_cast<QLabel*>(layout->itemAt(i)->widget());
    };
    QCOMPARE(label_at(0)->text(), symbol);
    QCOMPARE(label_at(0)->styleSheet(), QStringLiteral("font-size: 66px; color: #5c6b85;"));
    QCOMPARE(label_at(1)->text(), title);
    QCOMPARE(label_at(1)->objectName(), QStringLiteral("emptyTitle"));
    QCOMPARE(label_at(1)->styleSheet(), QStringLiteral("color: #5c6b85; font-size: 22px;"));
    QCOMPARE(label_at(2)->objectName(), QStringLiteral("emptySub"));
    QCOMPARE(label_at(2)->styleSheet(), QStringLiteral("color: #9aa7bd; font-size: 20px;"));
    QVERIFY(label_at(2)->wordWrap());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(label_at(i)->alignment(), Qt::AlignCenter);
}

void TestWidgets::hline_frame() {
    // hline() returns a frame without a parent, so the caller owns it. Here the unique_ptr deletes
    // it; in the chip test the layout gives it to the window.
    const std::unique_ptr<QFrame> line(hline());
    QCOMPARE(line->parent(), nullptr);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    // The line's colour comes from a sheet of its own, so it looks the same with or without the
    // application sheet's rules for other widgets.
    QCOMPARE(line->styleSheet(), QStringLiteral("color: rgba(255,255,255,31);"));
}

// QTEST_MAIN supplies main() with a QApplication, which the widgets need. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
