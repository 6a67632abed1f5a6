#include "core/sources/iptv.h"

#include <QtTest>

using namespace qorvel;

class TestIptvFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reasons_data();
    void reasons();
    void filter_keeps_order_and_counts();
    void rules_come_from_the_deployment();
};

namespace {

const QList<BlockRule> RULES{{"first", {"ABC", "TV"}}, {"second", {"NEWS SPORT", "新闻"}}};

} // namespace

void TestIptvFilter::reasons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("reason");
    QTest::newRow("upper-cased target") << "abc news"
                                        << ""
                                        << "first";
    QTest::newRow("substring") << "CCTV-1"
                               << ""
                               << "first";
    QTest::newRow("group alone") << ""
                                 << "新闻频道"
                                 << "second";
    QTest::newRow("across name and group") << "Daily News"
                                           << "Sport"
                                           << "second";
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

void TestIptvFilter::filter_keeps_order_and_counts() {
    const QList<Channel> channels{{"http://h/1", "One", "G"},
                                  {"http://h/tv", "Some TV", ""},
                                  {"http://h/3.mp3", "Three", ""}};
    const FilteredChannels out = filter_channels(RULES, channels);
    QCOMPARE(out.blocked, 1);
    QCOMPARE(out.entries.size(), 2);
    QCOMPARE(out.entries[0].name, QStringLiteral("G · One"));
    QCOMPARE(out.entries[1].path, QStringLiteral("http://h/3.mp3"));
    QVERIFY(!out.entries[1].is_video);

    const FilteredChannels open = filter_channels({}, channels);
    QCOMPARE(open.blocked, 0);
    QCOMPARE(open.entries.size(), 3);
}

void TestIptvFilter::rules_come_from_the_deployment() {
    // The test deployment (QORVEL_DEPLOYMENT) holds one rule with the word BLOCKME.
    const QList<BlockRule>& rules = block_rules();
    QCOMPARE(rules.size(), 1);
    QCOMPARE(&block_rules(), &rules); // read once, then handed out
    QCOMPARE(block_reason(u"please blockme"), rules[0].label);
    const FilteredChannels out =
        filter_channels({{"http://h/1", "blockme", ""}, {"http://h/2", "keep", ""}});
    QCOMPARE(out.blocked, 1);
    QCOMPARE(out.entries.size(), 1);
}

QTEST_GUILESS_MAIN(TestIptvFilter)
#include "test_iptv_filter.moc"
