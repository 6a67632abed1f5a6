// The record's and the tonearm's geometry, checked against worked numbers.

#include "ui/player/vinyl_geometry.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace qorvel::vinyl;

namespace {
// The tonearm angles are in radians while the tables below hold degrees, so angles pass through
// here before they are compared.
double deg(double rad) {
    return rad * 180.0 / std::numbers::pi;
}
// The default tolerance fits expected values rounded to two decimals: rounding alone can be off by
// 0.005. A NaN compares false and so fails the check.
bool near(double a, double b, double tol = 0.006) {
    return std::abs(a - b) <= tol;
}
} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row, reading its columns with QFETCH.
class VinylGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void disc() {
        const Disc d = disc_geometry(300, 300);
        QCOMPARE(d.cx, 150.0);
        // 138 is 0.46 of the 300 px side.
        QCOMPARE(d.r, 138.0);
        // A wide widget: the height decides and the disc stays centred.
        const Disc wide = disc_geometry(801, 300);
        // The odd width shows that the centre keeps its half pixel; an integer division would give
        // 400.
        QCOMPARE(wide.cx, 400.5);
        QCOMPARE(wide.cy, 150.0);
        QCOMPARE(wide.r, 138.0);
    }

    void progress_data() {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<double>("prog");
        // The casts matter: a streamed value must have exactly the column's type, and a plain 0
        // would be an int.
        QTest::newRow("unknown duration") << qint64(50'000) << qint64(0) << 0.0;
        QTest::newRow("negative duration") << qint64(50'000) << qint64(-1) << 0.0;
        QTest::newRow("start") << qint64(0) << qint64(180'000) << 0.0;
        QTest::newRow("half") << qint64(90'000) << qint64(180'000) << 0.5;
        QTest::newRow("end") << qint64(180'000) << qint64(180'000) << 1.0;
        // 999'000 / 180'000 is 5.55, which has to be capped at 1.
        QTest::newRow("beyond") << qint64(999'000) << qint64(180'000) << 1.0;
    }
    void progress() {
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(double, prog);
        // The qualified name is needed because inside the class a plain progress would find this
        // slot, not the function under test.
        QCOMPARE(qorvel::vinyl::progress(pos, dur), prog);
    }

    void stylus_radius_data() {
        QTest::addColumn<double>("prog");
        QTest::addColumn<double>("radius_of_r");
        QTest::newRow("start") << 0.0 << 0.42;
        // Linear between the ends: 0.42 + 0.5 * (0.88 - 0.42) = 0.65. The stylus moves outwards as
        // progress grows.
        QTest::newRow("half") << 0.5 << 0.65;
        QTest::newRow("end") << 1.0 << 0.88;
    }
    void stylus_radius() {
        QFETCH(double, prog);
        QFETCH(double, radius_of_r);
        const Disc d = disc_geometry(300, 300);
        const Tonearm t = tonearm_geometry(300, 300, d.cx, d.cy, d.r, prog);
        // For r = 138 the distance runs from 57.96 to 121.44 px. The tolerance is tight because
        // the expected value is computed here, not rounded by hand.
        QVERIFY(near(std::hypot(t.gx - d.cx, t.gy - d.cy), radius_of_r * d.r, 1e-9));
        // The headshell is 0.17 r long.
        QVERIFY(near(std::hypot(t.gx - t.ax, t.gy - t.ay), 0.17 * d.r, 1e-9));
    }

    void tonearm_data() {
        QTest::addColumn<double>("prog");
        QTest::addColumn<double>("gx");
        QTest::addColumn<double>("gy");
        QTest::addColumn<double>("a_ang");
        QTest::addColumn<double>("ax");
        QTest::addColumn<double>("ay");
        QTest::addColumn<double>("kx");
        QTest::addColumn<double>("ky");
        // The row can be checked by hand: G lies (47.23, 33.59) from the centre (150, 150), a
        // distance of 57.96 = 0.42 * 138.
        QTest::newRow("progress 0")
            << 0.0 << 197.23 << 183.59 << 139.41 << 215.05 << 168.32 << 258.46 << 96.02;
        QTest::newRow("progress 1")
            << 1.0 << 248.97 << 220.38 << 121.79 << 261.33 << 200.44 << 282.38 << 109.27;
    }
    void tonearm() {
        QFETCH(double, prog);
        QFETCH(double, gx);
        QFETCH(double, gy);
        QFETCH(double, a_ang);
        QFETCH(double, ax);
        QFETCH(double, ay);
        QFETCH(double, kx);
        QFETCH(double, ky);
        const Disc d = disc_geometry(300, 300);
        const Tonearm t = tonearm_geometry(300, 300, d.cx, d.cy, d.r, prog);
        QVERIFY(near(t.base_r, 11.73));
        // The base does not depend on progress, so both rows share these values. 284.27 is 300 -
        // 11.73 - 4: the base's radius and 4 px in from the edge.
        QVERIFY(near(t.bx, 284.27));
        QVERIFY(near(t.by, 15.73));
        QVERIFY2(near(t.gx, gx) && near(t.gy, gy),
                 qPrintable(QStringLiteral("G %1 %2").arg(t.gx).arg(t.gy)));
        // Angles are measured with y pointing down. At progress 0, A to G is (-17.82, 15.27),
        // which gives 139.41 degrees.
        QVERIFY2(near(deg(t.a_ang), a_ang), qPrintable(QString::number(deg(t.a_ang))));
        QVERIFY2(near(t.ax, ax) && near(t.ay, ay),
                 qPrintable(QStringLiteral("A %1 %2").arg(t.ax).arg(t.ay)));
        QVERIFY2(near(t.kx, kx) && near(t.ky, ky),
                 qPrintable(QStringLiteral("K %1 %2").arg(t.kx).arg(t.ky)));
        // 117.41 degrees is the direction from the base to the stylus at the start, so it holds
        // for that row only; a_ang is 22 degrees more.
        if (prog == 0.0) {
            QVERIFY(near(deg(t.ang0), 117.41));
        }
    }

    void wide_widget_base() {
        // The base sits at the top right of the centred square, not at the widget's edge.
        const Disc d = disc_geometry(800, 300);
        const Tonearm t = tonearm_geometry(800, 300, d.cx, d.cy, d.r, 0.0);
        // 134.27 is half the square's side less the inset: 150 - 15.73.
        QVERIFY(near(t.bx, 400 + 134.27));
        QVERIFY(near(t.by, 15.73));
    }

    void tiny_widget_clamps_base() {
        // A negative base distance is clamped: the base sits on the centre, nothing divides by 0.
        const Disc d = disc_geometry(4, 4);
        // Half the side is 2 px, less than the 4 px inset alone, so the unclamped distance would
        // be negative.
        const Tonearm t = tonearm_geometry(4, 4, d.cx, d.cy, d.r, 0.0);
        QCOMPARE(t.bx, d.cx);
        QCOMPARE(t.by, d.cy);
        QVERIFY(std::isfinite(t.kx) && std::isfinite(t.ky));
    }

    void arm_progress_data() {
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("prog");
        QTest::addColumn<double>("shown");
        // r = 138: the stylus runs 63.48 px, in 64 steps.
        QTest::newRow("start") << 138.0 << 0.0 << 0.0;
        // 0.015 * 64 is 0.96, so no whole step is reached yet: progress is rounded down, not to
        // the nearest step.
        QTest::newRow("less than a step") << 138.0 << 0.015 << 0.0;
        QTest::newRow("one step") << 138.0 << 1.0 / 64 << 1.0 / 64;
        // 0.51 * 64 is 32.64, which drops to step 32.
        QTest::newRow("between steps") << 138.0 << 0.51 << 32.0 / 64;
        QTest::newRow("end") << 138.0 << 1.0 << 1.0;
        // A record too small for a whole pixel: start and end only.
        QTest::newRow("tiny record") << 1.0 << 0.99 << 0.0;
        QTest::newRow("tiny record, end") << 1.0 << 1.0 << 1.0;
    }
    void arm_progress() {
        QFETCH(double, r);
        QFETCH(double, prog);
        QFETCH(double, shown);
        // QCOMPARE's tolerance is relative, so the rows that expect 0.0 accept nothing but zero.
        QCOMPARE(qorvel::vinyl::arm_progress(prog, r), shown);
    }

    void arm_progress_keeps_the_stylus_within_a_pixel() {
        // The sizes give step counts from 43 (200 px) to 458 (2160 px), so 10'000 samples hit each
        // step many times.
        for (const int size : {200, 300, 457, 1080, 2160}) {
            const Disc d = disc_geometry(size, size);
            const auto stylus = [&](double prog) {
                const Tonearm t = tonearm_geometry(size, size, d.cx, d.cy, d.r, prog);
                return QPointF(t.gx, t.gy);
            };
            // Below any valid progress, so the first sample counts as a change too; that is the
            // extra 1 in the limit on steps.
            double last = -1;
            int steps = 0;
            for (int i = 0; i <= 10'000; ++i) {
                const double prog = i / 10'000.0;
                const double shown = qorvel::vinyl::arm_progress(prog, d.r);
                // Rounding down leaves a gap shorter than one step, and a step is at most a pixel:
                // 63.48 / 64 = 0.99 px at size 300.
                const QPointF gap = stylus(prog) - stylus(shown);
                QVERIFY2(std::hypot(gap.x(), gap.y()) <= 1.0 + 1e-9,
                         qPrintable(QStringLiteral("size %1 progress %2").arg(size).arg(prog)));
                // The arm must never jump back while progress grows.
                QVERIFY(shown >= last);
                steps += shown != last ? 1 : 0;
                last = shown;
            }
            // Steps of about a pixel, not finer.
            QVERIFY2(steps <= int(std::ceil(0.46 * d.r)) + 1, qPrintable(QString::number(steps)));
        }
    }

    void spin() {
        // 1.8 degrees a tick: a turn in 200 ticks of 50 ms.
        double angle = 0.0;
        for (int i = 0; i < 200; ++i) {
            angle = next_angle(angle);
            QVERIFY(angle >= 0.0 && angle < 360.0);
        }
        // 1.8 has no exact binary form, so after 200 additions the sum may end just short of 360
        // or just past it, wrapped to nearly 0.
        QVERIFY(angle < 1e-6 || angle > 360.0 - 1e-6);
        // The wrap keeps the remainder, 1.3, instead of restarting at 0.
        QCOMPARE(next_angle(359.5), std::fmod(361.3, 360.0));
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(VinylGeometryTest)
#include "test_vinyl_geometry.moc"
