/*
 * Checks how M3U and TXT playlists are turned into channels and channels into media entries.
 * parse_playlist chooses between parse_m3u and parse_txt by looking for M3U tags near the start of
 * the text; the list tests run each text through its own parser and through parse_playlist, and
 * both must agree. Further tests cover the #EXTINF line alone, the display name built by
 * make_entry, and the limits on channel count, text length and running time. Expected channels are
 * written as {address, name, group}; those with a cut text are built with cut_channel, which adds
 * the merge key.
 */
#include "core/sources/iptv_playlist.h"

#include <QtTest>

using namespace qorvel;

// Registers the list with Qt's meta-type system for use as a column type. It stands outside every
// namespace because the macro specializes a Qt template.
Q_DECLARE_METATYPE(QList<qorvel::Channel>)

namespace {

// A braced list cannot be an operand of <<, so the rows pass theirs through this function, which
// gives it a type.
QList<Channel> chans(std::initializer_list<Channel> list) {
    return QList<Channel>(list);
}

// `count` copies of `unit`, then the rest: a long text to cut.
QString run(const QString& unit, int count, const QString& rest = {}) {
    // With 127 copies and ELLIPSIS as the rest, the result has 128 characters, the longest name
    // the parser lets through.
    return unit.repeated(count) + rest;
}

const QString ELLIPSIS = QStringLiteral("…");

// A channel whose name or group the parser cut: it carries the merge key of its whole texts,
// the one make_entry gives those.
Channel cut_channel(const QString& url, const QString& name, const QString& group,
                    const QString& whole_name, const QString& whole_group) {
    // The key starts out unset, as in the channels that the rows write in plain braces; only a cut
    // channel is given one.
    Channel c{url, name, group};
    c.merge_key = make_entry(url, whole_name, whole_group).merge_key;
    return c;
}

// Writes each channel as (address|name|group|key), with "-" for no key, as the message of a failed
// check. arg() with several values fills all places in one pass, so a "%1" inside an address is
// not taken for a placeholder.
QString describe(const QList<Channel>& list) {
    QStringList out;
    for (const Channel& c : list)
        out << QStringLiteral("(%1|%2|%3|%4)")
                   .arg(c.url, c.name, c.group, c.merge_key.value_or("-"));
    return out.join(u' ');
}

} // namespace

class TestIptvPlaylist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_choice_data();
    void format_choice();
    void extinf_data();
    void extinf();
    void m3u_lists_data();
    void m3u_lists();
    void txt_lists_data();
    void txt_lists();
    void stops_at_max_channels_data();
    void stops_at_max_channels();
    void entries_data();
    void entries();
    void huge_extinf_line_is_linear_data();
    void huge_extinf_line_is_linear();
    void names_and_groups_are_bounded_data();
    void names_and_groups_are_bounded();
};

void TestIptvPlaylist::format_choice_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Channel>>("expected");
    QTest::newRow("lower-case #extm3u") << "#extm3u\n#extinf:-1,A\nhttp://h/a\n"
                                        << chans({{"http://h/a", "A", ""}});
    // The #EXTM3U header is not required: an #EXTINF tag in any case is enough to choose M3U.
    QTest::newRow("only lower-case #extinf")
        << "#extinf:-1,B\nhttp://h/b" << chans({{"http://h/b", "B", ""}});
    // A TXT list that mentions #EXTINF early is read as M3U: only bare addresses survive.
    QTest::newRow("txt mentioning #EXTINF")
        << "# not really #EXTINF\nNews,http://h/n\nhttp://h/bare\n"
        << chans({{"http://h/bare", "", ""}});
    // The 4,100 blanks push the tag out of the part that is searched, so the text is read as TXT
    // and "News,…" becomes a named channel.
    QTest::newRow("tag beyond the first 4096 characters")
        << QString(4100, u' ') + "#EXTM3U\nNews,http://h/n\n"
        << chans({{"http://h/n", "News", ""}});
    QTest::newRow("empty") << "" << chans({});
}

void TestIptvPlaylist::format_choice() {
    QFETCH(QString, text);
    QFETCH(QList<Channel>, expected);
    const QList<Channel> got = parse_playlist(text);
    QVERIFY2(got == expected, qPrintable(describe(got)));
}

