/*
 * Tests the theme's palette text, screen scale, size rounding, application font and style sheet
 * against values worked out by hand. Slots ending in _data fill a table of rows, and Qt Test runs
 * the slot of the matching name once per row. The scale is process-wide state held in R, so tests
 * that change it create a test::ScaleGuard before calling R::init. The style sheet is checked
 * twice: first character by character against EXPECTED_QSS, then by applying it to real widgets,
 * painting them and looking at the warnings and one pixel.
 */
#include "core/app/theme.h"
#include "support/style_warnings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

using namespace qorvel;

namespace {

// The application style sheet as its rule tables give it, written out by hand.
const char EXPECTED_QSS[] = R"qss(
* {
    font-family: "Microsoft YaHei UI";
    outline: none;
}
QMainWindow, QWidget#root {
    background: rgba(7,11,20,255);
}
QLabel {
    background: transparent;
}

/* ---------- 顶部工具栏 ---------- */
QFrame#toolbar {
    background: rgba(17,26,46,255);
    border-bottom: 1px solid rgba(255,255,255,31);
}
QLabel#appTitle {
    color: rgba(242,245,250,255);
    font-size: 20px;
    font-weight: 700;
}
QPushButton#appTitleBtn {
    background: transparent;
    border: none;
    border-radius: 8px;
    color: rgba(242,245,250,255);
    font-size: 20px;
    font-weight: 700;
    padding: 4px 10px;
}
QPushButton#appTitleBtn:hover {
    background: rgba(255,255,255,28);
}
QPushButton#appTitleBtn:pressed {
    background: rgba(255,255,255,48);
}
QPushButton#toolBtn {
    background: transparent;
    border: none;
    border-radius: 10px;
}
QPushButton#toolBtn:hover {
    background: rgba(36,52,84,255);
}
QPushButton#toolBtn:focus {
    border: 2px solid rgba(0,229,255,255);
}
QPushButton#toolBtnHighlight {
    background: rgba(77,141,255,255);
    border: none;
    border-radius: 10px;
}
QPushButton#toolBtnHighlight:hover {
    background: rgba(61,125,240,255);
}

/* ---------- 无边框窗口控制按钮 ---------- */
QPushButton#winBtn {
    background: transparent;
    border: none;
    border-radius: 8px;
}
QPushButton#winBtn:hover {
    background: rgba(255,255,255,34);
}
QPushButton#winBtnClose {
    background: transparent;
    border: none;
    border-radius: 8px;
}
QPushButton#winBtnClose:hover {
    background: rgba(255,93,108,255);
}
QPushButton#clearBtn {
    background: transparent;
    border: none;
    padding: 4px 10px;
}
QPushButton#clearBtn:hover {
    color: rgba(255,93,108,255);
}

/* ---------- 播放列表 ---------- */
QFrame#playlist {
    background: rgba(17,26,46,255);
    border-left: 1px solid rgba(255,255,255,31);
}
QLabel#playlistTitle {
    color: rgba(242,245,250,255);
    font-size: 16px;
    font-weight: 700;
}
QListWidget#playlistList {
    background: transparent;
    border: none;
    outline: none;
}
QListWidget#playlistList::item {
    background: transparent;
    border: none;
    margin: 0px;
    padding: 0px;
}
QListWidget#playlistList::item:hover {
    background: transparent;
}
QListWidget#playlistList::item:selected {
    background: transparent;
}
QScrollBar:vertical {
    background: transparent;
    width: 8px;
}
QScrollBar::handle:vertical {
    background: rgba(42,58,92,255);
    border-radius: 4px;
    min-height: 30px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}

/* ---------- 播放器区 ---------- */
QFrame#playerArea {
    background: rgba(7,11,20,255);
}
QWidget#videoHost {
    background: black;
}
QLabel#playerHint {
    color: rgba(92,107,133,255);
    font-size: 18px;
}

/* ---------- 控制条 ---------- */
QFrame#controls {
    background: rgba(7,11,20,204);
    border-radius: 10px;
}
QPushButton#ctrlBtn {
    background: transparent;
    border: none;
    border-radius: 8px;
    color: rgba(242,245,250,255);
    font-size: 15px;
}
QPushButton#ctrlBtn:hover {
    background: rgba(255,255,255,32);
}
QPushButton#ctrlBtn:disabled {
    color: rgba(92,107,133,96);
}
QPushButton#ctrlActive {
    background: rgba(0,229,255,40);
    border: 1px solid rgba(0,229,255,255);
    border-radius: 8px;
    color: rgba(0,229,255,255);
    font-size: 15px;
}
QLabel#timeLabel {
    color: rgba(154,167,189,255);
    font-size: 12px;
}
QLabel#trackTitle {
    color: rgba(242,245,250,255);
    font-size: 17px;
    font-weight: 600;
}
QLabel#statusSub {
    color: rgba(154,167,189,255);
    font-size: 12px;
}
QLabel#errorTitle {
    color: rgba(242,245,250,255);
    font-size: 17px;
    font-weight: 600;
}

