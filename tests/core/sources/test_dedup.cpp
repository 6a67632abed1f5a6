#include "core/sources/dedup.h"
#include "core/sources/iptv_playlist.h"

#include <QtTest>

#include <limits>

using namespace qorvel;

namespace {

MediaEntry entry(const QString& name, const QString& path) {
    return MediaEntry{.path = path, .name = name, .is_video = true};
}

// The worked list: six streams, four of them one channel.
QList<MediaEntry> worked_list() {
    return {entry("CCTV-1 高清", "u/hd"), entry("湖南卫视", "u/hn"), entry("央视 · CCTV1", "u/ys"),
            entry("cctv 1 HD", "u/lc"),   entry("CCTV1", "u/plain"), entry("CCTV-1", "u/dash")};
}
const QList<double> WORKED_RATES{300, 0, 800, 0, 120, 50};

QStringList names(const QList<MediaEntry>& list) {
    QStringList out;
    for (const MediaEntry& e : list)
        out << e.name;
    return out;
}

} // namespace

class TestDedup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titles_data();
    void titles();
    void keys_data();
    void keys();
    void merge_worked_example_data();
    void merge_worked_example();
    void merge_keeps_single_entries_unchanged();
    void merge_edge_cases();
    void non_finite_rates_rank_as_unmeasured();
    void long_names_merge_by_what_shows();
};

void TestDedup::titles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("group and title") << "央视 · CCTV-1"
                                     << "CCTV-1";
    QTest::newRow("title with separator") << "A · B · C"
                                          << "B · C";
    QTest::newRow("no separator") << "  CCTV  "
                                  << "CCTV";
    QTest::newRow("leading dot after strip") << " · X"
                                             << "· X";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDedup::titles() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(channel_title(name), title);
}

void TestDedup::keys_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("tag after blank") << "CCTV-1 高清"
                                     << "CCTV1";
    QTest::newRow("lower case HD") << "cctv 1 HD"
                                   << "CCTV1";
    QTest::newRow("full width") << "ＣＣＴＶ－１"
                                << "CCTV1";
    QTest::newRow("group dropped") << "央视 · CCTV-1 综合"
                                   << "CCTV1综合";
    QTest::newRow("chinese tag") << "卫视 · 湖南卫视 超清"
                                 << "湖南卫视";
    QTest::newRow("bracketed run") << "翡翠台 [HD] 1080p"
                                   << "翡翠台";
    QTest::newRow("slash run") << "CCTV13 FHD/UHD"
                               << "CCTV13";
    QTest::newRow("dotted run") << "Phoenix.HD.SD"
                                << "PHOENIX";
    QTest::newRow("closing bracket stops the run") << "CCTV-1 HD(1080P)"
                                                   << "CCTV1HD(1080P)";
    QTest::newRow("full-width brackets at end") << "湖南卫视【高清】"
                                                << "湖南卫视【高清】";
    QTest::newRow("plus survives") << "CCTV-5+ 1080P"
                                   << "CCTV5+";
    QTest::newRow("4K glued") << "CCTV4K"
                              << "CCTV";
    QTest::newRow("only a tag") << "HD"
                                << "";
    QTest::newRow("title of title") << "A · B · C"
                                    << "BC";
    QTest::newRow("pipes and underscores") << "a|b_c"
                                           << "ABC";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDedup::keys() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(channel_key(name), key);
}

void TestDedup::merge_worked_example_data() {
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<bool>("prefer_unprobed");
    QTest::addColumn<int>("max_sources");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("head_alts"); // alt_paths of the merged CCTV1 entry
    QTest::addColumn<int>("removed");
    QTest::newRow("defaults") << WORKED_RATES << false << 4
                              << QStringList{"湖南卫视", "央视 · CCTV1"}
                              << QStringList{"u/hd", "u/plain", "u/dash"} << 4;
    QTest::newRow("prefer unprobed")
        << WORKED_RATES << true << 4 << QStringList{"湖南卫视", "cctv 1 HD"}
        << QStringList{"u/ys", "u/hd", "u/plain"} << 4;
    QTest::newRow("one source") << WORKED_RATES << false << 1
                                << QStringList{"湖南卫视", "央视 · CCTV1"} << QStringList{} << 4;
    QTest::newRow("zero sources acts as one")
        << WORKED_RATES << false << 0 << QStringList{"湖南卫视", "央视 · CCTV1"} << QStringList{}
        << 4;
    QTest::newRow("rates for two entries")
        << QList<double>{300, 0} << false << 4 << QStringList{"CCTV-1 高清", "湖南卫视"}
        << QStringList{"u/ys", "u/lc", "u/plain"} << 4;
    QTest::newRow("no rates") << QList<double>{} << false << 4
                              << QStringList{"CCTV-1 高清", "湖南卫视"}
                              << QStringList{"u/ys", "u/lc", "u/plain"} << 4;
}

