/*
 * Checks how a playing time in milliseconds is worked out from the 90 kHz presentation time stamps
 * (PTS) in an MPEG program stream. Hand-made packets, written as hex text, go either straight to
 * the field parser and the buffer scanner or through a temporary file to the whole probe. Together
 * the cases fix the rule that the largest PTS found is the answer, and that an empty optional, not
 * 0, means none was found. The later tests use a generated stream, a file past 2 GiB and packets
 * laid across a read boundary.
 */
#include "core/playback/mpeg_probe.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace qorvel;

namespace {

// fromHex skips characters that are not hex digits instead of failing, so a typing slip in a row
// gives different bytes, not an error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A pack header between packets, as a real program stream has.
const char* const PACK = "00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8";

} // namespace

class TestMpegProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void time_stamp_fields_data();
    void time_stamp_fields();
    void files_data();
    void files();
    void missing_file_gives_nothing();
    void program_stream_of_ten_seconds();
    void large_sparse_file();
    void packet_split_across_reads();

private:
    // Removed with its contents when the test object goes, including the sparse file.
    QTemporaryDir _dir;
    QString write(const QString& name, const QByteArray& bytes);
};

QString TestMpegProbe::write(const QString& name, const QByteArray& bytes) {
    return qorvel::test::write_file(QDir(_dir.path()), name, bytes);
}

void TestMpegProbe::time_stamp_fields_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<qint64>("pts");
    // The 33 bits lie in three groups, each followed by a marker bit: 0, then 0x0005 >> 1 = 2,
    // then 0xBF21 >> 1 = 24464, so 2 × 32768 + 24464 = 90000.
    QTest::newRow("one second") << hex("21 00 05 BF 21") << qint64(90000);
    QTest::newRow("marker bits cleared") << hex("20 00 04 BF 20") << qint64(90000);
    QTest::newRow("largest") << hex("2F FF FF FF FF") << qint64(8589934591);
}

void TestMpegProbe::time_stamp_fields() {
    QFETCH(QByteArray, field);
    QFETCH(qint64, pts);
    const auto* m = reinterpret_cast<const std::uint8_t*>(field.constData());
    QCOMPARE(detail::parse_pts(m, 0, field.size()), std::optional<std::int64_t>(pts));
    // One byte short of the five must give nothing, so the parser may not read past the length it
    // is given.
    QCOMPARE(detail::parse_pts(m, 0, field.size() - 1), std::nullopt); // cut off
}

void TestMpegProbe::files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("expected"); // -1: no value
    const QByteArray pack = hex(PACK);
    QTest::newRow("MPEG-2 audio, PTS only")
        << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 05 BF 21") << qint64(1000);
    // The second field, the DTS, holds 45000 (500 ms); the expected 1000 comes from the PTS before
    // it.
    QTest::newRow("MPEG-2 video, PTS and DTS")
        << pack + hex("00 00 01 E0 00 0D 81 C0 0A 31 00 05 BF 21 11 00 03 5F 91") << qint64(1000);
    // A readable time stamp follows, but the flags byte says there is none, so it must not count.
    QTest::newRow("MPEG-2 flags 00")
        << pack + hex("00 00 01 C0 00 08 81 00 05 21 00 05 BF 21") << qint64(-1);
    QTest::newRow("MPEG-1 PTS after length")
        << pack + hex("00 00 01 C0 00 05 21 00 05 BF 21 FF FF") << qint64(1000);
    QTest::newRow("MPEG-1 STD buffer scale 0")
        << pack + hex("00 00 01 C0 00 07 40 20 21 00 05 BF 21") << qint64(1000);
    // The two buffer bytes, 60 E8 here and 40 20 in the row above, are stepped over before the
    // time stamp is read.
    QTest::newRow("MPEG-1 STD buffer scale 1, PTS and DTS")
        << pack + hex("00 00 01 E0 00 0C 60 E8 31 00 05 BF 21 11 00 03 5F 91") << qint64(1000);
    QTest::newRow("MPEG-1 no time stamps")
        << pack + hex("00 00 01 C0 00 05 0F 21 00 05 BF 21") << qint64(-1);
    // The same field is readable two bytes further on; the row fixes that leading FF bytes end the
    // search in this packet.
    QTest::newRow("MPEG-1 stuffing not skipped")
        << pack + hex("00 00 01 C0 00 07 FF FF 21 00 05 BF 21") << qint64(-1);
    QTest::newRow("private stream 1")
        << pack + hex("00 00 01 BD 00 08 81 80 05 21 00 05 BF 21") << qint64(1000);
    // Only the stream id differs from the row above, so the id alone decides that the contents are
    // not parsed.
    QTest::newRow("private stream 2 passed over")
        << pack + hex("00 00 01 BF 00 08 81 80 05 21 00 05 BF 21") << qint64(-1);
    QTest::newRow("padding passed over")
        << pack + hex("00 00 01 BE 00 08 81 80 05 21 00 05 BF 21") << qint64(-1);
    QTest::newRow("no start code") << QByteArray(64, '\x55') << qint64(-1);
    QTest::newRow("only pack headers") << pack + pack + pack << qint64(-1);
    // 900000 then 180000: the largest wins, not the last.
    QTest::newRow("largest wins") << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 37 77 41") +
                                         hex("00 00 01 C0 00 08 81 80 05 21 00 0B 7E 41")
                                  << qint64(10000);
    // A PTS of 0 counts as no value, whereas the 89 ticks of the next row are a value: 89 × 1000 /
    // 90000 rounds down to 0 ms.
    QTest::newRow("only zero") << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 01 00 01")
                               << qint64(-1);
    QTest::newRow("89 ticks") << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 01 00 B3")
                              << qint64(0);
    // The largest 33-bit value: 8589934591 × 1000 / 90000.
    QTest::newRow("33-bit maximum")
        << pack + hex("00 00 01 C0 00 08 81 80 05 2F FF FF FF FF") << qint64(95443717);
    // Eleven bytes of packet and five of filler; with one filler byte fewer, the next row expects
    // nothing although the packet itself is whole.
    QTest::newRow("16 bytes are scanned")
        << hex("00 00 01 C0 00 05 21 00 05 BF 21 00 00 00 00 00") << qint64(1000);
    QTest::newRow("15 bytes are not")
        << hex("00 00 01 C0 00 05 21 00 05 BF 21 00 00 00 00") << qint64(-1);
    // The second packet has three of its five time stamp bytes; it is dropped and the 1000 ms
    // already found stays.
    QTest::newRow("field cut off by the end")
        << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 05 BF 21") +
               hex("00 00 01 C0 00 08 81 80 05 2F FF FF")
        << qint64(1000);
    QTest::newRow("prefix in the last three bytes")
        << pack + hex("00 00 01 C0 00 08 81 80 05 21 00 05 BF 21 00 00 01") << qint64(1000);
}

