// The control bar: mode visibility, the time label from engine reports, the seek bar's mapping
// and signals under the application style sheet, the rate chip, the loop button and the volume
// button with its popup.

#include "core/app/theme.h"
#include "core/playback/player_engine.h"
#include "core/text_rules.h"
#include "ui/player/control_bar.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_math.h"
#include "ui/player/seek_bar.h"
#include "ui/player/volume_popup.h"
#include "ui/widgets.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

using namespace qorvel;

namespace {

// Records the names of the four seek signals in the order they come.
struct SeekLog {
    // Entries read "started", "changed N", "committed N" and "finished", so one list comparison
    // checks the order, the count and the values together.
    QStringList events;
    // The lambdas capture this and the connections have no context object, so they last as long as
    // the bar. The log must not be copied or moved, and must outlive the bar's last seek signal.
    explicit SeekLog(SeekBar* bar) {
        QObject::connect(bar, &SeekBar::seek_started, [this] { events << "started"; });
        QObject::connect(bar, &SeekBar::seek_changed,
                         [this](int v) { events << QStringLiteral("changed %1").arg(v); });
        QObject::connect(bar, &SeekBar::seek_committed,
                         [this](int v) { events << QStringLiteral("committed %1").arg(v); });
        QObject::connect(bar, &SeekBar::seek_finished, [this] { events << "finished"; });
    }
};

// Bounding box of the nearly opaque pixels of `image` (inside `area` when given) whose colour is
// close to `color`.
QRect ink_of(const QImage& image, const QColor& color, const QRect& area = {}) {
    // A null box united with a pixel becomes that pixel. If nothing matches the box stays null,
    // which callers test with isNull().
    QRect box;
    // A null area means the whole image, not an empty search. An area that reaches past the image
    // is cut to it.
    const QRect clipped = area.isNull() ? image.rect() : area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Soft edge pixels with alpha of 200 or less are left out, so the box can be slightly
            // smaller than the drawn shape. Each channel may differ by up to 39: a wanted 100
            // accepts 61 to 139.
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 40 &&
                std::abs(c.green() - color.green()) < 40 && std::abs(c.blue() - color.blue()) < 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Bounding box of the pixels that `match` accepts.
template <typename Match>
QRect ink_where(const QImage& image, Match match) {
    // The predicate gets each pixel as a QColor and returns whether it counts. As in ink_of, the
    // result is null when no pixel does.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (match(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The tests share one engine(). Reports are made by emitting its signals by hand, so no media has
// to be loaded, and each test builds its own bars. A bar reads the volume when it is built, so a
// test that needs another volume sets it on the engine first.
class ControlBarTest : public QObject {
    Q_OBJECT
private slots:
    // Set once for the whole run, before the first widget exists: handle size and groove width, on
    // which the seek mapping depends, come from this sheet.
    void initTestCase() { qApp->setStyleSheet(global_qss()); }
    // Runs before each test and each data row. Volume and rate live in the shared engine, so
    // without this a test that mutes or steps the rate would change what the next bar starts from.
    void init() {
        engine().set_volume(100);
        engine().set_rate(1.0);
    }

    // The track, subtitle and full-screen buttons share one expected value because they show and
    // hide together. The "other" row stands for a mode the bar does not know: both groups are
    // hidden then.
    void set_mode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("track_sub_full");
        QTest::addColumn<bool>("mode_btn");
        QTest::newRow("video") << "video" << true << false;
        QTest::newRow("audio") << "audio" << false << true;
        QTest::newRow("other") << "other" << false << false;
    }
    void set_mode() {
        QFETCH(QString, mode);
        QFETCH(bool, track_sub_full);
        QFETCH(bool, mode_btn);
        ControlBar bar;
        // isVisible() is true only if the parents are shown as well, so on an unshown bar each of
        // these checks would be false.
        bar.show();
        // Before the first set_mode every button shows.
        for (QWidget* w : {static_cast<QWidget*>(bar.btn_track), static_cast<QWidget*>(bar.btn_sub),
                           static_cast<QWidget*>(bar.btn_full), static_cast<QWidget*>(bar.btn_mode),
                           static_cast<QWidget*>(bar.btn_loop)}) {
            QVERIFY(w->isVisible());
        }
        bar.set_mode(mode);
        QCOMPARE(bar.btn_track->isVisible(), track_sub_full);
        QCOMPARE(bar.btn_sub->isVisible(), track_sub_full);
        QCOMPARE(bar.btn_full->isVisible(), track_sub_full);
        QCOMPARE(bar.btn_mode->isVisible(), mode_btn);
        // The loop button belongs to neither group and stays in each mode, the unknown one
        // included.
        QVERIFY(bar.btn_loop->isVisible());
    }

    void time_label_follows_engine() {
        ControlBar bar;
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("00:00 / 00:00"));
        QCOMPARE(bar.time_lbl->objectName(), QStringLiteral("timeLabel"));
        // Positions are in milliseconds: 83'000 is 83 s, or 1 min 23 s. The label takes it
        // although the slider, with no range yet, cannot.
        emit engine().position_changed(83'000);
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("01:23 / 00:00"));
        QCOMPARE(bar.seek->value(), 0); // range still 0..0
        // The slider's range is the duration in milliseconds. 3'723 s is 3600 + 2 * 60 + 3, and
        // from an hour up the label gains an unpadded hour field.
        emit engine().duration_changed(3'723'000);
        QCOMPARE(bar.seek->maximum(), 3'723'000);
        // The left half is the engine's own position when the duration arrives (no media: 0).
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("00:00 / 1:02:03"));
        // The label drops the half second (61.5 s reads 01:01), while the slider keeps the full
        // 61'500.
        emit engine().position_changed(61'500);
        QCOMPARE(bar.seek->value(), 61'500);
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("01:01 / 1:02:03"));
        // A negative duration is taken as 0, which empties the range again. Only the right half of
        // the label is checked here.
        emit engine().duration_changed(-1);
        QCOMPARE(bar.seek->maximum(), 0);
        QVERIFY(bar.time_lbl->text().endsWith(QStringLiteral("/ 00:00")));
    }

    // A position past the end is cut to the duration before it is formatted. Without that, 20'100
    // of 19'400 would read 00:20 / 00:19.
    void time_label_never_passes_duration() {
        ControlBar bar;
        emit engine().duration_changed(19'400);
        emit engine().position_changed(20'100);
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("00:19 / 00:19"));
        QCOMPARE(bar.seek->value(), 19'400);
        // Without a known duration the running position shows as it is.
        emit engine().duration_changed(0);
        // The cut applies only to a duration above 0; cutting to 0 here would hold the label at
        // 00:00.
        emit engine().position_changed(83'000);
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("01:23 / 00:00"));
    }

    void play_glyph_follows_state() {
        ControlBar bar;
        emit engine().state_changed(QMediaPlayer::PlayingState);
        QCOMPARE(bar.btn_play->text(), QStringLiteral("⏸"));
        QCOMPARE(bar.btn_play->toolTip(), QStringLiteral("暂停"));
        emit engine().state_changed(QMediaPlayer::PausedState);
        QCOMPARE(bar.btn_play->text(), QStringLiteral("▶"));
        QCOMPARE(bar.btn_play->toolTip(), QStringLiteral("播放"));
        // Back to playing first, so that the glyph has to change on the stop. Straight after the
        // pause it would already be "▶" and the last check would prove nothing.
        emit engine().state_changed(QMediaPlayer::PlayingState);
        emit engine().state_changed(QMediaPlayer::StoppedState);
        QCOMPARE(bar.btn_play->text(), QStringLiteral("▶"));
    }

    // With a 14 px handle on a 200 px bar the handle's centre travels 186 px, from x = 7 to x =
    // 193. The value is (x - 7) * 10000 / 186, so x = 100 gives 93 / 186, exactly 5000.
    void value_at_under_application_sheet_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("value");
        QTest::newRow("half handle") << 7 << 0;
        QTest::newRow("left of it") << 0 << 0;
        QTest::newRow("middle") << 100 << 5000;
        QTest::newRow("end") << 193 << 10000;
        // Points outside the travel are held at the nearest end: x = 0 gives 0 and x = 250 gives
        // the maximum.
        QTest::newRow("beyond") << 250 << 10000;
        // One pixel past the start is 10000 / 186 = 53.76, which is cut to 53 and not rounded to
        // 54.
        QTest::newRow("truncated") << 8 << 53;
    }
    void value_at_under_application_sheet() {
        QFETCH(int, x);
        QFETCH(int, value);
        // The application sheet gives the seek bar a 14 px handle on a groove as wide as the bar.
        SeekBar seek;
        seek.setObjectName(QStringLiteral("seekBar"));
        seek.setRange(0, 10000);
        // The x values in the rows hold only for this width; another one changes the 186 px of
        // travel.
        seek.setFixedSize(200, 20);
        seek.show();
        QVERIFY(QTest::qWaitForWindowExposed(&seek));
        QCOMPARE(seek._value_at(QPoint(x, 10)), value);
    }

    // A press commits at once, moves only report changes, and the release commits again before the
    // finish. The engine's position reports must not pull the handle away in between.
    void seek_signals_for_click_and_drag() {
        ControlBar bar;
        bar.resize(900, 80);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        emit engine().duration_changed(10'000);
        SeekBar* seek = bar.seek;
        SeekLog log(seek);
        const int y = seek->height() / 2;
        const int x_mid = seek->width() / 2;
        // Expected values come from the bar's own mapping, because its width here is whatever the
        // layout gives it. The mapping itself is checked in value_at_under_application_sheet.
        const int v_mid = seek->_value_at(QPoint(x_mid, y));
        QTest::mouseClick(seek, Qt::LeftButton, {}, QPoint(x_mid, y));
        // A click without movement still commits twice, once for the press and once for the
        // release, with the same value and no "changed" between them.
        QCOMPARE(log.events, (QStringList{"started", QStringLiteral("committed %1").arg(v_mid),
                                          QStringLiteral("committed %1").arg(v_mid), "finished"}));
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("%1 / 00:10").arg(fmt_time(v_mid)));

        log.events.clear();
        // Both points lie inside the handle's travel, 30 px being more than half a handle, so
        // neither value is one that was held at an end.
        const int x_a = seek->width() / 4, x_b = seek->width() - 30;
        const int v_a = seek->_value_at(QPoint(x_a, y)), v_b = seek->_value_at(QPoint(x_b, y));
        QTest::mousePress(seek, Qt::LeftButton, {}, QPoint(x_a, y));
        QTest::mouseMove(seek, QPoint(x_mid, y));
        // A position report during the drag leaves the handle but rewrites the label.
        emit engine().position_changed(1'000);
        // The report of 1'000 went to the label only. Were the handle to follow it, it would jump
        // away from the mouse during the drag.
        QCOMPARE(seek->value(), v_mid);
        QCOMPARE(bar.time_lbl->text(), QStringLiteral("00:01 / 00:10"));
        QTest::mouseMove(seek, QPoint(x_b, y));
        QTest::mouseRelease(seek, Qt::LeftButton, {}, QPoint(x_b, y));
        // The position report in the middle of the drag leaves no entry: the log holds what the
        // mouse did, not what the engine reported.
        QCOMPARE(log.events, (QStringList{"started", QStringLiteral("committed %1").arg(v_a),
                                          QStringLiteral("changed %1").arg(v_mid),
                                          QStringLiteral("changed %1").arg(v_b),
                                          QStringLiteral("committed %1").arg(v_b), "finished"}));
        // After the release, reports move the handle again.
        emit engine().position_changed(2'000);
        QCOMPARE(seek->value(), 2'000);
    }

    void seek_ignores_presses_without_range() {
        SeekBar seek;
        seek.setObjectName(QStringLiteral("seekBar"));
        seek.setRange(0, 0);
        seek.resize(200, 20);
        seek.show();
        SeekLog log(&seek);
        QTest::mouseClick(&seek, Qt::LeftButton, {}, QPoint(100, 10));
        // The range is valid now, so the button is the only reason left for the next press to be
        // ignored.
        seek.setRange(0, 100);
        QTest::mouseClick(&seek, Qt::RightButton, {}, QPoint(100, 10));
        QVERIFY(log.events.isEmpty());
    }

    // Each row gives the player's rate before the press, the rate expected after it and the chip's
    // text. The steps run 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 and then start over.
    void rate_chip_cycles_data() {
        QTest::addColumn<double>("engine_rate");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<double>("set");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.0") << 1.0 << Qt::LeftButton << 1.25 << "1.25x";
        QTest::newRow("2.0 wraps") << 2.0 << Qt::LeftButton << 0.5 << "0.5x";
        QTest::newRow("0.75 to normal shows 1x") << 0.75 << Qt::LeftButton << 1.0 << "1x";
        QTest::newRow("0.6") << 0.6 << Qt::LeftButton << 0.75 << "0.75x";
        // 0.625 lies halfway between 0.5 and 0.75. Read as 0.75 it would step on to 1.0, so the
        // tie must lead to 0.75 just as 0.6 does.
        QTest::newRow("0.625 tie") << 0.625 << Qt::LeftButton << 0.75 << "0.75x";
        QTest::newRow("right button") << 1.5 << Qt::RightButton << 2.0 << "2x";
    }
    void rate_chip_cycles() {
        QFETCH(double, engine_rate);
        QFETCH(Qt::MouseButton, button);
        QFETCH(double, set);
        QFETCH(QString, text);
        ControlBar bar;
        bar.show();
        // The first text is "1.0x", but stepping to the normal rate later writes "1x"; the two
        // forms differ and both are checked.
        QCOMPARE(bar.rate_lbl->text(), QStringLiteral("1.0x"));
        // Set on the player itself after the bar was built. The step must therefore start from the
        // player's rate at the time of the press, not from the chip's text.
        engine().player()->setPlaybackRate(engine_rate);
        // A press on the label reaches the chip as well.
        QTest::mousePress(bar.rate_lbl, button, {}, QPoint(2, 2));
        QCOMPARE(engine().player()->playbackRate(), set);
        QCOMPARE(bar.rate_lbl->text(), text);
        QVERIFY(qobject_cast<QFrame*>(bar.btn_rate));
    }

    // The rate is shared but the text is not: the first press takes the engine from 1.0 to 1.25,
    // the second goes on from there to 1.5, and the first chip still reads 1.25x.
    void rate_chips_keep_their_own_text() {
        ControlBar a, b;
        a.show();
        b.show();
        QTest::mousePress(a.btn_rate, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mousePress(b.btn_rate, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(a.rate_lbl->text(), QStringLiteral("1.25x"));
        QCOMPARE(b.rate_lbl->text(), QStringLiteral("1.5x"));
    }

    void loop_clicks() {
        ControlBar bar;
        QCOMPARE(bar.loop_mode(), LOOP_OFF);
        QCOMPARE(bar.btn_loop->toolTip(), QStringLiteral("循环：关"));
        QVERIFY(bar.btn_loop->text().isEmpty());
        QVERIFY(!bar.btn_loop->icon().isNull());
        QSignalSpy spy(&bar, &ControlBar::loop_toggled);
        // A click goes off, list, one, off. By the stored numbers (see loop_setter_data) that is
        // 0, 2, 1, 0, so the order of clicks is not the order of the values.
        const QStringList tips{"列表循环（黄）", "单曲循环（绿）", "循环：关"};
        const QList<int> modes{LOOP_LIST, LOOP_ONE, LOOP_OFF};
        for (int i = 0; i < 3; ++i) {
            bar.btn_loop->click();
            QCOMPARE(spy.last().at(0).toInt(), modes[i]);
            QCOMPARE(bar.loop_mode(), modes[i]);
            QCOMPARE(bar.btn_loop->toolTip(), tips[i]);
        }
        QCOMPARE(spy.count(), 3);
    }

    // Any integer is brought into 0 to 2 by a remainder of 3 that is never negative: 4 becomes 1
    // and -1 becomes 2. The plain C++ remainder of -1 would be -1.
    void loop_setter_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QColor>("color");
        QTest::newRow("0") << 0 << 0 << "循环：关" << TEXT_DIM;
        QTest::newRow("1") << 1 << 1 << "单曲循环（绿）" << SUCCESS;
        QTest::newRow("2") << 2 << 2 << "列表循环（黄）" << GOLD;
        QTest::newRow("3") << 3 << 0 << "循环：关" << TEXT_DIM;
        QTest::newRow("4") << 4 << 1 << "单曲循环（绿）" << SUCCESS;
        QTest::newRow("-1") << -1 << 2 << "列表循环（黄）" << GOLD;
    }
    void loop_setter() {
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(QString, tip);
        QFETCH(QColor, color);
        ControlBar bar;
        QSignalSpy spy(&bar, &ControlBar::loop_toggled);
        bar.set_loop_mode(value);
        bar.set_loop_mode(value); // the same mode again restyles and still emits nothing
        QCOMPARE(bar.loop_mode(), stored);
        QCOMPARE(bar.btn_loop->toolTip(), tip);
        QCOMPARE(loop_color(stored), color);
        // Only a click announces a new mode. Setting it from code stays silent, so a caller that
        // restores a mode gets no signal back for it.
        QCOMPARE(spy.count(), 0);

        // What the button shows: the repeat symbol in the mode's colour and in no other mode's,
        // with the figure-one mark in its middle only for repeat-one.
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(bar.btn_loop->text().isEmpty());
        // Both sizes are scaled before the subtraction. Scaling the difference of 28 instead could
        // round to another number.
        QCOMPARE(bar.btn_loop->iconSize(), QSize(R::px(40) - R::px(12), R::px(40) - R::px(12)));
        const QImage shown = bar.btn_loop->grab().toImage();
        // The symbol is found by its colour alone, so a wrong colour gives an empty box and fails
        // the size check below.
        const QRect symbol = ink_of(shown, color);
        // The picture is a 24 by 24 raster whose strokes span 2 to 22.
        QVERIFY2(
            symbol.width() >= 18 && symbol.height() >= 18,
            qPrintable(QStringLiteral("symbol %1 x %2").arg(symbol.width()).arg(symbol.height())));
        for (const QColor& other : {TEXT_DIM, SUCCESS, GOLD}) {
            if (other != color)
                QVERIFY(ink_of(shown, other).isNull());
        }
        // The middle third of the symbol in both directions: a box 21 px wide gives a strip of 7
        // px that starts 3 px left of the centre. The size check above keeps it at 6 px or more; a
        // null area would make ink_of search the whole image.
        const QRect middle(symbol.center() - QPoint(symbol.width() / 6, symbol.height() / 6),
                           QSize(symbol.width() / 3, symbol.height() / 3));
        // Checked both ways: the mark must be there for repeat-one, and the middle must be free of
        // the mode's colour for the other two modes.
        QCOMPARE(!ink_of(shown, color, middle).isNull(), stored == LOOP_ONE);
    }

    void glyphs_fill_their_buttons() {
        register_font_substitutions();
        engine().set_volume(100);
        ControlBar bar;
        bar.resize(1000, 72);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Whether coloured glyphs can be expected depends on the fonts of the machine, so the test
        // asks for them instead of assuming them.
        const bool color_font =
            QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
        // The glyph of each button, with the font size the bar gives it: drawn as a colour
        // emoji (or, for "⛶", enlarged to one's size), its ink is about as high as that size.
        const QList<std::pair<IconButton*, int>> buttons{{bar.btn_prev, 18}, {bar.btn_play, 24},
                                                         {bar.btn_next, 18}, {bar.btn_mode, 16},
                                                         {bar.btn_vol, 15},  {bar.btn_full, 15}};
        for (const auto& [button, font_size] : buttons) {
            const QImage shown = button->grab().toImage();
            const QRect glyph = ink_where(shown, [](const QColor& c) { return c.alpha() > 128; });
            const QString what = button->text() + QStringLiteral(": ink %1 x %2 in %3 px")
                                                      .arg(glyph.width())
                                                      .arg(glyph.height())
                                                      .arg(button->width());
            // Two pixels of slack on the scaled font size. A glyph that draws nothing has a height
            // of 0 and fails here.
            QVERIFY2(glyph.height() >= R::fs(font_size) - 2, qPrintable(what));
            // Ink as high as the button would mean that the glyph touches or is cut off at its
            // edges.
            QVERIFY2(glyph.height() < button->height(), qPrintable(what));
            QVERIFY2(std::abs(glyph.center().x() - button->width() / 2) <= 2, qPrintable(what));
            // A text glyph in white or grey has little saturation, so strongly saturated opaque
            // pixels show that a colour emoji was drawn.
            const bool colored = !ink_where(shown, [](const QColor& c) {
                                      return c.alpha() > 200 && c.hsvSaturation() > 120;
                                  }).isNull();
            // The full-screen glyph is drawn as plain text even where the emoji font is present,
            // so it must show no colour.
            QCOMPARE(colored, color_font && button != bar.btn_full);
        }
        // Loud and quiet are told apart.
        const QImage loud = bar.btn_vol->grab().toImage();
        // 100 - 65 leaves 35, which is in the quiet range, so both the glyph and its picture have
        // to change.
        bar.nudge_volume(-65);
        QCOMPARE(bar.btn_vol->text(), QStringLiteral("🔉"));
        QVERIFY(bar.btn_vol->grab().toImage() != loud);
        bar.dismiss_volume_popup();
    }

    // "last" is the volume that a click on the muted button brings back. It starts as the engine's
    // volume, or as 60 when the engine is at 0 and there is nothing to return to.
    void volume_construction_data() {
        QTest::addColumn<double>("engine_volume");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("tip");
        QTest::newRow("full") << 100.0 << 100 << "🔊"
                              << "音量 100%（点击静音，悬停拖动调音量）";
        QTest::newRow("muted") << 0.0 << 60 << "🔇"
                               << "静音（点击恢复音量）";
        QTest::newRow("quiet") << 35.0 << 35 << "🔉"
                               << "音量 35%（点击静音，悬停拖动调音量）";
    }
    void volume_construction() {
        QFETCH(double, engine_volume);
        QFETCH(int, last);
        QFETCH(QString, glyph);
        QFETCH(QString, tip);
        // Must come before the bar is built, since the glyph, the tooltip and the remembered
        // volume are checked as the constructor left them.
        engine().set_volume(engine_volume);
        ControlBar bar;
        QCOMPARE(bar.last_volume(), last);
        QCOMPARE(bar.btn_vol->text(), glyph);
        QCOMPARE(bar.btn_vol->toolTip(), tip);
        // The popup is a parentless tool window, hidden at first.
        QVERIFY(bar.volume_popup()->parent() == nullptr);
        QVERIFY(bar.volume_popup()->windowFlags() & Qt::Tool);
        QVERIFY(!bar.volume_popup()->isVisible());
    }

    // The first click remembers the volume and sets 0, the second puts it back: 35, 0, 35.
    void mute_and_restore() {
        engine().set_volume(35);
        ControlBar bar;
        bar.btn_vol->click();
        QCOMPARE(volume_percent(engine().volume()), 0);
        QCOMPARE(bar.btn_vol->text(), QStringLiteral("🔇"));
        QCOMPARE(bar.btn_vol->toolTip(), QStringLiteral("静音（点击恢复音量）"));
        bar.btn_vol->click();
        QCOMPARE(volume_percent(engine().volume()), 35);

        // From a muted start the first click gives 60.
        engine().set_volume(0);
        ControlBar muted;
        muted.btn_vol->click();
        QCOMPARE(volume_percent(engine().volume()), 60);
    }

    // Each non-zero value on the way down replaces the remembered one, and 0 does not. After 40,
    // 10, 1, 0 the click therefore restores 1, not the 40 where the drag began.
    void slider_to_zero_keeps_last_nonzero() {
        ControlBar bar;
        QSlider* slider = bar.volume_popup()->slider;
        for (int v : {40, 10, 1, 0}) {
            slider->setValue(v);
        }
        QCOMPARE(volume_percent(engine().volume()), 0);
        QCOMPARE(bar.btn_vol->text(), QStringLiteral("🔇"));
        QCOMPARE(bar.last_volume(), 1);
        bar.btn_vol->click();
        QCOMPARE(volume_percent(engine().volume()), 1);
        QCOMPARE(bar.btn_vol->text(), QStringLiteral("🔉"));
    }

    // The sum is held within 0 to 100: 98 + 5 gives 100, and 3 - 5 gives 0 with 3 still
    // remembered. 50 is already loud, while 1 is still quiet and not muted.
    void nudge_volume_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("98 +5") << 98 << 5 << 100 << 100 << "🔊";
        QTest::newRow("3 -5 keeps last") << 3 << -5 << 0 << 3 << "🔇";
        QTest::newRow("49 +1") << 49 << 1 << 50 << 50 << "🔊";
        QTest::newRow("6 -5") << 6 << -5 << 1 << 1 << "🔉";
    }
    void nudge_volume() {
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(int, result);
        QFETCH(int, last);
        QFETCH(QString, glyph);
        engine().set_volume(start);
        ControlBar bar;
        bar.nudge_volume(delta);
        QCOMPARE(volume_percent(engine().volume()), result);
        QCOMPARE(bar.last_volume(), last);
        QCOMPARE(bar.btn_vol->text(), glyph);
        // The slider follows a nudge, so the popup shows the right value when it opens next.
        QCOMPARE(bar.volume_popup()->slider->value(), result);
        QVERIFY(!bar.volume_popup()->isVisible()); // a nudge alone shows nothing
    }

    // set_value() is the way in for code and moves slider and figure without a signal. A change of
    // the slider itself is the user's way and reports exactly once.
    void popup_set_value_is_silent() {
        VolumePopup popup;
        QSignalSpy spy(&popup, &VolumePopup::value_changed);
        popup.set_value(42);
        QCOMPARE(popup.value_lbl->text(), QStringLiteral("42"));
        QCOMPARE(spy.count(), 0);
        popup.slider->setValue(43);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(popup.value_lbl->text(), QStringLiteral("43"));
    }

    // The nudge lowers the shared engine to 30, yet the second bar keeps "🔊": a bar redraws its
    // glyph for its own changes, not for those another bar makes.
    void other_bar_keeps_its_glyph() {
        ControlBar a, b;
        a.nudge_volume(-70);
        QCOMPARE(a.btn_vol->text(), QStringLiteral("🔉"));
        QCOMPARE(b.btn_vol->text(), QStringLiteral("🔊"));
    }

    void hover_opens_above_button_and_hides_after_leaving() {
        QWidget window;
        // Placed well down the screen so that the popup has room above the button; the exact
        // position checks below need it not to be pushed back by the screen's edge.
        window.setGeometry(20, 400, 760, 120);
        ControlBar* bar = new ControlBar(&window);
        bar->setGeometry(0, 20, 760, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);

        QCursor::setPos(bar->btn_vol->mapToGlobal(bar->btn_vol->rect().center()));
        // Sent by hand because moving the cursor need not deliver an enter event at once.
        // sendEvent() returns after the handler has run, so the popup can be checked without
        // waiting.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(bar->btn_vol, &enter);
        VolumePopup* popup = bar->volume_popup();
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->slider->value(), 100);
        const QPoint top_left = bar->btn_vol->mapToGlobal(QPoint(0, 0));
        QCOMPARE(popup->pos(),
                 volume_popup_pos(top_left, bar->btn_vol->width(), popup->size(),
                                  bar->btn_vol->screen()->availableGeometry(), R::px(2)));
        // When the popup is wider than the button the difference is negative, and floor_div rounds
        // it down: -33 gives -17, where plain division would give -16 and put the popup one pixel
        // off.
        QCOMPARE(popup->pos().x(),
                 top_left.x() + text::floor_div(bar->btn_vol->width() - popup->width(), 2));
        QCOMPARE(popup->pos().y(), top_left.y() - popup->height() - R::px(2));
        QVERIFY(bar->floating_open());

        // Resting near the button keeps it open well past 0.3 s.
        QTest::qWait(600);
        QVERIFY(popup->isVisible());
        // Far away it goes: not before 0.3 s have passed outside, within a few polls after.
        QCursor::setPos(QPoint(5, 5));
        QElapsedTimer outside;
        outside.start();
        // The limit is wide so that a slow machine does not fail the test; the lower bound that
        // matters is checked on the next line.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
        QVERIFY(outside.elapsed() >= 300);
        QVERIFY(!bar->floating_open());
    }

    void hint_holds_and_needs_visible_bar() {
        ControlBar hidden;
        // This bar was never shown, so its button has no place on screen to open the popup at, and
        // the request is dropped.
        hidden.show_volume_hint();
        QVERIFY(!hidden.volume_popup()->isVisible());

        QWidget window;
        window.setGeometry(20, 400, 760, 120);
        ControlBar* bar = new ControlBar(&window);
        bar->setGeometry(0, 20, 760, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        // The cursor is put far away before the hint opens, so only the hold can keep the popup
        // up. Once the hold ends, the same cursor position lets it close.
        QCursor::setPos(QPoint(5, 5));
        bar->show_volume_hint();
        QVERIFY(bar->volume_popup()->isVisible());
        QTest::qWait(500); // inside the 1 s hold the cursor is not looked at
        QVERIFY(bar->volume_popup()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->volume_popup()->isVisible(), 5000);
        // Dismissing closes the popup at once, even though the hold has just begun again.
        bar->show_volume_hint();
        bar->dismiss_volume_popup();
        QVERIFY(!bar->volume_popup()->isVisible());
    }

    // The popup has no parent, so Qt does not delete it along with the bar's children. The pointer
    // is read right after the scope with no event loop run, so it must be gone by the end of the
    // bar's destruction.
    void popup_deleted_with_bar() {
        QPointer<VolumePopup> popup;
        {
            ControlBar bar;
            popup = bar.volume_popup();
            QVERIFY(popup);
        }
        QVERIFY(popup.isNull());
    }

    // The menu has no link to the bar. floating_open() must still report it, so it has to look at
    // the popups of the whole application and not only at the bar's own.
    void floating_open_sees_any_menu() {
        ControlBar bar;
        QVERIFY(!bar.floating_open());
        QMenu other;
        other.addAction(QStringLiteral("x"));
        other.popup(QPoint(10, 10));
        // Opening a menu can take a few turns of the event loop, hence the wait before the bar is
        // asked, and again after the close.
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QVERIFY(bar.floating_open());
        other.close();
        QTRY_VERIFY(!bar.floating_open());
    }
};

// Creates the QApplication that the widgets and the style sheet need, then runs the slots in order
// of declaration. The moc file has to be included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(ControlBarTest)
#include "test_control_bar.moc"