void TestDedup::merge_worked_example() {
    QFETCH(QList<double>, rates);
    QFETCH(bool, prefer_unprobed);
    QFETCH(int, max_sources);
    QFETCH(QStringList, names);
    QFETCH(QStringList, head_alts);
    QFETCH(int, removed);
    const QList<MediaEntry> input = worked_list();
    const MergeResult result = merge_by_name(input, rates, prefer_unprobed, max_sources);
    QCOMPARE(::names(result.entries), names);
    QCOMPARE(result.removed, removed);
    for (const MediaEntry& e : result.entries) {
        if (e.name == u"湖南卫视")
            QVERIFY(e.alt_paths.isEmpty());
        else
            QCOMPARE(e.alt_paths, head_alts);
    }
    QCOMPARE(input, worked_list()); // the input is left alone
}

void TestDedup::merge_keeps_single_entries_unchanged() {
    MediaEntry single = entry("Solo", "u/solo");
    single.alt_paths = {"u/old-spare"};
    const QList<MediaEntry> input{single, entry("CCTV1", "u/a"), entry("CCTV1", "u/a")};
    const MergeResult result = merge_by_name(input);
    QCOMPARE(result.removed, 1);
    QCOMPARE(result.entries.size(), 2);
    // A channel that occurs once keeps its own spares; a head gets only its group's paths (the
    // same address twice repeats it).
    QCOMPARE(result.entries[0].alt_paths, QStringList{"u/old-spare"});
    QCOMPARE(result.entries[1].alt_paths, QStringList{"u/a"});
}

void TestDedup::merge_edge_cases() {
    // Fewer than two entries: a copy and no removal.
    QCOMPARE(merge_by_name({}).entries.size(), 0);
    const MergeResult one = merge_by_name({entry("CCTV1", "u/1")});
    QCOMPARE(one.entries.size(), 1);
    QCOMPARE(one.removed, 0);

    // Empty keys never merge; CCTV-5+ and CCTV5 stay apart; CCTV4K and CCTV merge.
    const MergeResult r =
        merge_by_name({entry("HD", "u/1"), entry("HD", "u/2"), entry("CCTV-5+", "u/3"),
                       entry("CCTV5", "u/4"), entry("CCTV4K", "u/5"), entry("CCTV", "u/6")});
    QCOMPARE(::names(r.entries), (QStringList{"HD", "HD", "CCTV-5+", "CCTV5", "CCTV4K"}));
    QCOMPARE(r.entries.last().alt_paths, QStringList{"u/6"});
    QCOMPARE(r.removed, 1);
}

void TestDedup::non_finite_rates_rank_as_unmeasured() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<MediaEntry> input{entry("X", "u/nan"), entry("X", "u/inf"), entry("X", "u/fast"),
                                  entry("X", "u/neg")};
    const MergeResult r = merge_by_name(input, {nan, inf, 10.0, -5.0});
    QCOMPARE(r.entries.size(), 1);
    QCOMPARE(r.entries[0].path, QStringLiteral("u/fast"));
    QCOMPARE(r.entries[0].alt_paths, (QStringList{"u/nan", "u/inf", "u/neg"}));
}

void TestDedup::long_names_merge_by_what_shows() {
    // A list's names are cut to MAX_NAME_CHARS when their entries are made. The same long name
    // under two groups is one channel; names that differ only beyond the cut read the same in
    // their rows and are one channel too; a difference before the cut keeps them apart.
    const QString x = QString(300, u'x');
    const QString early = QString(100, u'x') + u'D' + QString(200, u'x');
    const QList<MediaEntry> input{make_entry("u/a", x + u'A', u"G1"),
                                  make_entry("u/b", x + u'A', u"G2"),
                                  make_entry("u/c", x + u'B', u"G1"), make_entry("u/d", early)};
    const MergeResult r = merge_by_name(input);
    QCOMPARE(r.entries.size(), 2);
    QCOMPARE(r.entries[0].path, QStringLiteral("u/a"));
    QCOMPARE(r.entries[0].alt_paths, (QStringList{"u/b", "u/c"}));
    QCOMPARE(r.entries[1].path, QStringLiteral("u/d"));
    QCOMPARE(r.removed, 2);
    QVERIFY(channel_key(r.entries[0].name).size() < MAX_NAME_CHARS);
}

QTEST_GUILESS_MAIN(TestDedup)
#include "test_dedup.moc"
