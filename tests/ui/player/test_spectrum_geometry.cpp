// The LED meter's grid, colours and smoothing, checked against worked numbers.

#include "ui/player/spectrum_geometry.h"

#include <QtTest>

using namespace qorvel::spectrum;

// Feeds fixed sizes, levels and ticks to the meter's free functions and compares the results with
// literal numbers. Qt Test runs a slot ending in _data first and then the slot of the same name
// once for each row of that table. The slots share no state, but the smoothing tests carry a level
// from step to step in local variables, so the order of steps inside them matters.
class SpectrumGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void layout_600x300() {
        // The values build on each other: 35 gaps of 2.4 leave 516 for 36 bars, so bw is 14.3333,
        // cell_w is nine tenths of it and x_off half of the rest. Likewise 29 gaps of 2.15 leave
        // 221.65 of the 284 for 30 rows, so cell_h is 7.388333.
        const LedLayout l = led_layout(600, 300, 36, 8, 2);
        QCOMPARE(l.gap_x, 2.4);
        QVERIFY(qAbs(l.bw - 14.333333) < 1e-5);
        QCOMPARE(l.avail, 284.0);
        QVERIFY(qAbs(l.cell_w - 12.9) < 1e-9);
        QVERIFY(qAbs(l.x_off - 0.716667) < 1e-5);
        QVERIFY(qAbs(l.gap_v - 2.15) < 1e-9);
        QCOMPARE(l.rows, 30);
        QVERIFY(qAbs(l.cell_h - 7.388333) < 1e-5);
        QVERIFY(qAbs(l.radius - 3.694167) < 1e-5);
        // Cells are cut down to whole pixels, not rounded: the width 12.9 becomes 12. Row 0 is the
        // lowest, and row 29 lies near the top.
        QCOMPARE(led_cell(l, 0, 0), QRect(0, 284, 12, 7));
        QCOMPARE(led_cell(l, 1, 0).x(), 17);
        QCOMPARE(led_cell(l, 35, 0).x(), 586);
        QCOMPARE(led_cell(l, 0, 29).y(), 7);
    }

    void rows_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("rows");
        QTest::newRow("300x120") << 300 << 120 << 22;
        QTest::newRow("800x1000 hits the maximum") << 800 << 1000 << 72;
        QTest::newRow("1000x200") << 1000 << 200 << 11;
        QTest::newRow("tiny keeps the minimum") << 300 << 30 << 6;
    }
    void rows() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, rows);
        const LedLayout l = led_layout(w, h, 36, 8, 2);
        QCOMPARE(l.rows, rows);
        // The rows fill the available height exactly.
        QVERIFY(qAbs(l.rows * l.cell_h + (l.rows - 1) * l.gap_v - l.avail) < 1e-9);
    }

    void lit_rows_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("lit");
        QTest::newRow("0.5") << 0.5 << 30 << 15;
        QTest::newRow("1.0") << 1.0 << 30 << 30;
        QTest::newRow("1.2 capped") << 1.2 << 30 << 30;
        QTest::newRow("0.1") << 0.1 << 30 << 3;
        QTest::newRow("0.01") << 0.01 << 30 << 1;
        // A started row counts as lit, so 0.01 * 30 = 0.3 gives 1, but a small tolerance keeps
        // 3e-8 at 0.
        QTest::newRow("1e-9") << 0.000000001 << 30 << 0;
        QTest::newRow("negative") << -0.4 << 30 << 0;
        // In doubles 0.28 * 25 comes out just above 7, which plain rounding up would turn into 8.
        QTest::newRow("0.28 of 25 is 7 not 8") << 0.28 << 25 << 7;
    }
    void lit_rows() {
        QFETCH(double, level);
        QFETCH(int, rows);
        QFETCH(int, lit);
        // Qualified because the slot of the same name hides the function inside this class.
        QCOMPARE(qorvel::spectrum::lit_rows(level, rows), lit);
    }

    void colours_data() {
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("hue");
        QTest::newRow("below 0") << -0.3 << 120;
        QTest::newRow("0") << 0.0 << 120;
        QTest::newRow("0.25") << 0.25 << 90;
        QTest::newRow("0.5") << 0.5 << 60;
        QTest::newRow("0.75") << 0.75 << 30;
        QTest::newRow("1") << 1.0 << 0;
        QTest::newRow("above 1") << 2.0 << 0;
        QTest::newRow("truncates 69.999") << 12.5 / 30 << 69;
    }
    void colours() {
        QFETCH(double, f);
        QFETCH(int, hue);
        QCOMPARE(led_hue(f), hue);
        const QColor c = led_color(f);
        QCOMPARE(c.hsvHue(), hue == 0 ? 0 : hue);
        QCOMPARE(c.hsvSaturation(), 235);
        QCOMPARE(c.value(), 245);
        QCOMPARE(c.alpha(), 255);
    }

    void row_hues() {
        QList<int> six;
        for (int g = 0; g < 6; ++g) {
            six << led_hue((g + 0.5) / 6);
        }
        // Hues are taken at row centres: row 0 gives 120 * (1 - 0.5 / 6) = 110, while row 2 lands
        // just under 70 and is truncated to 69.
        QCOMPARE(six, (QList<int>{110, 90, 69, 49, 30, 10}));
        QList<int> lit_half;
        for (int g = 0; g < qorvel::spectrum::lit_rows(0.5, 30); ++g) {
            lit_half << led_hue((g + 0.5) / 30);
        }
        QCOMPARE(lit_half,
                 (QList<int>{118, 114, 110, 106, 102, 98, 94, 90, 86, 82, 78, 74, 69, 66, 61}));
    }

    void simulated_wave() {
        double level[4] = {0, 0, 0, 0};
        // Column 0 holds the value for level[0], with -1 for no check; column 1 holds the value
        // shared by the other three. Those approach 1.0 by 0.35 of the remaining distance: 0.35,
        // then 0.35 + 0.65 * 0.35 = 0.5775.
        const double after[3][2] = {{0.168542, 0.35}, {-1, 0.5775}, {-1, 0.725375}};
        for (int tick = 1; tick <= 3; ++tick) {
            for (int i = 0; i < 4; ++i) {
                level[i] = follow_sim(level[i], sim_target(i, tick));
            }
            if (after[tick - 1][0] >= 0) {
                QVERIFY(qAbs(level[0] - after[tick - 1][0]) < 1e-6);
            }
            for (int i = 1; i < 4; ++i) {
                QVERIFY(qAbs(level[i] - after[tick - 1][1]) < 1e-12);
            }
        }
        // The targets stay within 0.36 .. 1.0 over a long run.
        for (qint64 t = 0; t < 2000; ++t) {
            for (int i = 0; i < 36; ++i) {
                const double target = sim_target(i, t);
                QVERIFY(target >= 0.36 - 1e-12 && target <= 1.0);
            }
        }
    }

    void real_levels() {
        double up = 0.0;
        // Rising closes 0.55 of the distance per step: 0.8 * 0.55 = 0.44, then 0.44 + 0.36 * 0.55
        // = 0.638.
        const double rising[3] = {0.44, 0.638, 0.7271};
        for (double expected : rising) {
            up = follow_real(up, 0.8);
            QVERIFY(qAbs(up - expected) < 1e-12);
        }
        double down = 0.8;
        // Falling is slower and closes 0.18 of the distance, so each step towards 0 multiplies by
        // 0.82.
        const double falling[3] = {0.656, 0.53792, 0.4410944};
        for (double expected : falling) {
            down = follow_real(down, 0.0);
            QVERIFY(qAbs(down - expected) < 1e-12);
        }
        // A target equal to the level uses the release factor and stays put.
        QCOMPARE(follow_real(0.3, 0.3), 0.3);
    }
};

QTEST_GUILESS_MAIN(SpectrumGeometryTest)
#include "test_spectrum_geometry.moc"
