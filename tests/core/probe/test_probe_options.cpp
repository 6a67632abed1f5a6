/*
 * Pins the default probe settings, the limits published beside them and the comparison of two
 * settings records. A changed default or limit fails here, and each unequal row alters one field,
 * so a comparison that ignores that field is caught.
 */
#include "core/probe/probe_options.h"

#include <QtTest>

using namespace qorvel;

class TestProbeOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_and_ranges();
    void equality_data();
    void equality();
};

void TestProbeOptions::defaults_and_ranges() {
    const ProbeOptions o;
    QCOMPARE(o.workers, 32);
    QCOMPARE(o.timeout, 3.0);
    QCOMPARE(o.slow_kbps, 400.0);
    QCOMPARE(o.merge_duplicates, true);
    QCOMPARE(WORKERS_RANGE.low, 4);
    QCOMPARE(WORKERS_RANGE.high, 128);
    QCOMPARE(TIMEOUT_RANGE.low, 1.0);
    QCOMPARE(TIMEOUT_RANGE.high, 30.0);
    QCOMPARE(SLOW_KBPS_RANGE.low, 20.0);
    QCOMPARE(SLOW_KBPS_RANGE.high, 5000.0);
    // Built from the four values in order; no range is applied by the record itself.
    const ProbeOptions raw{0, 0.5, 9000, false};
    // 0 lies below the low limit of 4 and 9000 above the high limit of 5000, yet both are kept as
    // given.
    QCOMPARE(raw.workers, 0);
    QCOMPARE(raw.slow_kbps, 9000.0);
}

void TestProbeOptions::equality_data() {
    QTest::addColumn<ProbeOptions>("other");
    QTest::addColumn<bool>("equal");
    // Spells out the defaults, because equality() compares each row with a default-built record.
    QTest::newRow("same") << ProbeOptions{32, 3.0, 400, true} << true;
    QTest::newRow("workers") << ProbeOptions{33, 3.0, 400, true} << false;
    QTest::newRow("timeout") << ProbeOptions{32, 3.5, 400, true} << false;
    QTest::newRow("slow") << ProbeOptions{32, 3.0, 401, true} << false;
    QTest::newRow("merge") << ProbeOptions{32, 3.0, 400, false} << false;
}

void TestProbeOptions::equality() {
    QFETCH(ProbeOptions, other);
    QFETCH(bool, equal);
    QCOMPARE(ProbeOptions{} == other, equal);
    // QVariant compares through the type's own operator==, so a record held in a variant must give
    // the same answer.
    QCOMPARE(QVariant::fromValue(ProbeOptions{}) == QVariant::fromValue(other), equal);
}

QTEST_GUILESS_MAIN(TestProbeOptions)
#include "test_probe_options.moc"
