/*
 * Checks how block rules mark channels and how marked channels are left out of the entries.
 * block_reason is tested alone on a name and a group, then through parse_playlist, which stores
 * the label of the matching rule in blocked_by, and last through filter_channels, which drops and
 * counts the marked ones. The tests use the fixed RULES, except the last one, which needs the
 * rules of the test deployment.
 */
#include "core/sources/iptv.h"

#include <QtTest>

using namespace qorvel;

class TestIptvFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reasons_data();
    void reasons();
    void whole_texts_data();
    void whole_texts();
    void filter_keeps_order_and_counts();
    void rules_come_from_the_deployment();
};

namespace {

// The words are in upper case because the text is raised before the search. The order of the rules
// matters: the first rule with a match gives the label.
const QList<BlockRule> RULES{{"first", {"ABC", "TV"}}, {"second", {"NEWS SPORT", "新闻"}}};

} // namespace

void TestIptvFilter::reasons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("reason");
    QTest::newRow("upper-cased target") << "abc news"
                                        << ""
                                        << "first";
    // TV is found inside CCTV, so words match anywhere and not only at word borders.
    QTest::newRow("substring") << "CCTV-1"
                               << ""
                               << "first";
    QTest::newRow("group alone") << ""
                                 << "新闻频道"
                                 << "second";
    // Name and group are searched as one text joined by a blank: "DAILY NEWS SPORT" holds NEWS
    // SPORT, which neither part holds alone.
    QTest::newRow("across name and group") << "Daily News"
                                           << "Sport"
                                           << "second";
    // 新闻 stands earlier in the text, but TV belongs to the earlier rule, and the rule order
    // decides.
    QTest::newRow("earlier rule wins") << "新闻 TV"
                                       << ""
                                       << "first";
    QTest::newRow("no match") << "湖南卫视"
                              << "卫视"
                              << "";
    QTest::newRow("address never tested") << "Plain"
                                          << ""
                                          << "";
}

void TestIptvFilter::reasons() {
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QString, reason);
    QCOMPARE(block_reason(RULES, name, group), reason);
}

void TestIptvFilter::whole_texts_data() {
    // The rules see the whole name and group as the list gives them, not the cut ones the
    // entries show (MAX_NAME_CHARS, MAX_GROUP_CHARS code points). `blocked` lists, per channel,
    // its label.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("blocked");
    const QString x = QString(140, u'x');
    const QString g = QString(70, u'g');
    const QString far = QString(70'000, u'x'); // beyond one chunk of the search
    // The word starts after 140 characters, past the 128 a shown name can have, so only a search
    // of the whole name finds it.
    QTest::newRow("word past the name cut") << x + " news sport,http://h/1\nplain,http://h/2\n"
                                            << QStringList{"second", ""};
    // A genre line holds for the channels below it until the next one, so A and B are both blocked
    // by a word their shown group no longer has.
    QTest::newRow("word past the group cut, txt")
        << g + " 新闻,#genre#\nA,http://h/1\nB,http://h/2\n新闻 off,#genre#\nC,http://h/3\n"
        << QStringList{"second", "second", "second"};
    QTest::newRow("word past the group cut, EXTGRP")
        << "#EXTM3U\n#EXTGRP:" + g + "abc\nhttp://h/1\n#EXTINF:-1,B\nhttp://h/2\n"
        << QStringList{"first", "first"};
    // A group-title counts for its own channel only, so B stays free, unlike with EXTGRP above.
    QTest::newRow("word past the group cut, group-title")
        << "#EXTM3U\n#EXTINF:-1 group-title=\"" + g +
               "tv\",A\nhttp://h/1\n#EXTINF:-1,B\nhttp://h/2\n"
        << QStringList{"first", ""};
    // The match spans the joint: the name ends in News and the group begins with Sport.
    QTest::newRow("across a long name and a long group")
        << "#EXTM3U\n#EXTINF:-1 group-title=\"Sport " + g + "\"," + x + " News\nhttp://h/1\n"
        << QStringList{"second"};
    QTest::newRow("across chunks of a long name") << far + "NE" + "WS SPORT,http://h/1\n"
                                                  << QStringList{"second"};
    // A word of the second rule is met at once and one of the first rule only after 70,000
    // characters, so the search cannot stop at its first hit.
    QTest::newRow("earlier rule later in the text") << "新闻 " + far + "tv,http://h/1\n"
                                                    << QStringList{"first"};
    QTest::newRow("long texts without a word") << far + "," + "http://h/1\n" << QStringList{""};
}

void TestIptvFilter::whole_texts() {
    QFETCH(QString, list);
    QFETCH(QStringList, blocked);
    QStringList got;
    for (const Channel& c : parse_playlist(list, RULES)) {
        got << c.blocked_by;
        // This holds in one direction only: a match in the shown texts requires a label, but a
        // label may come from text that was cut off.
        QCOMPARE(block_reason(RULES, c.name, c.group).isEmpty() || !c.blocked_by.isEmpty(), true);
    }
    QCOMPARE(got, blocked);
}

void TestIptvFilter::filter_keeps_order_and_counts() {
    const QString list = "G,#genre#\nOne,http://h/1\n,#genre#\nSome TV,http://h/tv\n"
                         "Three,http://h/3.mp3\n";
    const FilteredChannels out = filter_channels(parse_playlist(list, RULES));
    QCOMPARE(out.blocked, 1);
    QCOMPARE(out.entries.size(), 2);
    QCOMPARE(out.entries[0].name, QStringLiteral("G · One"));
    QCOMPARE(out.entries[1].path, QStringLiteral("http://h/3.mp3"));
    QVERIFY(!out.entries[1].is_video);

    // Without rules nothing is marked, so Some TV passes as well.
    const FilteredChannels open = filter_channels(parse_playlist(list));
    QCOMPARE(open.blocked, 0);
    QCOMPARE(open.entries.size(), 3);
}

void TestIptvFilter::rules_come_from_the_deployment() {
    // The test deployment (QORVEL_DEPLOYMENT) holds one rule with the word BLOCKME.
    const QList<BlockRule>& rules = block_rules();
    // A failed QCOMPARE leaves the test, so rules[0] below is not read from an empty list when the
    // deployment is not set.
    QCOMPARE(rules.size(), 1);
    QCOMPARE(&block_rules(), &rules); // read once, then handed out
    QCOMPARE(block_reason(u"please blockme"), rules[0].label);
    const FilteredChannels out =
        filter_channels(parse_playlist(u"blockme,http://h/1\nkeep,http://h/2\n", block_rules()));
    QCOMPARE(out.blocked, 1);
    QCOMPARE(out.entries.size(), 1);
}

QTEST_GUILESS_MAIN(TestIptvFilter)
#include "test_iptv_filter.moc"