void TestMpegProbe::files() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, expected);
    const QString path = write(QStringLiteral("case.mpg"), bytes);
    QVERIFY(!path.isEmpty());
    const auto ms = probe_mpeg_ps_duration_ms(path);
    // Only negative means no value: the row expecting 0 has to take the other branch and find a
    // filled optional.
    if (expected < 0)
        QVERIFY2(!ms, qPrintable(QString::number(ms.value_or(-1))));
    else
        QCOMPARE(ms, std::optional<std::int64_t>(expected));
}

void TestMpegProbe::missing_file_gives_nothing() {
    QVERIFY(!probe_mpeg_ps_duration_ms(_dir.filePath(QStringLiteral("none.vob"))));
    QVERIFY(!probe_mpeg_ps_duration_ms(QString()));
    QVERIFY(!probe_mpeg_ps_duration_ms(_dir.path())); // a folder
}

void TestMpegProbe::program_stream_of_ten_seconds() {
    const QString vob = test::fixture_mpeg_ps_vob();
    QVERIFY(!vob.isEmpty());
    const auto ms = probe_mpeg_ps_duration_ms(vob);
    QVERIFY(ms);
    // The probe reports the highest time stamp, not the span from the first one, so a stream that
    // does not start at 0 may come out somewhat over ten seconds.
    QVERIFY2(*ms >= 10000 && *ms <= 11000, qPrintable(QString::number(*ms)));
}

void TestMpegProbe::large_sparse_file() {
    // 3 GiB of holes with one packet near the start and one at the very end: the scan reads the
    // whole file in bounded blocks and finds the last one (memory stays small: see ASan's RSS).
    const QString path = _dir.filePath(QStringLiteral("sparse.vob"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(hex(PACK) + hex("00 00 01 C0 00 08 81 80 05 21 00 05 BF 21"));
    const QByteArray tail = hex("00 00 01 E0 00 08 81 80 05 21 00 37 77 41");
    // Widened before the shift, as 3 << 30 does not fit in a signed 32-bit int.
    const qint64 size = qint64(3) << 30;
    QVERIFY(f.resize(size - tail.size()));
    QVERIFY(f.seek(size - tail.size()));
    QCOMPARE(f.write(tail), qint64(tail.size()));
    f.close();
    QCOMPARE(QFileInfo(path).size(), size);
    // 10000 can only come from the tail; a scan that stopped early would return the 1000 of the
    // first packet.
    QCOMPARE(probe_mpeg_ps_duration_ms(path), std::optional<std::int64_t>(10000));
}

void TestMpegProbe::packet_split_across_reads() {
    // A packet anywhere around the end of the scanner's first 1 MiB read block is still read
    // whole, and so is a start-code prefix split between two reads.
    const QByteArray small = hex("00 00 01 C0 00 08 81 80 05 21 00 05 BF 21"); // 1 s
    const QByteArray large = hex("00 00 01 C0 00 08 81 80 05 21 00 37 77 41"); // 10 s
    const qint64 block = qint64(1) << 20;
    // The packet is 14 bytes long, so offsets -13 to -1 cut it at every inner position, while the
    // outer ones place it wholly before or after the boundary.
    for (qint64 offset = -24; offset <= 24; ++offset) {
        // The filler holds no zero byte and so no start code; 64 spare bytes leave room for the
        // packet at offset 24, which ends at 38.
        QByteArray bytes(block + 64, '\x55');
        bytes.replace(0, small.size(), small);
        bytes.replace(block + offset, large.size(), large);
        const QString path = write(QStringLiteral("split.mpg"), bytes);
        QVERIFY2(probe_mpeg_ps_duration_ms(path) == std::optional<std::int64_t>(10000),
                 qPrintable(QString::number(offset)));
        const auto* m = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        // The same bytes scanned as one buffer, with no read boundary; the result is in ticks,
        // 900000 for 10 s.
        QCOMPARE(detail::scan_pts(m, bytes.size(), -1), std::int64_t(900000));
    }
}

QTEST_GUILESS_MAIN(TestMpegProbe)
#include "test_mpeg_probe.moc"
