// Subtitles read off the GUI thread: the cues come back through a queued signal tied to the
// request they belong to, a superseded request delivers nothing, and files that are too large,
// FIFOs and devices give no cues at once instead of holding the reader.

#include "core/playback/subtitle_loader.h"
#include "platform/file_names.h"
#include "support/byte_names.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qorvel;

namespace {

// `count` SRT cues of one second each.
QByteArray srt_cues(int count, const QByteArray& text) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int s = i % 3600;
        const QByteArray t = QByteArray::number(s / 60).rightJustified(2, '0') + ':' +
                             QByteArray::number(s % 60).rightJustified(2, '0');
        out +=
            QByteArray::number(i + 1) + "\n00:" + t + ",000 --> 00:" + t + ",900\n" + text + "\n\n";
    }
    return out;
}

} // namespace

class TestSubtitleLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unreadable_files_data();
    void unreadable_files();
    void cues_of_the_latest_request_only();
    void cancel_delivers_nothing();

private:
    QTemporaryDir _dir;
    QByteArray _root;
};

void TestSubtitleLoader::initTestCase() {
    qRegisterMetaType<QList<SubtitleCue>>();
    QVERIFY(_dir.isValid());
    _root = QFile::encodeName(_dir.path());
}

void TestSubtitleLoader::unreadable_files_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("over the size bound") << QByteArray("huge");
    QTest::newRow("FIFO") << QByteArray("fifo");
    QTest::newRow("link to /dev/zero") << QByteArray("zero");
    QTest::newRow("missing") << QByteArray("missing");
}

void TestSubtitleLoader::unreadable_files() {
    QFETCH(QByteArray, kind);
    const QByteArray path = _root + "/" + kind + "\xb5\xe7.srt";
    if (kind == "huge") {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::ftruncate(fd, MAX_SUBTITLE_BYTES + 1) == 0);
        ::close(fd);
    } else if (kind == "fifo") {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    } else if (kind == "zero") {
        QVERIFY(::symlink("/dev/zero", path.constData()) == 0);
    }
    SubtitleLoader loader;
    QSignalSpy spy(&loader, &SubtitleLoader::loaded);
    const QString name = platform::name_from_bytes(path);
    const quint64 ticket = loader.request(name);
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].value<quint64>(), ticket);
    QCOMPARE(spy[0][1].toString(), name);
    QVERIFY(spy[0][2].value<QList<SubtitleCue>>().isEmpty());
}

void TestSubtitleLoader::cues_of_the_latest_request_only() {
    // A large file is still being read when the next entry's small file is asked for: only the
    // small file's cues arrive.
    const QByteArray large = _root + "/large.srt";
    const QByteArray small = _root + "/small\xff.srt";
    QVERIFY(test::write_bytes(large, srt_cues(20000, "large file cue with some text")));
    QVERIFY(test::write_bytes(small, srt_cues(2, "小")));
    QList<QList<SubtitleCue>> delivered;
    QList<quint64> tickets;
    {
        SubtitleLoader loader;
        connect(&loader, &SubtitleLoader::loaded, this,
                [&](quint64 t, const QString&, const QList<SubtitleCue>& cues) {
                    tickets << t;
                    delivered << cues;
                });
        loader.request(platform::name_from_bytes(large));
        const quint64 second = loader.request(platform::name_from_bytes(small));
        QCOMPARE(loader.current(), second);
        QTRY_COMPARE_WITH_TIMEOUT(tickets.size(), 1, 60000);
        QCOMPARE(tickets.front(), second);
        QCOMPARE(delivered.front().size(), 2);
        QCOMPARE(delivered.front().front().text, QString("小"));

        // The large file alone, once more: its cues do arrive, in order.
        const quint64 third = loader.request(platform::name_from_bytes(large));
        QTRY_COMPARE_WITH_TIMEOUT(tickets.size(), 2, 60000);
        QCOMPARE(tickets.back(), third);
        QCOMPARE(delivered.back().size(), 20000);
    } // the loader waits for its worker
    QTest::qWait(50);
    QCOMPARE(tickets.size(), 2);
}

void TestSubtitleLoader::cancel_delivers_nothing() {
    const QByteArray small = _root + "/cancelled.srt";
    QVERIFY(test::write_bytes(small, srt_cues(3, "x")));
    SubtitleLoader loader;
    QSignalSpy spy(&loader, &SubtitleLoader::loaded);
    loader.request(platform::name_from_bytes(small));
    loader.cancel();
    QCOMPARE(loader.current(), quint64(0));
    QVERIFY(!spy.wait(500));
}

QTEST_GUILESS_MAIN(TestSubtitleLoader)
#include "test_subtitle_loader.moc"
