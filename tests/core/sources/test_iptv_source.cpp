/*
 * Tests the road from a typed IPTV address to a list of channels: tidying the address, judging
 * whether it can be a source, reading and decoding the bytes, then parsing and filtering. Most
 * failures are told apart by the exact message inside the IptvError, so rewording a message breaks
 * these tests. Local cases write their lists into a temporary folder that lasts as long as the
 * test function, and the HTTP case serves one from a test server. A slot ending in _data fills a
 * table, and the slot of the same name runs once per row.
 */
#include "core/sources/iptv.h"
#include "core/text_rules.h"
#include "support/http_test_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qorvel;
using qorvel::test::HttpRoute;
using qorvel::test::HttpTestServer;

namespace {

const QString NOTHING_PARSED =
    QStringLiteral("没有解析到任何频道（支持 M3U/M3U8 播放列表，或每行“名称,地址”的 TXT 列表）");

// Hands the path back so the call can be nested in the load under test. f is closed, and so
// flushed, on return, before the caller reads the file. A short write ends the run, as a cut
// fixture would make later results mislead.
QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// An empty result means nothing was thrown, so comparing with a real message also fails when a
// load succeeds unexpectedly. Exceptions of other types are not caught here.
template <typename F>
QString iptv_error_of(F&& call) {
    try {
        call();
    } catch (const IptvError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestIptvSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalize_data();
    void normalize();
    void source_validation();
    void load_errors();
    void local_files_are_read_safely();
    void decoding_data();
    void decoding();
    void loads_over_http();
    void block_rules_apply();
    void hostile_lists_load_bounded_data();
    void hostile_lists_load_bounded();
};

void TestIptvSource::normalize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");
    // U+3000, the ideographic space, has to be trimmed like an ordinary blank.
    QTest::newRow("blank") << " \u3000 "
                           << "";
    QTest::newRow("quoted path") << "  \"/srv/my list.m3u\"  "
                                 << "/srv/my list.m3u";
    // One pair of quotes comes off; the double quotes inside stay in the result.
    QTest::newRow("single around double") << "'\"/a.m3u\"'"
                                          << "\"/a.m3u\"";
    // The scheme is lowered, but the host keeps its capitals.
    QTest::newRow("fragment dropped") << "HTTP://Host/list.m3u#x"
                                      << "http://Host/list.m3u";
    QTest::newRow("www host") << "WWW.example.com/tv.txt"
                              << "http://WWW.example.com/tv.txt";
    QTest::newRow("no host") << "http://"
                             << "";
    // The drive colon must not be taken for the end of a URL scheme.
    QTest::newRow("local path kept") << "C:\\lists\\tv.m3u"
                                     << "C:\\lists\\tv.m3u";
}

void TestIptvSource::normalize() {
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QCOMPARE(normalize_source(text), normal);
}

void TestIptvSource::source_validation() {
    QTemporaryDir tmp;
    // The extension plays no part: an existing regular file passes, even one that is clearly no
    // playlist.
    const QString exe = write_file(tmp.filePath("tool.exe"), "x");
    QVERIFY(is_iptv_source(exe));
    QVERIFY(is_iptv_source("  " + exe + "  "));
    QVERIFY(!is_iptv_source(tmp.path()));
    QVERIFY(!is_iptv_source(tmp.filePath("missing.m3u")));
    QVERIFY(!is_iptv_source(u"http://"));
    QVERIFY(!is_iptv_source(u"http:foo"));
    QVERIFY(is_iptv_source(u"https://h/x"));
    // User, port and query are fine without a path; what counts is a host, which the next case
    // lacks.
    QVERIFY(is_iptv_source(u" HTTP://user@h:8080?x "));
    QVERIFY(!is_iptv_source(u"http:///path"));
    QVERIFY(!is_iptv_source(u""));
}

void TestIptvSource::load_errors() {
    // The two entry points word the blank case differently, so the message shows which of them
    // refused the input.
    QCOMPARE(iptv_error_of([] { load_source("   "); }), QStringLiteral("IPTV 源地址为空"));
    QCOMPARE(iptv_error_of([] { read_source_text("   "); }), QStringLiteral("地址为空"));
    QCOMPARE(iptv_error_of([] { load_source("www.example.com/tv.m3u"); }),
             QStringLiteral("地址不是 http(s) 链接，也不是可访问的本地文件"));
    QCOMPARE(iptv_error_of([] { load_source("/no/such/list.m3u"); }),
             QStringLiteral("地址不是 http(s) 链接，也不是可访问的本地文件"));
    QCOMPARE(iptv_error_of([] { read_source_text("/no/such/list.m3u"); }),
             QStringLiteral("文件不存在或无法访问（请检查路径）"));

    QTemporaryDir tmp;
    const QString empty = write_file(tmp.filePath("empty.m3u"), "");
    QCOMPARE(iptv_error_of([&] { load_source(empty); }), NOTHING_PARSED);
    // The first line has no comma and the second has an ftp address, so neither makes a channel.
    const QString junk = write_file(tmp.filePath("junk.txt"), "hello\nworld,ftp://x/y\n");
    QCOMPARE(iptv_error_of([&] { load_source(junk); }), NOTHING_PARSED);
}

void TestIptvSource::local_files_are_read_safely() {
    QTemporaryDir tmp;
    // A FIFO is no regular file: refused at once instead of blocking the worker.
    const QString fifo = tmp.filePath("list.fifo");
    // Mode 0600 lets this user read the FIFO, so the refusal comes from the file's type and not
    // from its permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(iptv_error_of([&] { read_source_text(fifo); }),
             QStringLiteral("文件不存在或无法访问（请检查路径）"));
    QCOMPARE(iptv_error_of([&] { read_source_text(tmp.path()); }),
             QStringLiteral("文件不存在或无法访问（请检查路径）"));

