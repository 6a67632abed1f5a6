// How the HTTP client reads the lines of a response head that curl hands over.

#include "core/net/http_header_line.h"

#include <QtTest>

using namespace qorvel;

// Lets Kind be stored in a QVariant, which addColumn and QFETCH rely on; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(qorvel::HeaderLine::Kind)

class TestHttpHeaderLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds this table by the _data suffix and runs lines() once per row, so both must be
    // renamed together.
    void lines_data();
    void lines();
};

void TestHttpHeaderLine::lines_data() {
    using Kind = HeaderLine::Kind;
    // Rows must stream their cells in this column order and with exactly these types.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("status line") << QByteArray("HTTP/1.1 200 OK\r\n") << Kind::Status
                                 << QByteArray() << QByteArray() << false;
    QTest::newRow("end of block") << QByteArray("\r\n") << Kind::End << QByteArray() << QByteArray()
                                  << false;
    QTest::newRow("bare LF end") << QByteArray("\n") << Kind::End << QByteArray() << QByteArray()
                                 << false;
    // Blanks around the value are trimmed, two before and one after, while the one behind the
    // semicolon stays.
    QTest::newRow("field") << QByteArray("Content-Type:  text/html; charset=gbk \r\n")
                           << Kind::Field << QByteArray("Content-Type")
                           << QByteArray("text/html; charset=gbk") << false;
    QTest::newRow("empty value") << QByteArray("X-Empty:\r\n") << Kind::Field
                                 << QByteArray("X-Empty") << QByteArray() << false;
    QTest::newRow("colon in the value")
        << QByteArray("Location: http://h:8/x\r\n") << Kind::Field << QByteArray("Location")
        << QByteArray("http://h:8/x") << false;
    // The lower-case name and capitalised "Chunked" show that matching ignores case, yet both are
    // reported as they came.
    QTest::newRow("chunked among codings")
        << QByteArray("transfer-encoding: gzip, Chunked\r\n") << Kind::Field
        << QByteArray("transfer-encoding") << QByteArray("gzip, Chunked") << true;
    // Found by fuzzing: blanks before the colon made a header without a name.
    QTest::newRow("blanks for a name")
        << QByteArray(" :odd\r\n") << Kind::Other << QByteArray() << QByteArray() << false;
    // Without a name the line is no field, and its "x" is not reported as a value.
    QTest::newRow("colon first") << QByteArray(":x\r\n") << Kind::Other << QByteArray()
                                 << QByteArray() << false;
    QTest::newRow("no colon") << QByteArray("garbage\r\n") << Kind::Other << QByteArray()
                              << QByteArray() << false;
}

void TestHttpHeaderLine::lines() {
    QFETCH(QByteArray, raw);
    QFETCH(HeaderLine::Kind, kind);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, chunked);
    const HeaderLine line = read_header_line(raw);
    QCOMPARE(line.kind, kind);
    QCOMPARE(line.name, name);
    QCOMPARE(line.value, value);
    // Asked for every kind of line, so status, end and malformed lines must give false too.
    QCOMPARE(names_chunked(line), chunked);
}

QTEST_GUILESS_MAIN(TestHttpHeaderLine)
#include "test_http_header_line.moc"