void TestIptvPlaylist::extinf_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    // The title after the comma is empty, so the name falls back to tvg-name.
    QTest::newRow("attributes, empty title") << R"(#EXTINF:-1 tvg-name="CCTV1" group-title="央视",)"
                                             << "CCTV1"
                                             << "央视";
    // The title begins after the first comma outside quotes. The comma in "A,B" does not count,
    // and the one after 新闻 is already part of the title.
    QTest::newRow("comma inside a quoted value")
        << R"(#EXTINF:-1 tvg-name="A,B" group-title="G",新闻, 综合)"
        << "新闻, 综合"
        << "G";
    QTest::newRow("commas around the title") << "#EXTINF:-1,,CCTV-1,,"
                                             << "CCTV-1"
                                             << "";
    // Without such a comma there is no title at all, and tvg-name gives the name.
    QTest::newRow("no comma outside quotes") << R"(#EXTINF:-1 tvg-name="Only")"
                                             << "Only"
                                             << "";
    QTest::newRow("single-quoted value") << "#EXTINF:-1 group-title='体育',X"
                                         << "X"
                                         << "体育";
    // The blank does not end a value in single quotes; an unquoted one would stop there.
    QTest::newRow("single-quoted two words") << "#EXTINF:-1 group-title='体育 新闻',X"
                                             << "X"
                                             << "体育";
    QTest::newRow("attribute name in capitals") << R"(#EXTINF:-1 GROUP-TITLE="新闻" TVG-NAME="N",)"
                                                << "N"
                                                << "新闻";
    QTest::newRow("later attribute replaces") << R"(#EXTINF:-1 group-title="a" group-title="b",T)"
                                              << "T"
                                              << "b";
    // Blanks on both sides of the = are passed over, and the unquoted value ends before the blank
    // that follows it.
    QTest::newRow("blanks around =") << "#EXTINF:-1 group-title = 体育 ,T"
                                     << "T"
                                     << "体育";
    QTest::newRow("empty quoted value") << R"(#EXTINF:-1 tvg-name="",)"
                                        << ""
                                        << "";
    // A quote that is never closed does not swallow the rest of the line: the value ends at the
    // first blank, giving abc.
    QTest::newRow("unclosed quote runs to blank") << R"(#EXTINF:-1 group-title="abc def)"
                                                  << ""
                                                  << "abc";
    QTest::newRow("ideographic space trimmed") << "#EXTINF:-1,\u3000标题\u3000"
                                               << "标题"
                                               << "";
    // A bare tag without colon or fields gives empty texts and no error.
    QTest::newRow("no colon") << "#EXTINF"
                              << ""
                              << "";
}

void TestIptvPlaylist::extinf() {
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QString, group);
    // parse_extinf works on one line alone, so these rows need no address line and no group state
    // from earlier lines.
    const detail::ExtinfInfo info = detail::parse_extinf(line);
    QCOMPARE(info.name, name);
    QCOMPARE(info.group, group);
}

void TestIptvPlaylist::m3u_lists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Channel>>("expected");
    // The group-title of C replaces the EXTGRP group for that channel only, so D is back in 体育.
    // The last address has no #EXTINF before it and therefore no name.
    QTest::newRow("EXTGRP applies until the next one")
        << "#EXTM3U\n#EXTGRP: 体育 \n#EXTINF:-1,A\nhttp://h/a\n#EXTINF:-1,B\nhttp://h/b\n"
           "#EXTINF:-1 group-title=\"新闻\",C\nhttp://h/c\n#EXTINF:-1,D\nhttp://h/d\n"
           "#EXTGRP:综艺\nhttp://h/e\n"
        << chans({{"http://h/a", "A", "体育"},
                  {"http://h/b", "B", "体育"},
                  {"http://h/c", "C", "新闻"},
                  {"http://h/d", "D", "体育"},
                  {"http://h/e", "", "综艺"}});
    // The relative address gives no channel and does not use up the waiting title, so Second goes
    // to the next usable address.
    QTest::newRow("second EXTINF wins, relative address skipped")
        << "#EXTM3U\r\n#EXTINF:-1,First\r\n#EXTINF:-1,Second\r\nlive/1.m3u8\r\nhttp://h/x\r\n"
        << chans({{"http://h/x", "Second", ""}});
    // Schemes match in any case, and the address keeps its spelling. ftp and p2p lines are
    // skipped, and in M3U everything from the # on is cut off the address.
    QTest::newRow("schemes and fragments")
        << "#EXTM3U\nRTSP://h/1\nigmp://239.0.0.1:1234\nftp://h/f\np2p://h/p\n"
           "http://h/a#opts\nrtmps://h/s\n"
        << chans({{"RTSP://h/1", "", ""},
                  {"igmp://239.0.0.1:1234", "", ""},
                  {"http://h/a", "", ""},
                  {"rtmps://h/s", "", ""}});
    // The second mark stands in the middle of the text, at the start of a line. Stripping marks
    // only at the start of the text would leave it before http, and the address would not be
    // recognized.
    QTest::newRow("byte-order marks and odd line breaks")
        << QString::fromUtf8("\xEF\xBB\xBF#EXTM3U\u2028#EXTINF:-1,A\u0085http://h/a\v"
                             "\xEF\xBB\xBFhttp://h/b")
        << chans({{"http://h/a", "A", ""}, {"http://h/b", "", ""}});
    // A title waits for an address; when the text ends first, nothing is added.
    QTest::newRow("EXTINF without address is dropped") << "#EXTM3U\n#EXTINF:-1,Lost\n" << chans({});
}