/* ---------- 进度条 ---------- */
QSlider#seekBar::groove:horizontal {
    height: 4px;
    background: rgba(58,74,102,255);
    border-radius: 2px;
}
QSlider#seekBar::sub-page:horizontal {
    background: rgba(0,229,255,255);
    border-radius: 2px;
}
QSlider#seekBar::handle:horizontal {
    background: rgba(0,229,255,255);
    width: 14px;
    height: 14px;
    margin: -5px 0;
    border-radius: 7px;
}
QSlider#seekBar::handle:horizontal:hover {
    background: white;
}
QSlider#volBar::groove:horizontal {
    height: 3px;
    background: rgba(58,74,102,255);
    border-radius: 1px;
}
QSlider#volBar::sub-page:horizontal {
    background: rgba(154,167,189,255);
    border-radius: 1px;
}
QSlider#volBar::handle:horizontal {
    background: rgba(242,245,250,255);
    width: 10px;
    height: 10px;
    margin: -3px 0;
    border-radius: 5px;
}

/* ---------- 面板（音轨/字幕/倍速选择） ---------- */
QFrame#panel {
    background: rgba(10,15,28,242);
    border: 1px solid rgba(255,255,255,31);
    border-radius: 12px;
}
QPushButton#chip {
    background: rgba(255,255,255,24);
    color: white;
    border: none;
    border-radius: 12px;
    padding: 6px 12px;
    font-size: 13px;
}
QPushButton#chip:hover {
    background: rgba(255,255,255,48);
}
QPushButton#chipSelected {
    background: rgba(0,229,255,255);
    color: #05222a;
    border: none;
    border-radius: 12px;
    padding: 6px 12px;
    font-size: 13px;
    font-weight: 600;
}

/* ---------- 空态提示 ---------- */
QLabel#emptyTitle {
    color: rgba(92,107,133,255);
    font-size: 15px;
}
QLabel#emptySub {
    color: rgba(154,167,189,255);
    font-size: 13px;
}
)qss";

} // namespace

// Slots run in the order declared here, within one process. Font substitutions registered by
// font_substitution stay in place for the style sheet tests after it, so moving slots changes what
// the later ones start from.
class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void palette_css();
    void scale_from_screen_data();
    void scale_from_screen();
    void init_from_screen();
    void px_fs_half_even_data();
    void px_fs_half_even();
    void app_font_data();
    void app_font();
    void font_substitution();
    void global_qss_text();
    void global_qss_loads_without_warnings();
};

// Alpha in the css text is a whole number from 0 to 255, not a fraction: BORDER's 31 is about 12
// percent opaque (31/255).
void TestTheme::palette_css() {
    QCOMPARE(detail::css(BORDER), QStringLiteral("rgba(255,255,255,31)"));
    QCOMPARE(detail::css(ACCENT), QStringLiteral("rgba(0,229,255,255)"));
    // Per-widget sheets use the six-digit names, alpha dropped.
    QCOMPARE(BG.name(), QStringLiteral("#070b14"));
    QCOMPARE(SURFACE_HI.name(), QStringLiteral("#1a2740"));
    // BORDER shows what the six-digit form loses: its css text above carries alpha 31, while this
    // is plain opaque white.
    QCOMPARE(BORDER.name(), QStringLiteral("#ffffff"));
    QCOMPARE(GOLD.name(), QStringLiteral("#ffc24b"));
    QCOMPARE(SUCCESS.name(), QStringLiteral("#2ee6a8"));
    QCOMPARE(TEXT_MAIN.name(), QStringLiteral("#f2f5fa"));
    QCOMPARE(TEXT_SUB.name(), QStringLiteral("#9aa7bd"));
    QCOMPARE(TEXT_DIM.name(), QStringLiteral("#5c6b85"));
    QCOMPARE(PURPLE.name(), QStringLiteral("#7c5cff"));
    QCOMPARE(BG_GRAD1.name(), QStringLiteral("#0d1526"));
}

