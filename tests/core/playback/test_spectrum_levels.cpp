/*
 * Checks how a chunk of 16-bit samples becomes bar levels between 0 and 1. band_bins chooses the
 * FFT bins each band reads at a given sample rate, and compute_levels combines that table with the
 * raw bytes. The table tests pin the band edges alone, while the others send synthesised sines,
 * silence or broken buffers through both functions. Each test builds its own input, so none
 * depends on another having run.
 */
#include "core/playback/spectrum_levels.h"

#include <QtTest>

#include <cmath>
#include <numbers>

using namespace qorvel;

namespace {

// CHUNK frames of a sine on FFT bin `bin` at amplitude `amp` (1.0 = full scale), interleaved
// over `channels` channels; `opposite` puts the negated signal on every odd channel.
QByteArray sine(double bin, double amp, int channels = 1, bool opposite = false) {
    QByteArray raw(CHUNK * channels * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(raw.data());
    for (int m = 0; m < CHUNK; ++m) {
        // Scaling by 32767 rather than 32768 keeps full scale within qint16, and the negated copy
        // on odd channels too.
        const double v = amp * 32767.0 * std::sin(2.0 * std::numbers::pi * bin * m / CHUNK);
        const auto q = static_cast<qint16>(std::lround(v));
        for (int c = 0; c < channels; ++c)
            s[m * channels + c] = (opposite && c % 2) ? static_cast<qint16>(-q) : q;
    }
    return raw;
}

int peak_band(const SpectrumLevels& lv) {
    return static_cast<int>(std::max_element(lv.begin(), lv.end()) - lv.begin());
}

} // namespace

class TestSpectrumLevels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void band_table_48000();
    void band_table_44100();
    void band_tables_other_rates();
    void sine_on_bin_100();
    void full_scale_and_silence();
    void stereo_mix();
    void malformed_buffers_data();
    void malformed_buffers();
};

void TestSpectrumLevels::band_table_48000() {
    const int b[] = {2,   3,   3,   3,   4,   4,   5,   6,   7,   8,   10, 11, 13,
                     15,  18,  21,  25,  29,  35,  41,  48,  57,  67,  79, 93, 110,
                     130, 153, 181, 213, 252, 298, 351, 415, 490, 579, 683};
    BandTable expected{};
    // Ranges are half-open and must hold at least one bin, so hi is pushed up where two edges
    // coincide: edges 4 and 4 give band 4 {4, 5}. The last band reads b[i + 1] as well, so b needs
    // one entry more than BANDS.
    for (int i = 0; i < BANDS; ++i)
        expected[i] = BandRange{b[i], std::max(b[i] + 1, b[i + 1])};
    const BandTable table = band_bins(48000);
    QCOMPARE(table, expected);
    QCOMPARE(table[0], (BandRange{2, 3}));
    QCOMPARE(table[1], (BandRange{3, 4}));
    QCOMPARE(table[3], (BandRange{3, 4})); // bands 1-3 read bin 3 alone
    QCOMPARE(table[24], (BandRange{93, 110}));
    QCOMPARE(table[35], (BandRange{579, 683}));
}

void TestSpectrumLevels::band_table_44100() {
    const BandTable table = band_bins(44100);
    const int head[] = {2, 3, 3, 4, 4, 5, 6, 6, 8};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(table[i], (BandRange{head[i], std::max(head[i] + 1, head[i + 1])}));
    QCOMPARE(table[33].hi, 533);
    QCOMPARE(table[34], (BandRange{533, 630}));
    QCOMPARE(table[35], (BandRange{630, 744}));
}

void TestSpectrumLevels::band_tables_other_rates() {
    const BandTable t96 = band_bins(96000);
    QCOMPARE(t96[0], (BandRange{1, 2}));
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(t96[i], (BandRange{2, 3}));
    // Doubling the rate doubles the width of a bin, so the top edge falls from 683 at 48000 Hz to
    // 342.
    QCOMPARE(t96[35], (BandRange{290, 342}));
    // Twice the 44100 Hz edge of 744 would be 1488, beyond the spectrum, so the top band has to
    // end lower at this rate.
    QCOMPARE(band_bins(22050)[35], (BandRange{834, 973}));
    for (const int rate : {8000, 22050, 32000, 44100, 48000, 96000, 192000})
        for (const BandRange& b : band_bins(rate))
            QVERIFY(b.lo >= 0 && b.lo < b.hi && b.hi <= CHUNK / 2 + 1);
}

void TestSpectrumLevels::sine_on_bin_100() {
    // 2343.75 Hz at 48000 Hz, amplitude 0.1: band 24 (bins 93-109) reads (-20 + 6*24/35 + 62)/52.
    const SpectrumLevels lv = compute_levels(sine(100, 0.1), 1, band_bins(48000));
    // (-20 + 4.11 + 62) / 52 is about 0.887.
    const double expected = (-20.0 + 6.0 * 24 / 35 + 62.0) / 52.0;
    QVERIFY2(std::abs(lv[24] - expected) < 0.003, qPrintable(QString::number(lv[24])));
    for (int i = 0; i < BANDS; ++i)
        if (i != 24)
            QVERIFY2(lv[i] == 0.0, qPrintable(QStringLiteral("band %1: %2").arg(i).arg(lv[i])));
}

void TestSpectrumLevels::full_scale_and_silence() {
    const SpectrumLevels full = compute_levels(sine(100, 1.0), 1, band_bins(48000));
    // At 0 dB the same sum gives 66.11 / 52, about 1.27, which is capped at 1.
    QCOMPARE(full[24], 1.0);
    QCOMPARE(peak_band(full), 24);
    const SpectrumLevels silent = compute_levels(QByteArray(CHUNK * 2, '\0'), 1, band_bins(48000));
    for (const double v : silent)
        QCOMPARE(v, 0.0);
}

void TestSpectrumLevels::stereo_mix() {
    const BandTable bands = band_bins(48000);
    const SpectrumLevels mono = compute_levels(sine(100, 0.1), 1, bands);
    // Equal channels must be averaged; a plain sum would read 6 dB higher than mono.
    QCOMPARE(compute_levels(sine(100, 0.1, 2), 2, bands), mono);
    for (const double v : compute_levels(sine(100, 0.1, 2, true), 2, bands))
        QCOMPARE(v, 0.0);
}

void TestSpectrumLevels::malformed_buffers_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("channels");
    QTest::newRow("odd byte count") << QByteArray(CHUNK * 2 + 1, '\0') << 1;
    // The byte count is even, so only a check against the 4-byte stereo frame catches this one.
    QTest::newRow("partial frame") << QByteArray(CHUNK * 2 * 2 + 2, '\0') << 2;
    QTest::newRow("empty") << QByteArray() << 1;
    // 100 whole frames, but their spectrum has just 51 bins while the table reaches bin 682.
    QTest::newRow("short buffer: bands beyond its spectrum") << QByteArray(200, '\0') << 1;
    QTest::newRow("no channels") << QByteArray(CHUNK * 2, '\0') << 0;
}

void TestSpectrumLevels::malformed_buffers() {
    QFETCH(QByteArray, raw);
    QFETCH(int, channels);
    QVERIFY_THROWS_EXCEPTION(SpectrumError, compute_levels(raw, channels, band_bins(48000)));
}

QTEST_GUILESS_MAIN(TestSpectrumLevels)
#include "test_spectrum_levels.moc"