void TestIptvPlaylist::m3u_lists() {
    QFETCH(QString, text);
    QFETCH(QList<Channel>, expected);
    const QList<Channel> got = parse_m3u(text);
    QVERIFY2(got == expected, qPrintable(describe(got)));
    // The same text without a stated format must lead to the same parser.
    QVERIFY(parse_playlist(text) == expected);
}

void TestIptvPlaylist::txt_lists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Channel>>("expected");
    // The comma or 、 directly before #genre# is dropped. In "体育, #genre#" a blank stands between,
    // so the comma stays in the group. A bare #genre# names no group and leaves the previous one
    // in force, as Fox shows.
    QTest::newRow("genre groups")
        << "央视频道,#genre#\nCCTV1,http://h/1\n卫视、#genre#\n湖南,http://h/2\n"
           "体育, #genre#\nESPN,http://h/3\n#genre#\nFox,http://h/4\n"
        << chans({{"http://h/1", "CCTV1", "央视频道"},
                  {"http://h/2", "湖南", "卫视"},
                  {"http://h/3", "ESPN", "体育,"},
                  {"http://h/4", "Fox", "体育,"}});
    // After a name, # separates alternative addresses, and only the first is taken. A bare
    // address, as in the next row, is kept whole.
    QTest::newRow("alternatives after #") << "A,http://h/1#http://h/2\n"
                                          << chans({{"http://h/1", "A", ""}});
    QTest::newRow("bare address keeps its #") << "http://h/1#x\n"
                                              << chans({{"http://h/1#x", "", ""}});
    QTest::newRow("leading comma") << ",http://h/1\n" << chans({{"http://h/1", "", ""}});
    // In order: no address, a full-width comma that does not separate, a line starting with #, a
    // scheme that is not accepted, and neither comma nor address.
    QTest::newRow("unusable lines")
        << "Name,\nName，http://h/1\n# comment,http://h/2\nName,ftp://h/3\nplain text\n"
        << chans({});
    // Only the ends are trimmed; the blank inside the name stays.
    QTest::newRow("name trimmed, address trimmed") << " 频道 A ,  http://h/1  \n"
                                                   << chans({{"http://h/1", "频道 A", ""}});
}

void TestIptvPlaylist::txt_lists() {
    QFETCH(QString, text);
    QFETCH(QList<Channel>, expected);
    const QList<Channel> got = parse_txt(text);
    QVERIFY2(got == expected, qPrintable(describe(got)));
    QVERIFY(parse_playlist(text) == expected);
}

void TestIptvPlaylist::stops_at_max_channels_data() {
    QTest::addColumn<QString>("text");
    QString m3u = "#EXTM3U\n";
    QString txt;
    // 6,000 channels are more than MAX_CHANNELS, so both parsers have to stop before the end of
    // their text.
    for (int i = 0; i < 6000; ++i) {
        m3u += QStringLiteral("#EXTINF:-1,C%1\nhttp://h/%1\n").arg(i);
        txt += QStringLiteral("C%1,http://h/%1\n").arg(i);
    }
    QTest::newRow("m3u") << m3u;
    QTest::newRow("txt") << txt;
}

