// File names as bytes: the lossless mapping between the system's names and the program's text,
// the names shown to the user, file URLs both ways, file-system questions on such names, and the
// URL the media back end is handed for them.

#include "platform/file_names.h"
#include "platform/media_url.h"
#include "support/byte_names.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace qorvel;
using namespace qorvel::platform;

namespace {

QString units(std::initializer_list<char16_t> codes) {
    QString s;
    for (const char16_t c : codes)
        s += QChar(c);
    return s;
}

// The bytes behind a URL as the back end reads them: the file it names, read through the path
// that the URL's percent-encoded bytes spell.
QByteArray bytes_behind(const QUrl& url) {
    return test::read_bytes(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

class TestFileNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void every_byte_round_trips();
    void text_that_never_came_from_the_system();
    void urls_data();
    void urls();
    void paths();
    void files_with_such_names();
    void media_urls();
};

void TestFileNames::names_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("shown");
    const QChar fffd(0xFFFD);
    QTest::newRow("valid UTF-8") << QByteArray("电影.mp4") << QString("电影.mp4") << "电影.mp4";
    QTest::newRow("four-byte character")
        << QByteArray("\xf0\x9f\x8e\xac.mkv") << QString("🎬.mkv") << QString("🎬.mkv");
    // 电影 in GBK: B5 and E7 are no UTF-8 here, D3 B0 happens to be the UTF-8 of U+04F0.
    QTest::newRow("GBK") << QByteArray("film\xb5\xe7\xd3\xb0.mp4")
                         << "film" + units({0xDCB5, 0xDCE7, 0x04F0}) + ".mp4"
                         << "film" + QString(2, fffd) + QChar(0x04F0) + ".mp4";
    QTest::newRow("lone FF") << QByteArray("bad\xff.mp4") << "bad" + units({0xDCFF}) + ".mp4"
                             << "bad" + QString(fffd) + ".mp4";
    QTest::newRow("ends in an incomplete sequence")
        << QByteArray("clip\xe7\x94") << "clip" + units({0xDCE7, 0xDC94})
        << "clip" + QString(2, fffd);
    QTest::newRow("encoded surrogate ED B2 80")
        << QByteArray("x\xed\xb2\x80y") << "x" + units({0xDCED, 0xDCB2, 0xDC80}) + "y"
        << "x" + QString(3, fffd) + "y";
    QTest::newRow("overlong slash C0 AF")
        << QByteArray("a\xc0\xaf") << "a" + units({0xDCC0, 0xDCAF}) << "a" + QString(2, fffd);
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                    << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}) << QString(4, fffd);
}

void TestFileNames::names() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kept);
    QFETCH(QString, shown);
    QCOMPARE(name_from_bytes(bytes), kept);
    QCOMPARE(name_to_bytes(kept), bytes);
    QCOMPARE(display_name(kept), shown);
    QCOMPARE(has_kept_bytes(kept), kept != shown);
}

void TestFileNames::every_byte_round_trips() {
    // Every pair of bytes after a prefix, and every byte in front of each lead byte: covers each
    // lead, each continuation and each truncation.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes = QByteArray("n") + char(a) + char(b) + "\xe4\xb8";
            const QString kept = name_from_bytes(bytes);
            if (name_to_bytes(kept) != bytes || name_from_bytes(name_to_bytes(kept)) != kept)
                QFAIL(bytes.toHex().constData());
        }
    }
}

void TestFileNames::text_that_never_came_from_the_system() {
    // A lone high surrogate, or a low one that is no kept byte, is no name of the system's: it
    // is written as U+FFFD and shown as U+FFFD.
    QCOMPARE(name_to_bytes(units({u'a', 0xD800, u'b'})), QByteArray("a\xef\xbf\xbd"
                                                                    "b"));
    QCOMPARE(name_to_bytes(units({0xDC7F})), QByteArray("\xef\xbf\xbd"));
    QCOMPARE(display_name(units({0xD83C})), QString(QChar(0xFFFD)));
    QVERIFY(!has_kept_bytes(units({0xD83C, 0xDCFF}))); // a pair, not a kept byte
}

void TestFileNames::urls_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("/m/a b.mp4") << QByteArray("file:///m/a%20b.mp4");
    QTest::newRow("UTF-8") << QByteArray("/m/电.mp4") << QByteArray("file:///m/%E7%94%B5.mp4");
    QTest::newRow("GBK") << QByteArray("/m/\xb5\xe7.mp4") << QByteArray("file:///m/%B5%E7.mp4");
    QTest::newRow("FF, hash and percent")
        << QByteArray("/m/#\xff%.mp4") << QByteArray("file:///m/%23%FF%25.mp4");
    QTest::newRow("encoded surrogate")
        << QByteArray("/m/\xed\xb2\x80") << QByteArray("file:///m/%ED%B2%80");
    // A path text starting with "//" would name a host.
    QTest::newRow("leading double slash") << QByteArray("//m/a") << QByteArray("file:////m/a");
}