    // A file longer than the cap is cut silently.
    QByteArray big = "#EXTM3U\n";
    // The text is plain ASCII, one character per byte, so the decoded size can be compared with
    // the byte cap.
    big += QByteArray(MAX_SOURCE_BYTES + 1024 * 1024, 'a');
    const QString large = write_file(tmp.filePath("large.m3u"), big);
    QCOMPARE(read_source_text(large).size(), MAX_SOURCE_BYTES);

    // A link to a list is followed like any path.
    const QString list = write_file(tmp.filePath("real.txt"), "A,http://h/a\n");
    QVERIFY(QFile::link(list, tmp.filePath("link.txt")));
    QCOMPARE(load_source(tmp.filePath("link.txt")).entries.size(), 1);
}

void TestIptvSource::decoding_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");
    const QString sample = QStringLiteral("#EXTM3U\n#EXTINF:-1,中文频道\nhttp://h/1\n");
    QByteArray utf16le("\xFF\xFE", 2);
    // Low byte first: 中 is U+4E2D, written as 2D 4E here and as 4E 2D in the big-endian sample.
    for (const QChar c : sample)
        utf16le.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : sample)
        utf16be.append(static_cast<char>(c.unicode() >> 8))
            .append(static_cast<char>(c.unicode() & 0xFF));
    QTest::newRow("utf-16le with bom") << utf16le << sample;
    QTest::newRow("utf-16be with bom") << utf16be << sample;
    // The mark must not stay in the text, or the first line would no longer begin with #EXTM3U.
    QTest::newRow("utf-8 with bom") << "\xEF\xBB\xBF" + sample.toUtf8() << sample;
    // 中文 in GBK, and a four-byte GB18030 sequence (U+00A5 is 81 30 84 36).
    QTest::newRow("gb18030") << QByteArray("A\xD6\xD0\xCE\xC4 \x81\x30\x84\x36")
                             << QStringLiteral("A中文 \u00A5");
    QTest::newRow("undecodable") << QByteArray("ok \xFF\xFF end")
                                 << QStringLiteral("ok \uFFFD\uFFFD end");
    // One byte after the mark cannot form a 16-bit unit, so the data is not read as UTF-16 and the
    // mark's bytes become U+FFFD. The literal is split because the a would otherwise be read as
    // part of the hex escape.
    QTest::newRow("odd utf-16 falls through") << QByteArray("\xFF\xFE"
                                                            "a",
                                                            3)
                                              << QStringLiteral("\uFFFD\uFFFDa");
}

void TestIptvSource::decoding() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    // The decoder is tried alone first, then behind a real file read, so a failure shows which of
    // the two is at fault.
    QCOMPARE(detail::decode_source(raw), text);
    QTemporaryDir tmp;
    QCOMPARE(read_source_text(write_file(tmp.filePath("list"), raw)), text);
}