void TestIptvPlaylist::stops_at_max_channels() {
    QFETCH(QString, text);
    const QList<Channel> got = parse_playlist(text);
    QCOMPARE(got.size(), MAX_CHANNELS);
    // Numbering starts at 0, so C4999 is the 5,000th channel: the first ones are kept and the rest
    // is left unread. The size is compared first, as last() needs a list that is not empty.
    QCOMPARE(got.last(), (Channel{"http://h/4999", "C4999", ""}));
}

void TestIptvPlaylist::entries_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("is_video");
    // The group is put before the title unless the title already starts with it, which would show
    // CCTV twice.
    QTest::newRow("title starts with group") << "http://h/1.m3u8"
                                             << "CCTV-1"
                                             << "CCTV"
                                             << "CCTV-1" << true;
    QTest::newRow("group and title") << "http://h/1"
                                     << "CCTV-1"
                                     << "央视"
                                     << "央视 · CCTV-1" << true;
    QTest::newRow("title repeats group") << "http://h/1"
                                         << "央视新闻"
                                         << "央视"
                                         << "央视新闻" << true;
    // The ending is compared in any case, and the blanks around the address are removed first, so
    // .MP3 marks an audio stream.
    QTest::newRow("audio stream") << " http://h/radio.MP3 "
                                  << "Radio"
                                  << ""
                                  << "Radio" << false;
    // A blank name counts as none. The last part of the path takes its place, percent-decoded from
    // %E6%96%B0 to 新, with its ending kept.
    QTest::newRow("name from the address") << "http://h/live/%E6%96%B0.ts"
                                           << " "
                                           << "台"
                                           << "台 · 新.ts" << true;
    // With no path to take a name from, host and port are shown.
    QTest::newRow("name from the host") << "rtsp://cam.example:554"
                                        << ""
                                        << ""
                                        << "cam.example:554" << true;
    // Whatever the texts hold, a display name has at most MAX_GROUP_CHARS + 3 + MAX_NAME_CHARS
    // code points, with every cut shown by an ellipsis; the address itself stays whole.
    QTest::newRow("long name") << "http://h/1" << run("n", 100'000) << "" << run("n", 127, ELLIPSIS)
                               << true;
    // Group and name are cut separately before they are joined: 64 + 3 + 128 = 195 code points at
    // most.
    QTest::newRow("long group and name")
        << "http://h/1" << run("n", 5000) << run("组", 5000)
        << run("组", 63, ELLIPSIS) + " · " + run("n", 127, ELLIPSIS) << true;
    // The cut name has lost its .mp3, yet is_video is false, because the ending is read from the
    // whole address.
    QTest::newRow("name from a long path") << "http://h/" + run("p", 100'000) + ".mp3"
                                           << ""
                                           << "" << run("p", 127, ELLIPSIS) << false;
    QTest::newRow("name from a long host") << "rtsp://" + run("h", 100'000) << ""
                                           << "" << run("h", 127, ELLIPSIS) << true;
}

void TestIptvPlaylist::entries() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QString, display);
    QFETCH(bool, is_video);
    const MediaEntry e = make_entry(url, name, group);
    QCOMPARE(e.path, url.trimmed());
    QCOMPARE(e.name, display);
    QCOMPARE(e.is_video, is_video);
    // A playlist entry is a plain stream: no folder, no subtitle, and no spares, which come only
    // from a later merge.
    QVERIFY(!e.is_dir && !e.subtitle_path && e.alt_paths.isEmpty());
}

void TestIptvPlaylist::huge_extinf_line_is_linear_data() {
    // A backtracking attribute pattern or a rescan per attribute would not finish these lines
    // within the test's time limit.
    QTest::addColumn<QString>("filler");
    QTest::addColumn<int>("chars"); // characters of each of the two filler runs
    // An empty group means that it is not checked. The broken filler of those rows may affect how
    // the attributes are read, so only the title is required.
    QTest::addColumn<QString>("group");
    QTest::newRow("20 MB of attributes") << "k=\"v\" " << 10'000'000 << "G";
    QTest::newRow("names without =") << "abcdefghij" << 2'000'000 << "";
    QTest::newRow("unclosed quotes") << "a=\"x " << 2'000'000 << "";
    QTest::newRow("blanks before =") << "ab     " << 2'000'000 << "";
}