// The expected scale is the smaller of width/1920 and height/1080, held within 0.5 to 4.0. For 800
// x 600 the ratios are 0.417 and 0.556, so the smaller one is raised to 0.5; 15360 x 8640 gives 8
// on both sides and is cut to 4.
void TestTheme::scale_from_screen_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("scale");
    QTest::newRow("full hd") << 1920.0 << 1080.0 << 1.0;
    QTest::newRow("taskbar") << 1920.0 << 1040.0 << 1040.0 / 1080.0;
    QTest::newRow("qhd") << 2560.0 << 1440.0 << 2560.0 / 1920.0;
    QTest::newRow("4k") << 3840.0 << 2160.0 << 2.0;
    // The two ratios are close here: 1366/1920 is 0.7115 and 768/1080 is 0.7111, so the height
    // wins by a narrow margin.
    QTest::newRow("height decides") << 1366.0 << 768.0 << 768.0 / 1080.0;
    QTest::newRow("1.25") << 2400.0 << 1350.0 << 1.25;
    QTest::newRow("small clamps") << 800.0 << 600.0 << 0.5;
    QTest::newRow("huge clamps") << 15360.0 << 8640.0 << 4.0;
    // The height alone would give 2160/1080 = 2, yet 1.0 is expected: an unusable width must not
    // hand the decision to the other side. The NaN row below asks for the same.
    QTest::newRow("zero width") << 0.0 << 2160.0 << 1.0;
    QTest::newRow("zero both") << 0.0 << 0.0 << 1.0;
    // The width gives 960/1920 = 0.5, and a ratio below zero would be raised to 0.5 as well, so
    // this row fixes the result but not which side led to it.
    QTest::newRow("negative height") << 960.0 << -5.0 << 0.5;
    QTest::newRow("nan width") << qQNaN() << 2160.0 << 1.0;
}

// scale_for is checked on its own before init, then init must store the same value for scale() to
// return. QCOMPARE compares doubles with a small relative tolerance, so quotients such as
// 1040/1080 need not match to the last bit.
void TestTheme::scale_from_screen() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, scale);
    test::ScaleGuard guard;
    QCOMPARE(R::scale_for(w, h), scale);
    R::init(w, h);
    QCOMPARE(R::scale(), scale);
}

void TestTheme::init_from_screen() {
    test::ScaleGuard guard;
    // Starts from 2.0 rather than 1.0, so that a null screen falling back to a default scale would
    // show up as a change.
    R::init(3840, 2160);
    R::init_from_screen(nullptr); // no screen: unchanged
    QCOMPARE(R::scale(), 2.0);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    // The expected value comes from the screen the test runs on, so no fixed resolution is needed.
    // The available area leaves out space reserved by the desktop, such as a taskbar, and can give
    // a smaller scale than the full screen size.
    const QRect area = screen->availableGeometry();
    R::init_from_screen(screen);
    QCOMPARE(R::scale(), R::scale_for(area.width(), area.height()));
}

