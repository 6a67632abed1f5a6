// Arithmetic of the playback controls: time texts, seek mapping, the rate cycle, volume
// steps, popup placement and the full-screen bar's targets.

#include "ui/player/player_math.h"

#include <QtTest>

using namespace qorvel;

// Checks the pure functions behind the controls with plain numbers, without any widget or engine.
// Where a slot has a partner ending in _data, Qt Test runs it once for each row that partner adds,
// and QFETCH reads the columns by name and type. The remaining slots compare directly. Most rows
// sit on a limit, a tie or a rounding edge, where a small change in the formula would show.
class PlayerMathTest : public QObject {
    Q_OBJECT
private slots:
    void fmt_time_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "00:00";
        QTest::newRow("floors 999") << qint64(999) << "00:00";
        QTest::newRow("59.999 s") << qint64(59'999) << "00:59";
        QTest::newRow("one minute") << qint64(60'000) << "01:00";
        QTest::newRow("5:07") << qint64(307'000) << "05:07";
        // 3,599,999 ms is cut to 3599 s, or 59:59. Rounding would already give an hour.
        QTest::newRow("last before hour") << qint64(3'599'999) << "59:59";
        // The hour field appears only from here on and is not padded, while the minutes keep their
        // two digits.
        QTest::newRow("one hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("1:02:03") << qint64(3'723'000) << "1:02:03";
        QTest::newRow("ten hours") << qint64(36'000'000) << "10:00:00";
        QTest::newRow("hundred hours") << qint64(360'000'000) << "100:00:00";
    }
    void fmt_time() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The qualifier is needed: inside the class, the plain name means the test slot.
        QCOMPARE(qorvel::fmt_time(ms), text);
    }

    void seek_value_at_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("groove_w");
        QTest::addColumn<int>("handle_w");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        // Groove at x = 0, 200 px wide, handle 14 px: span 186.
        QTest::newRow("half handle gives minimum") << 7 << 200 << 14 << 0 << 10000 << 0;
        QTest::newRow("left of groove") << -40 << 200 << 14 << 0 << 10000 << 0;
        // 100 - 7 = 93, half of the 186 px span, so half of 10000.
        QTest::newRow("middle") << 100 << 200 << 14 << 0 << 10000 << 5000;
        QTest::newRow("end") << 193 << 200 << 14 << 0 << 10000 << 10000;
        QTest::newRow("beyond end") << 900 << 200 << 14 << 0 << 10000 << 10000;
        // One pixel past the start is 10000 / 186 = 53.76, cut to 53.
        QTest::newRow("truncates 53.76") << 8 << 200 << 14 << 0 << 10000 << 53;
        // Half of 15 is taken as 7, which leaves 8 - 7 = 1 px of a 185 px span, so 1 of 185.
        QTest::newRow("odd handle floors its half") << 8 << 200 << 15 << 0 << 185 << 1;
        // The span is 0 here, and -4 in the next row. Both must give the minimum and not divide by
        // it.
        QTest::newRow("handle as wide as groove") << 100 << 14 << 14 << 3 << 10000 << 3;
        QTest::newRow("handle wider") << 100 << 10 << 14 << 0 << 10000 << 0;
        // Half of the range from 1000 to 3000 is 1000, added to the minimum.
        QTest::newRow("offset minimum") << 100 << 200 << 14 << 1000 << 3000 << 2000;
    }
    void seek_value_at() {
        QFETCH(int, x);
        QFETCH(int, groove_w);
        QFETCH(int, handle_w);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        const QRect groove(0, 8, groove_w, 4);
        const QRect handle(0, 3, handle_w, 14);
        QCOMPARE(qorvel::seek_value_at(x, groove, handle, minimum, maximum), value);
    }

    void next_rate_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("next");
        QTest::addColumn<QString>("text");
        QTest::newRow("normal") << 1.0 << 1.25 << "1.25x";
        QTest::newRow("0.5") << 0.5 << 0.75 << "0.75x";
        QTest::newRow("0.75") << 0.75 << 1.0 << "1x";
        QTest::newRow("1.25") << 1.25 << 1.5 << "1.5x";
        QTest::newRow("1.5") << 1.5 << 2.0 << "2x";
        QTest::newRow("wraps from 2.0") << 2.0 << 0.5 << "0.5x";
        // 0.6 is 0.1 away from 0.5 and 0.15 from 0.75, so it counts as 0.5 and the next step is
        // 0.75.
        QTest::newRow("0.6 nearest 0.5") << 0.6 << 0.75 << "0.75x";
        // 0.625 is 0.125 away from both neighbours. Taking the upper one would give 1x.
        QTest::newRow("0.625 tie takes lower") << 0.625 << 0.75 << "0.75x";
        // The nearest step to 8.0 is 2.0, the last one, so the cycle wraps to 0.5.
        QTest::newRow("far above") << 8.0 << 0.5 << "0.5x";
        QTest::newRow("floor 0.25") << 0.25 << 0.75 << "0.75x";
    }
    void next_rate() {
        QFETCH(double, current);
        QFETCH(double, next);
        QFETCH(QString, text);
        QCOMPARE(qorvel::next_rate(current), next);
        QCOMPARE(rate_text(qorvel::next_rate(current)), text);
    }