void TestFileNames::urls() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoded);
    const QString path = name_from_bytes(bytes);
    const QUrl url = file_url(path);
    QCOMPARE(url.toEncoded(), encoded);
    QCOMPARE(path_from_url(url), path);
    // What a drop or a platform file dialog hands over: the URL as text.
    QCOMPARE(path_from_url(QUrl::fromEncoded(encoded)), path);
    QCOMPARE(path_from_url(QUrl(QString::fromLatin1(encoded))), path);
    QCOMPARE(path_from_url(QUrl("http://h/x.mp4")), QString());
}

void TestFileNames::paths() {
    const QString gbk = name_from_bytes("\xb5\xe7");
    QCOMPARE(parent_folder("/a/" + gbk + "/f.mp4"), "/a/" + gbk);
    QCOMPARE(parent_folder("/f.mp4"), QString("/"));
    QCOMPARE(base_name("/a/" + gbk), gbk);
    QCOMPARE(absolute_path("/a/./b/../" + gbk + "//f"), "/a/" + gbk + "/f");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/work\xff";
    QVERIFY(test::make_folder(folder));
    const QString before = current_folder();
    QVERIFY(::chdir(folder.constData()) == 0);
    QCOMPARE(current_folder(), name_from_bytes(folder));
    QCOMPARE(absolute_path("x/../" + gbk + ".mp4"), name_from_bytes(folder + "/\xb5\xe7.mp4"));
    QVERIFY(::chdir(name_to_bytes(before).constData()) == 0);
}

void TestFileNames::files_with_such_names() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    for (const test::ByteName& n : test::byte_names()) {
        const QByteArray folder = root + '/' + n.bytes;
        QVERIFY2(test::make_folder(folder), n.label);
        QVERIFY(test::write_bytes(folder + '/' + n.bytes + ".mp4", n.bytes));
        QVERIFY2(is_folder(name_from_bytes(folder)), n.label);
        QVERIFY2(is_regular_file(name_from_bytes(folder + '/' + n.bytes + ".mp4")), n.label);
        QVERIFY(!is_regular_file(name_from_bytes(folder)));
    }
    // The two names that show alike are two files.
    QVERIFY(test::write_bytes(root + "/bad\xff.mp4", "ff"));
    QVERIFY(!is_regular_file(name_from_bytes(root + "/bad\xfe.mp4")));
    QVERIFY(!is_regular_file(display_name(name_from_bytes(root + "/bad\xff.mp4"))));
}

void TestFileNames::media_urls() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());

    // A name that is valid UTF-8 goes as its plain file URL.
    const QString plain = name_from_bytes(root + "/电影.mp4");
    QVERIFY(test::write_bytes(name_to_bytes(plain), "plain"));
    QCOMPARE(media_url(plain), QUrl::fromLocalFile(plain));
    QCOMPARE(media_path(media_url(plain)), plain);

    // Other names go as an open descriptor of the very file: its URL reads that file and maps
    // back to the kept name. Asking again gives the same URL.
    QList<QUrl> urls;
    for (const test::ByteName& n : test::byte_names()) {
        const QByteArray bytes = root + '/' + n.bytes + ".mp4";
        QVERIFY(test::write_bytes(bytes, n.bytes));
        const QString path = name_from_bytes(bytes);
        const QUrl url = media_url(path);
        QVERIFY2(url.isLocalFile(), n.label);
        // Qt 6.4's media player turns the URL into a path text and back: it must survive that.
        QCOMPARE(QUrl::fromLocalFile(url.toLocalFile()), url);
        QCOMPARE(bytes_behind(url), n.bytes);
        QCOMPARE(media_path(url), path);
        QCOMPARE(media_url(path), url);
        urls << url;
    }
    // Replaced by another file of the same name: the new file is what plays.
    const QByteArray gbk = root + "/film\xb5\xe7\xd3\xb0.mp4";
    QVERIFY(::unlink(gbk.constData()) == 0);
    QVERIFY(test::write_bytes(gbk, "replaced"));
    QCOMPARE(bytes_behind(media_url(name_from_bytes(gbk))), QByteArray("replaced"));

    // A missing file keeps its lossless file URL (and fails in the back end as missing files do).
    const QString missing = name_from_bytes(root + "/none\xff.mp4");
    QCOMPARE(media_url(missing), file_url(missing));
    QCOMPARE(media_path(media_url(missing)), missing);

    // Only the most recent descriptors stay open: an old URL no longer maps to its name.
    const QString lone_ff = name_from_bytes(root + "/bad\xff.mp4");
    QCOMPARE(media_path(urls[2]), lone_ff);
    for (int i = 0; i < MAX_MEDIA_DESCRIPTORS; ++i) {
        const QByteArray bytes = root + "/more\xff" + QByteArray::number(i);
        QVERIFY(test::write_bytes(bytes, "x"));
        media_url(name_from_bytes(bytes));
    }
    QVERIFY(media_path(urls[2]) != lone_ff);
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