// Each row gives a screen size, which fixes the scale, then an unscaled number and two expected
// results. Both results round n times the scale to the nearest whole number with ties going to the
// even neighbour; the first is then raised to at least 1 and the second to at least 8.
void TestTheme::px_fs_half_even_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("n");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("fs");
    // Scale 1.25: 12.5 and 17.5 are exact halves.
    QTest::newRow("1.25 x 10") << 2400.0 << 1350.0 << 10.0 << 12 << 12;
    // 17.5 goes up to 18, while 12.5 in the row above goes down to 12. Rounding halves upward
    // would give 13 there, so the pair tells the two rules apart.
    QTest::newRow("1.25 x 14") << 2400.0 << 1350.0 << 14.0 << 18 << 18;
    // 2.5 rounds to 2, which stands in the first result but is raised to 8 in the second.
    QTest::newRow("1.25 x 2") << 2400.0 << 1350.0 << 2.0 << 2 << 8;
    // Zero does not stay zero: it becomes 1 and 8.
    QTest::newRow("1.25 x 0") << 2400.0 << 1350.0 << 0.0 << 1 << 8;
    // Scale 1.5: 1.5 -> 2, 4.5 -> 4, 22.5 -> 22.
    QTest::newRow("1.5 x 1") << 2880.0 << 1620.0 << 1.0 << 2 << 8;
    QTest::newRow("1.5 x 3") << 2880.0 << 1620.0 << 3.0 << 4 << 8;
    QTest::newRow("1.5 x 15") << 2880.0 << 1620.0 << 15.0 << 22 << 22;
    // 19.5 goes up to 20, the even side, whereas 22.5 above goes down to 22.
    QTest::newRow("1.5 x 13") << 2880.0 << 1620.0 << 13.0 << 20 << 20;
    // Scale 0.5: halves of odd sizes, and the floors.
    QTest::newRow("0.5 x 1") << 960.0 << 540.0 << 1.0 << 1 << 8;
    // 2.5 gives 2 here. In the row above, 0.5 rounds to 0 and the lower bound lifts it to 1.
    QTest::newRow("0.5 x 5") << 960.0 << 540.0 << 5.0 << 2 << 8;
    QTest::newRow("0.5 x 12") << 960.0 << 540.0 << 12.0 << 6 << 8;
    QTest::newRow("0.5 x 13") << 960.0 << 540.0 << 13.0 << 6 << 8;
    QTest::newRow("0.5 x 20") << 960.0 << 540.0 << 20.0 << 10 << 10;
    // 18.5 goes to 18 in both results, well clear of either lower bound, so this row tests the tie
    // rule alone.
    QTest::newRow("0.5 x 37") << 960.0 << 540.0 << 37.0 << 18 << 18;
    // A taskbar-sized screen.
    QTest::newRow("0.963 x 10") << 1920.0 << 1040.0 << 10.0 << 10 << 10;
    // 30 x 0.963 is 28.9 and becomes 29: ordinary rounding to the nearest, with no tie involved.
    QTest::newRow("0.963 x 30") << 1920.0 << 1040.0 << 30.0 << 29 << 29;
    QTest::newRow("negative") << 1920.0 << 1080.0 << -4.0 << 1 << 8;
}

void TestTheme::px_fs_half_even() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, n);
    QFETCH(int, px);
    QFETCH(int, fs);
    test::ScaleGuard guard;
    // The scale must be set before the two calls below, since both results depend on it.
    R::init(w, h);
    QCOMPARE(R::px(n), px);
    QCOMPARE(R::fs(n), fs);
}

void TestTheme::app_font_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("points");
    QTest::newRow("13") << 13.0 << 13;
    QTest::newRow("raised to 8") << 7.0 << 8;
    QTest::newRow("12.5 to even") << 12.5 << 12;
    QTest::newRow("13.5 to even") << 13.5 << 14;
    // Rounding half up would give 9, so this 8 comes from the tie rule and not from the minimum of
    // 8 that the row with 7 tests.
    QTest::newRow("8.5 to even") << 8.5 << 8;
    QTest::newRow("negative") << -3.0 << 8;
}

void TestTheme::app_font() {
    QFETCH(double, size);
    QFETCH(int, points);
    test::ScaleGuard guard;
    R::init(3840, 2160); // the font size is not scaled
    // The namespace is needed: inside this member function a plain app_font would find the test
    // slot of the same name first. With the scale at 2.0, a size of 13 must still give 13 points,
    // not 26.
    const QFont f = qorvel::app_font(size);
    QCOMPARE(f.family(), QStringLiteral("Microsoft YaHei UI"));
    QCOMPARE(f.pointSize(), points);
    QCOMPARE(f.weight(), QFont::Normal);
    QCOMPARE(qorvel::app_font(size, QFont::DemiBold).weight(), QFont::DemiBold);
}

void TestTheme::font_substitution() {
    // Registered twice on purpose: the count below must stay at 1, so a repeated call may not add
    // a second entry.
    register_font_substitutions();
    register_font_substitutions();
    const QStringList subs = QFont::substitutes(QStringLiteral("Microsoft YaHei UI"));
    // Qt keeps substitutes in lower case.
    QCOMPARE(subs.count(QStringLiteral("noto sans cjk sc")), 1);
    // The check on the substitution list has already run by now; what is skipped is the part that
    // needs the real font files.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        QSKIP("fonts-noto-cjk is not installed");
    // If the requested family were installed, Qt would use it directly and the substitute would
    // never be chosen, so the next check would prove nothing.
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Microsoft YaHei UI")));
    // QFontInfo reports the font actually matched, while QFont::family() keeps returning the name
    // asked for.
    QCOMPARE(QFontInfo(qorvel::app_font(13)).family(), QStringLiteral("Noto Sans CJK SC"));
}