    void volume_steps_data() {
        QTest::addColumn<double>("engine");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("nudged");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("98 +5 clamps") << 98.0 << 5 << 100 << "🔊";
        QTest::newRow("3 -5 clamps") << 3.0 << -5 << 0 << "🔇";
        // 50 already belongs to the loud glyph; 49 would still show the quieter one.
        QTest::newRow("49 +1 crosses 50") << 49.0 << 1 << 50 << "🔊";
        QTest::newRow("0 +1") << 0.0 << 1 << 1 << "🔉";
        // 36.5 goes to 36 and 37.5 to 38: a half goes to the even neighbour, not always up.
        QTest::newRow("half rounds to even down") << 36.5 << 0 << 36 << "🔉";
        QTest::newRow("half rounds to even up") << 37.5 << 0 << 38 << "🔉";
        // 36.99999 becomes 37 before the step is added, which gives 42. Cutting it off would give
        // 41.
        QTest::newRow("float noise") << 36.99999 << 5 << 42 << "🔉";
    }
    void volume_steps() {
        QFETCH(double, engine);
        QFETCH(int, delta);
        QFETCH(int, nudged);
        QFETCH(QString, glyph);
        // The order matters: the engine's value is rounded to a whole percent first, and only then
        // moved and limited to 0 to 100.
        const int v = nudged_volume(volume_percent(engine), delta);
        QCOMPARE(v, nudged);
        QCOMPARE(volume_glyph(v), glyph);
    }

    void volume_texts() {
        QCOMPARE(initial_last_volume(100), 100);
        // Starting at 0 leaves no earlier level to go back to, so 60 takes its place.
        QCOMPARE(initial_last_volume(0), 60);
        QCOMPARE(volume_tooltip(0), QStringLiteral("静音（点击恢复音量）"));
        QCOMPARE(volume_tooltip(-3), QStringLiteral("静音（点击恢复音量）"));
        QCOMPARE(volume_tooltip(35), QStringLiteral("音量 35%（点击静音，悬停拖动调音量）"));
        QCOMPARE(volume_tooltip(100), QStringLiteral("音量 100%（点击静音，悬停拖动调音量）"));
    }