void TestIptvPlaylist::huge_extinf_line_is_linear() {
    QFETCH(QString, filler);
    QFETCH(int, chars);
    QFETCH(QString, group);
    // The division keeps whole copies only: for the six characters of k="v" and a blank,
    // 10,000,000 / 6 gives 1,666,666 copies or 9,999,996 characters.
    const QString body = filler.repeated(chars / filler.size());
    // Filler stands on both sides of group-title, so the parser has to get through one run to find
    // the group and through the other to find the title.
    const QString list =
        "#EXTM3U\n#EXTINF:-1 " + body + " group-title=\"G\" " + body + ",Title\nhttp://h/x\n";
    const QList<Channel> got = parse_playlist(list);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].name, QStringLiteral("Title"));
    if (!group.isEmpty())
        QCOMPARE(got[0].group, group);
}

void TestIptvPlaylist::names_and_groups_are_bounded_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Channel>>("expected");
    const QString film = QStringLiteral("\U0001F3AC"); // one code point, two UTF-16 units
    const QString long_name = run("n", 100'000);
    const QString name_cut = run("n", 127, ELLIPSIS);
    const QString long_group = run("g", 100'000);
    const QString group_cut = run("g", 63, ELLIPSIS);
    // One long genre line serves two channels; both must show the cut group and carry a key made
    // from their own name and the whole group.
    QTest::newRow("txt genre line")
        << long_group + ",#genre#\nA,http://h/a\nB,http://h/b\n"
        << chans({cut_channel("http://h/a", "A", group_cut, "A", long_group),
                  cut_channel("http://h/b", "B", group_cut, "B", long_group)});
    QTest::newRow("txt name") << long_name + ",http://h/a\n"
                              << chans({cut_channel("http://h/a", name_cut, "", long_name, "")});
    QTest::newRow("m3u EXTGRP") << "#EXTM3U\n#EXTGRP:" + long_group + "\nhttp://h/a\nhttp://h/b\n"
                                << chans(
                                       {cut_channel("http://h/a", "", group_cut, "", long_group),
                                        cut_channel("http://h/b", "", group_cut, "", long_group)});
    // Title and group are both too long here, and each is cut to its own limit.
    QTest::newRow("m3u title and group-title")
        << "#EXTM3U\n#EXTINF:-1 group-title=\"" + long_group + "\"," + long_name + "\nhttp://h/a\n"
        << chans({cut_channel("http://h/a", name_cut, group_cut, long_name, long_group)});
    QTest::newRow("m3u tvg-name") << "#EXTM3U\n#EXTINF:-1 tvg-name=\"" + long_name +
                                         "\",\nhttp://h/a"
                                  << chans(
                                         {cut_channel("http://h/a", name_cut, "", long_name, "")});
    // Blanks at the ends go before the cut is counted.
    QTest::newRow("trimmed first")
        << "  " + run("n", 128, "  ,http://h/a") << chans({{"http://h/a", run("n", 128), ""}});
    // Code points count, and a pair is never cut in two.
    QTest::newRow("pairs that fit")
        << run(film, 128, ",http://h/a") << chans({{"http://h/a", run(film, 128), ""}});
    // 126 letters and three pairs make 129 code points, one too many. 127 are kept, the last being
    // a whole pair, and the ellipsis brings the result to 128.
    QTest::newRow("pair at the cut")
        << run("n", 126, film + film + film + ",http://h/a")
        << chans({cut_channel("http://h/a", run("n", 126, film + ELLIPSIS), "",
                              run("n", 126, film + film + film), "")});
}

void TestIptvPlaylist::names_and_groups_are_bounded() {
    QFETCH(QString, text);
    QFETCH(QList<Channel>, expected);
    const QList<Channel> got = parse_playlist(text);
    // The message is shortened because a wrong result may hold texts of 100,000 characters.
    QVERIFY2(got == expected, qPrintable(describe(got).left(2000)));
}

QTEST_GUILESS_MAIN(TestIptvPlaylist)
#include "test_iptv_playlist.moc"