// The hand-written text is measured first, so a slip while editing it is reported as a wrong count
// rather than as a fault in global_qss. The sizes differ by 88 because the headings hold 44
// characters that take three bytes in UTF-8 but one unit in a QString.
void TestTheme::global_qss_text() {
    const QString expected = QString::fromUtf8(EXPECTED_QSS);
    // The rule tables give 5336 characters (5424 bytes of UTF-8): 53 rules with 129
    // declarations in 9 groups, 8 of them under a comment heading.
    QCOMPARE(expected.size(), 5336);
    QCOMPARE(QByteArray(EXPECTED_QSS).size(), 5424);
    // These counts rely on the layout of the text: each rule opens with a brace at the end of its
    // line, and each declaration has its own line indented by four spaces.
    QCOMPARE(expected.count(QStringLiteral(" {\n")), 53);
    QCOMPARE(expected.count(QStringLiteral("\n    ")), 129);
    QCOMPARE(expected.count(QStringLiteral("\n\n/* ---------- ")), 8);
    const QString sheet = global_qss();
    if (sheet != expected) {
        // Point at the first difference rather than dumping two 5 KB texts.
        qsizetype i = 0;
        // The bounds are tested before the characters are read. When one text is a prefix of the
        // other, i stops at the end of the shorter one, whose excerpt in the message is then
        // empty.
        while (i < sheet.size() && i < expected.size() && sheet[i] == expected[i])
            ++i;
        // Both excerpts go into one arg call, which fills the two places in a single pass, so a
        // percent sign within the sheet text cannot be taken for a place marker.
        QFAIL(qPrintable(QStringLiteral("differs at %1: got \"%2\", want \"%3\"")
                             .arg(i)
                             .arg(sheet.mid(i, 40), expected.mid(i, 40))));
    }
    // A second call must give the same text, so building the sheet may not leave anything behind
    // that alters the next one.
    QCOMPARE(global_qss(), sheet);
    QCOMPARE(sheet.count(QStringLiteral("font-family")), 1);
}

void TestTheme::global_qss_loads_without_warnings() {
    // Created before the sheet is applied, so that warnings from parsing are caught as well as
    // those from painting. The optional lets it end partway through the function.
    std::optional<test::WarningCollector> collector(std::in_place);
    qApp->setStyleSheet(global_qss());

    // One widget for every class and object name the sheet targets, polished and painted.
    QMainWindow window;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("root"));
    window.setCentralWidget(root);
    auto* layout = new QVBoxLayout(root);
    // The layout belongs to root, so addWidget makes each widget a child of root and it is deleted
    // along with window. The object name is what the sheet's # selectors match.
    const auto add = [layout](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        layout->addWidget(w);
    };
    for (const char* name : {"toolbar", "playlist", "playerArea", "controls", "panel"})
        add(new QFrame, name);
    for (const char* name : {"appTitle", "playlistTitle", "playerHint", "timeLabel", "trackTitle",
                             "statusSub", "errorTitle", "emptyTitle", "emptySub"})
        add(new QLabel(QStringLiteral("文字")), name);
    for (const char* name : {"appTitleBtn", "toolBtn", "toolBtnHighlight", "winBtn", "winBtnClose",
                             "clearBtn", "ctrlBtn", "ctrlActive", "chip", "chipSelected"})
        add(new QPushButton(QStringLiteral("按钮")), name);
    for (const char* name : {"seekBar", "volBar"})
        add(new QSlider(Qt::Horizontal), name);
    auto* list = new QListWidget;
    // Fifty rows cannot fit in the list's share of the window, so the vertical scroll bar, which
    // the sheet also styles, appears.
    for (int i = 0; i < 50; ++i)
        list->addItem(QStringLiteral("项目 %1").arg(i));
    add(list, "playlistList");
    add(new QWidget, "videoHost");
    window.resize(400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Grabbing renders the window and its children now, while the collector is still active; the
    // image also serves the pixel check at the end.
    const QPixmap shot = window.grab();

    const QStringList warnings = collector->warnings();
    // The warnings are copied out and the application's sheet is cleared before the checks below,
    // because a failed check returns at once and would otherwise leave the sheet set.
    collector.reset();
    qApp->setStyleSheet(QString());
    QVERIFY(!shot.isNull());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // The sheet was in effect: the root is painted in BG.
    QCOMPARE(shot.toImage().pixelColor(1, shot.height() - 2), BG);
}

// The generated main creates the application object before any slot runs; the fonts, screens,
// widgets and qApp used above depend on it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