    void popup_pos_data() {
        QTest::addColumn<QPoint>("button");
        QTest::addColumn<int>("button_w");
        QTest::addColumn<bool>("has_screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("pos");
        const QRect screen(0, 0, 1920, 1040);
        // Popup 168 x 52, gap 2: a 40 px button centres it 64 px to the left.
        QTest::newRow("centred above")
            << QPoint(800, 900) << 40 << true << screen << QPoint(736, 846);
        // 39 - 168 = -129 floors to -65.
        QTest::newRow("odd difference floors")
            << QPoint(800, 900) << 39 << true << screen << QPoint(735, 846);
        // Centred it would start at 1900 - 64 = 1836. The 168 px popup must end by 1920, so it
        // moves to 1752. Its y is 900 - 52 - 2 = 846.
        QTest::newRow("right edge")
            << QPoint(1900, 900) << 40 << true << screen << QPoint(1752, 846);
        QTest::newRow("left edge") << QPoint(10, 900) << 40 << true << screen << QPoint(0, 846);
        // 20 - 52 - 2 = -34 lies above the screen, so y becomes 0.
        QTest::newRow("top clamps to screen top")
            << QPoint(800, 20) << 40 << true << screen << QPoint(736, 0);
        // A screen above the primary one has negative y: the popup may stand there.
        QTest::newRow("screen above primary")
            << QPoint(800, -500) << 40 << true << QRect(0, -1080, 1920, 1080) << QPoint(736, -554);
        // -1070 - 54 = -1124 is above this screen's top at -1080. The limit is the screen's own
        // top, not 0.
        QTest::newRow("top of screen above primary")
            << QPoint(800, -1070) << 40 << true << QRect(0, -1080, 1920, 1080)
            << QPoint(736, -1080);
        // 1930 - 64 = 1866 would reach into the neighbouring screen, so x stops at 1920.
        QTest::newRow("second screen to the right")
            << QPoint(1930, 900) << 40 << true << QRect(1920, 0, 1280, 1024) << QPoint(1920, 846);
        // x stays at -30 - 64 = -94, while y, 10 - 54 = -44, is still raised to 0.
        QTest::newRow("no screen: no x clamp, y from 0")
            << QPoint(-30, 10) << 40 << false << QRect() << QPoint(-94, 0);
    }
    void popup_pos() {
        QFETCH(QPoint, button);
        QFETCH(int, button_w);
        QFETCH(bool, has_screen);
        QFETCH(QRect, available);
        QFETCH(QPoint, pos);
        // The flag column stands for a missing screen, since the row itself holds a plain QRect.
        const std::optional<QRect> avail =
            has_screen ? std::optional<QRect>(available) : std::nullopt;
        QCOMPARE(volume_popup_pos(button, button_w, QSize(168, 52), avail, 2), pos);
    }

    void hover_steps() {
        QCOMPARE(volume_hover_step(10.0, 9.0, true), HoverStep::inside);
        // A start time of 0.0 means that no time outside has been recorded yet.
        QCOMPARE(volume_hover_step(10.0, 0.0, false), HoverStep::start_outside);
        QCOMPARE(volume_hover_step(10.25, 10.0, false), HoverStep::wait);
        QCOMPARE(volume_hover_step(10.36, 10.0, false), HoverStep::hide);
        // The 120 ms poll: recorded at tick 0, hidden at the fourth tick (0.36 s) in a row.
        double since = 0.0;
        int hidden_at = -1;
        for (int tick = 0; tick < 6 && hidden_at < 0; ++tick) {
            // The clock starts at 100 and not at 0, because a recorded time of 0.0 would read as
            // not recorded.
            const double now = 100.0 + tick * 0.12;
            switch (volume_hover_step(now, since, false)) {
            case HoverStep::start_outside:
                // The function keeps no state: the caller has to store the start time and pass it
                // in again. Ticks 1 and 2, at 0.12 s and 0.24 s, then only wait.
                since = now;
                break;
            case HoverStep::hide:
                hidden_at = tick;
                break;
            default:
                break;
            }
        }
        QCOMPARE(hidden_at, 3);
    }

    void overlay_targets() {
        const QRect g(0, 0, 1920, 1080);
        QCOMPARE(overlay_bar_target(g, 72, true), QPoint(0, 1008));
        QCOMPARE(overlay_bar_target(g, 72, false), QPoint(0, 1080));
        const QRect second(1920, -200, 1280, 1024);
        // The screen's offset counts: -200 + 1024 = 824 is the first row below, and 60 less is
        // 764.
        QCOMPARE(overlay_bar_target(second, 60, true), QPoint(1920, 764));
        QCOMPARE(overlay_bar_target(second, 60, false), QPoint(1920, 824));
    }

    void cursor_moves() {
        // Without an earlier position, any position counts as a movement.
        QVERIFY(cursor_moved(std::nullopt, QPoint(5, 5)));
        QVERIFY(!cursor_moved(QPoint(5, 5), QPoint(5, 5)));
        QVERIFY(!cursor_moved(QPoint(5, 5), QPoint(7, 5)));
        // The distances in x and y are added: 1 + 1 = 2 is still jitter, while 2 + 1 = 3 in the
        // next line is a movement.
        QVERIFY(!cursor_moved(QPoint(5, 5), QPoint(4, 6)));
        QVERIFY(cursor_moved(QPoint(5, 5), QPoint(7, 6)));
        QVERIFY(cursor_moved(QPoint(5, 5), QPoint(5, 2)));
    }
};

// A QCoreApplication is enough here, so the test needs no display. A test that creates a widget
// would need QTEST_MAIN.
QTEST_GUILESS_MAIN(PlayerMathTest)
#include "test_player_math.moc"