void TestIptvSource::loads_over_http() {
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c :
         QStringLiteral("#EXTM3U\n#EXTINF:-1 group-title=\"新闻\",频道\nhttp://h/1.m3u8\n"))
        utf16le.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    HttpTestServer server;
    server.set_route("/tv.m3u", HttpRoute::text(utf16le, "audio/x-mpegurl"));
    const IptvLoad load = load_source(server.url("/tv.m3u"), 15.0);
    QCOMPARE(load.blocked, 0);
    QCOMPARE(load.entries.size(), 1);
    // Group and title are joined by a space, a middle dot and a space: the 3 in the length bound
    // of hostile_lists_load_bounded.
    QCOMPARE(load.entries[0].name, QStringLiteral("新闻 · 频道"));
    QCOMPARE(load.entries[0].path, QStringLiteral("http://h/1.m3u8"));

    // A web address passes the source check without a host test; the client then fails.
    QVERIFY(!iptv_error_of([] { load_source("http://127.0.0.1:1/x"); }).isEmpty());
}

void TestIptvSource::block_rules_apply() {
    // The test deployment blocks every channel whose name or group holds BLOCKME.
    QTemporaryDir tmp;
    QByteArray all;
    for (int i = 0; i < 7; ++i)
        all += "Blockme " + QByteArray::number(i) + ",http://h/" + QByteArray::number(i) + "\n";
    const QString blocked = write_file(tmp.filePath("all.txt"), all);
    // When nothing is left after filtering, the load throws instead of returning an empty list,
    // and the message carries the count.
    QCOMPARE(iptv_error_of([&] { load_source(blocked); }),
             QStringLiteral("该直播源中的频道均为境外节目、引流或违规频道，已全部屏蔽（共 7 个）"));

    const QString mixed = write_file(tmp.filePath("mixed.txt"), all.replace("Blockme 3", "Fine"));
    const IptvLoad load = load_source(mixed);
    QCOMPARE(load.blocked, 6);
    QCOMPARE(load.entries.size(), 1);
    QCOMPARE(load.entries[0].name, QStringLiteral("Fine"));
}

void TestIptvSource::hostile_lists_load_bounded_data() {
    // What a group line or a name holds no longer reaches every channel's name: the whole road
    // (read, decode, parse, filter) gives 5000 entries of bounded names. The memory of such
    // loads at the size cap is measured by bench_list_memory.
    QTest::addColumn<QByteArray>("head");    // before the channels
    QTest::addColumn<QByteArray>("channel"); // "%1" is the channel's number
    // The group is written once but belongs to each channel: uncut, 5000 names of 20,000
    // characters would hold 100 million.
    const QByteArray group(20'000, 'g');
    const QByteArray name(20'000, 'n');
    QTest::newRow("txt genre line") << group + ",#genre#\n" << QByteArray("C%1,http://h/%1\n");
    QTest::newRow("m3u EXTGRP") << "#EXTM3U\n#EXTGRP:" + group + "\n"
                                << QByteArray("#EXTINF:-1,C%1\nhttp://h/%1\n");
    // Group and title repeat on each line here, so they are shorter: 5000 lines of some 4000
    // characters make about 20 MB. A list longer than MAX_SOURCE_BYTES would be cut and lose
    // channels.
    QTest::newRow("m3u group-title and title") << QByteArray("#EXTM3U\n")
                                               << "#EXTINF:-1 group-title=\"" + group.left(2000) +
                                                      "\"," + name.left(2000) + "%1\nhttp://h/%1\n";
    QTest::newRow("txt names") << QByteArray() << name.left(4000) + "%1,http://h/%1\n";
    QTest::newRow("txt names from addresses")
        << QByteArray() << "http://h/" + name.left(4000) + "%1\n";
}

void TestIptvSource::hostile_lists_load_bounded() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, channel);
    QByteArray list = head;
    // replace works in place, so each round starts from a fresh copy of the template.
    for (int i = 0; i < MAX_CHANNELS; ++i)
        list += QByteArray(channel).replace("%1", QByteArray::number(i));
    QTemporaryDir tmp;
    const IptvLoad load = load_source(write_file(tmp.filePath("list"), list));
    // Shortened names may turn out equal, yet no channel may be dropped or merged for that.
    QCOMPARE(load.entries.size(), MAX_CHANNELS);
    for (const MediaEntry& e : load.entries) {
        // Code points are counted because QString::size counts UTF-16 units, two for a character
        // beyond U+FFFF.
        const qsizetype length = text::code_point_count(e.name);
        QVERIFY2(length <= MAX_GROUP_CHARS + 3 + MAX_NAME_CHARS, qPrintable(e.name.left(80)));
        QVERIFY(!e.path.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestIptvSource)
#include "test_iptv_source.moc"
