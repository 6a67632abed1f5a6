// Bounded reads of outside files: only regular files are read (a FIFO or a device in a file's
// place is refused at once, without blocking), a file over the bound is cut or refused as asked,
// and names that are not UTF-8 are read as the files they name.

#include "platform/file_names.h"
#include "platform/local_file.h"
#include "support/byte_names.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::platform;

// Test columns hold their values by meta-type, so both enums are declared to it.
Q_DECLARE_METATYPE(qorvel::platform::FileRead::Status)
Q_DECLARE_METATYPE(qorvel::platform::OverLimit)

class TestLocalFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void reads_data();
    void reads();
    void descriptor_of_a_regular_file();

private:
    QTemporaryDir _dir;
    // The temporary folder as native bytes, so that a name that is not UTF-8 can be appended
    // without passing through QString.
    QByteArray _root;
};

void TestLocalFile::initTestCase() {
    QVERIFY(_dir.isValid());
    _root = QFile::encodeName(_dir.path());
    QVERIFY(test::write_bytes(_root + "/small.srt", "0123456789"));
    QVERIFY(test::write_bytes(_root + "/gbk\xb5\xe7.srt", "gbk"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    QVERIFY(::mkfifo((_root + "/fifo.srt").constData(), 0600) == 0);
    // The link leads to a device that yields zero bytes without end, so its target has to be
    // judged, not the link's name.
    QVERIFY(::symlink("/dev/zero", (_root + "/zero.srt").constData()) == 0);
    QVERIFY(test::make_folder(_root + "/folder.srt"));
    // 200 MiB that take no room: the size alone refuses it.
    const int fd = ::open((_root + "/huge.srt").constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    // Extending an empty file leaves a hole, so the size becomes 209,715,200 bytes without data
    // being written.
    QVERIFY(::ftruncate(fd, 200 << 20) == 0);
    ::close(fd);
}

void TestLocalFile::reads_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("max_bytes");
    QTest::addColumn<OverLimit>("over_limit");
    QTest::addColumn<FileRead::Status>("status");
    QTest::addColumn<QByteArray>("bytes");
    using S = FileRead::Status;
    // The bound is inclusive: 10 bytes with a bound of 10 are read whole, while the row with a
    // bound of 9 is refused.
    QTest::newRow("whole") << QByteArray("small.srt") << qint64(10) << OverLimit::Refuse << S::Ok
                           << QByteArray("0123456789");
    QTest::newRow("cut") << QByteArray("small.srt") << qint64(4) << OverLimit::Cut << S::Ok
                         << QByteArray("0123");
    QTest::newRow("refused over the bound")
        << QByteArray("small.srt") << qint64(9) << OverLimit::Refuse << S::TooLarge << QByteArray();
    QTest::newRow("name not UTF-8") << QByteArray("gbk\xb5\xe7.srt") << qint64(100)
                                    << OverLimit::Refuse << S::Ok << QByteArray("gbk");
    QTest::newRow("FIFO") << QByteArray("fifo.srt") << qint64(100) << OverLimit::Refuse
                          << S::NotRegular << QByteArray();
    // Cut is asked for, yet the answer is a refusal and not 100 zero bytes: the kind of file
    // outweighs the bound.
    QTest::newRow("link to /dev/zero")
        << QByteArray("zero.srt") << qint64(100) << OverLimit::Cut << S::NotRegular << QByteArray();
    QTest::newRow("folder") << QByteArray("folder.srt") << qint64(100) << OverLimit::Refuse
                            << S::NotRegular << QByteArray();
    // A name that leads nowhere gives the same status as a FIFO or a folder.
    QTest::newRow("missing") << QByteArray("none.srt") << qint64(100) << OverLimit::Refuse
                             << S::NotRegular << QByteArray();
    QTest::newRow("sparse 200 MiB") << QByteArray("huge.srt") << qint64(64 << 20)
                                    << OverLimit::Refuse << S::TooLarge << QByteArray();
}

void TestLocalFile::reads() {
    QFETCH(QByteArray, name);
    QFETCH(qint64, max_bytes);
    QFETCH(OverLimit, over_limit);
    QFETCH(FileRead::Status, status);
    QFETCH(QByteArray, bytes);
    const FileRead read =
        read_regular_file(name_from_bytes(_root + '/' + name), max_bytes, over_limit);
    QCOMPARE(read.status, status);
    // The refused rows expect no bytes, so a partial read handed out beside a failure status would
    // be caught here.
    QCOMPARE(read.bytes, bytes);
}

// Checks the form that hands out an open descriptor instead of the bytes. The size is the 3 bytes
// written at set-up, and the inode is compared with that of a stat on the raw byte path, which
// shows that the name survived the way through QString and led to the same file.
void TestLocalFile::descriptor_of_a_regular_file() {
    const OpenedFile opened = open_regular_file(name_from_bytes(_root + "/gbk\xb5\xe7.srt"));
    QCOMPARE(opened.status, OpenedFile::Status::Ok);
    QVERIFY(opened.fd.valid());
    QCOMPARE(opened.size, qint64(3));
    struct stat st {};
    QVERIFY(::stat((_root + "/gbk\xb5\xe7.srt").constData(), &st) == 0);
    QCOMPARE(opened.inode, quint64(st.st_ino));
    QCOMPARE(open_regular_file(name_from_bytes(_root + "/fifo.srt")).status,
             OpenedFile::Status::NotRegular);
}

QTEST_GUILESS_MAIN(TestLocalFile)
#include "test_local_file.moc"
