/*
 * Checks how version text is read from a file: white space and a byte order mark around the text
 * are dropped, and 0.0.0 stands in when nothing usable can be read. A data table pairs raw bytes
 * with the expected string, and each row is written to a file in a temporary folder and read back
 * through read_version_file(). The other tests feed it paths that cannot be read as a file, and
 * check that app_version() takes its text from version.txt in the executable's folder.
 */
#include "core/app/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;

class TestVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_file_data();
    void read_file();
    void missing_and_unreadable();
    void app_version_reads_beside_executable();

private:
    QTemporaryDir _dir;
};

void TestVersion::read_file_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QByteArray("1.2.3") << QStringLiteral("1.2.3");
    QTest::newRow("trailing line break") << QByteArray("1.2.3\n") << QStringLiteral("1.2.3");
    QTest::newRow("crlf and blanks") << QByteArray("  1.2.3 \r\n") << QStringLiteral("1.2.3");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("0.0.0");
    QTest::newRow("only white space") << QByteArray(" \n\t\r\n  \n") << QStringLiteral("0.0.0");
    // Here the blanks include multi-byte characters, so trimming plain ASCII blanks would not be
    // enough. The literal is split because a hex escape takes in any hex digits that follow, and
    // the 2 would join \x80.
    QTest::newRow("unicode white space") << QByteArray("\xe3\x80\x80"
                                                       "2.0\x1f\xc2\x85")
                                         << QStringLiteral("2.0");
    QTest::newRow("two lines kept") << QByteArray("1.2.3\nbeta\n") << QStringLiteral("1.2.3\nbeta");
    QTest::newRow("bom dropped") << QByteArray("\xef\xbb\xbf"
                                               "1.4.0\n")
                                 << QStringLiteral("1.4.0");
    QTest::newRow("bom only") << QByteArray("\xef\xbb\xbf") << QStringLiteral("0.0.0");
    QTest::newRow("bom then blanks") << QByteArray("\xef\xbb\xbf \n") << QStringLiteral("0.0.0");
    QTest::newRow("inner bom kept") << QByteArray("1\xef\xbb\xbf"
                                                  "2")
                                    << QStringLiteral("1\ufeff2");
    // 0xff and 0xfe cannot occur in UTF-8. The whole text is then given up; the readable 1.2 in
    // front is not kept.
    QTest::newRow("not utf-8") << QByteArray("1.2\xff\xfe") << QStringLiteral("0.0.0");
    QTest::newRow("chinese") << QByteArray("1.0 测试版") << QStringLiteral("1.0 测试版");
}

void TestVersion::read_file() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(_dir.isValid());
    const QString path = _dir.filePath(QStringLiteral("version.txt"));
    QFile file(path);
    // The rows share one file, so old content has to go: the empty row writes nothing and would
    // otherwise read back the text of the row before it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffered bytes, which read_version_file() needs since it opens the path
    // by itself.
    file.close();
    QCOMPARE(read_version_file(path), expected);
}

void TestVersion::missing_and_unreadable() {
    QCOMPARE(read_version_file(_dir.filePath(QStringLiteral("absent.txt"))),
             QStringLiteral("0.0.0"));
    QCOMPARE(read_version_file(QString()), QStringLiteral("0.0.0"));
    // A folder where the file should be.
    const QString folder = _dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(read_version_file(folder), QStringLiteral("0.0.0"));
    // A file that cannot be opened (root reads anything, so only check where it applies).
    const QString locked = _dir.filePath(QStringLiteral("locked.txt"));
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("9.9.9");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    QFile probe(locked);
    if (!probe.open(QIODevice::ReadOnly))
        QCOMPARE(read_version_file(locked), QStringLiteral("0.0.0"));
}

void TestVersion::app_version_reads_beside_executable() {
    QCOMPARE(detail::version_file(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/version.txt"));
    // Whatever lies beside the test executable, app_version() reads exactly that file.
    QCOMPARE(app_version(), read_version_file(detail::version_file()));
}

// The QCoreApplication made here is what lets applicationDirPath() give an answer.
QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"
