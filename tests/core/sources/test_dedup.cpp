/*
 * Checks how channel names are reduced to keys and how streams with equal keys are folded into one
 * entry with spare addresses. Where a test has a function ending in _data, Qt Test calls that
 * first to fill a table, then runs the test once per row, and QFETCH reads the columns by name.
 * The name tests go from channel_title through channel_key to merge_key, and the merge tests rest
 * on those results. worked_list and WORKED_RATES belong together by position, so a change to one
 * also changes what the expected rows mean.
 */
#include "core/sources/dedup.h"
#include "core/sources/iptv_playlist.h"
#include "core/sources/merge_key.h"

#include <QtTest>

#include <limits>

using namespace qorvel;

namespace {

// Sets only the address, name and video flag. alt_paths stays empty and no merge key is given, so
// merging these entries can rest only on the name.
MediaEntry entry(const QString& name, const QString& path) {
    return MediaEntry{.path = path, .name = name, .is_video = true};
}

// The worked list: six streams, four of them one channel.
QList<MediaEntry> worked_list() {
    // Positions 0, 2, 3, 4 and 5 share the key CCTV1 and position 1 is a channel of its own, so a
    // full merge leaves two entries and removes four.
    return {entry("CCTV-1 高清", "u/hd"), entry("湖南卫视", "u/hn"), entry("央视 · CCTV1", "u/ys"),
            entry("cctv 1 HD", "u/lc"),   entry("CCTV1", "u/plain"), entry("CCTV-1", "u/dash")};
}
// Rates by position: u/hd 300, u/hn 0, u/ys 800, u/lc 0, u/plain 120, u/dash 50. A rate of 0 means
// not measured: it ranks last by default and first with prefer_unprobed.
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
    void long_keys_data();
    void long_keys();
    void long_names_merge_by_the_whole_name_data();
    void long_names_merge_by_the_whole_name();
};

// The title is what follows the first " · ", so a second separator stays in it, and a name without
// one is its own title.
void TestDedup::titles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("group and title") << "央视 · CCTV-1"
                                     << "CCTV-1";
    QTest::newRow("title with separator") << "A · B · C"
                                          << "B · C";
    QTest::newRow("no separator") << "  CCTV  "
                                  << "CCTV";
    // Blanks at the ends go first. That turns " · X" into "· X", which no longer holds the full
    // separator with a blank on both sides, so nothing is split off.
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

// A key is the title in upper case and half-width form, with quality tags taken off its end and
// separators dropped.
void TestDedup::keys_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("tag after blank") << "CCTV-1 高清"
                                     << "CCTV1";
    QTest::newRow("lower case HD") << "cctv 1 HD"
                                   << "CCTV1";
    QTest::newRow("full width") << "ＣＣＴＶ－１"
                                << "CCTV1";
    // 综合 is no quality tag, so it stays in the key and keeps this channel apart from a plain
    // CCTV-1.
    QTest::newRow("group dropped") << "央视 · CCTV-1 综合"
                                   << "CCTV1综合";
    QTest::newRow("chinese tag") << "卫视 · 湖南卫视 超清"
                                 << "湖南卫视";
    // Tags come off from the end one after another, together with the blanks and brackets between
    // them: first 1080p, then [HD].
    QTest::newRow("bracketed run") << "翡翠台 [HD] 1080p"
                                   << "翡翠台";
    QTest::newRow("slash run") << "CCTV13 FHD/UHD"
                               << "CCTV13";
    QTest::newRow("dotted run") << "Phoenix.HD.SD"
                                << "PHOENIX";
    // The text ends in a bracket and not in a tag, so no tag is removed, not even the HD before
    // it. Only the dash and the blank are dropped.
    QTest::newRow("closing bracket stops the run") << "CCTV-1 HD(1080P)"
                                                   << "CCTV1HD(1080P)";
    QTest::newRow("full-width brackets at end") << "湖南卫视【高清】"
                                                << "湖南卫视【高清】";
    QTest::newRow("plus survives") << "CCTV-5+ 1080P"
                                   << "CCTV5+";
    // A tag needs no separator before it, so CCTV4K gets the same key as CCTV. merge_edge_cases
    // relies on this.
    QTest::newRow("4K glued") << "CCTV4K"
                              << "CCTV";
    // A name made of nothing but tags has an empty key, which merging must not treat as a common
    // name.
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
    QCOMPARE(merge_key(name), key); // short keys are kept as they are
}

void TestDedup::long_keys_data() {
    // Two names whose kept keys must be equal exactly when their whole keys are; the names are
    // long enough to be folded in several chunks and kept as a hash.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString x = QString(5000, u'x');
    const QString acute = QStringLiteral("e\u0301"); // folds to one character with its letter
    const QString composed = QStringLiteral("\u00E9");
    // The letter stands at index `at` and its mark at the next one. With 4095 or 8191, a cut at a
    // multiple of 4096 falls between the two, and composing each side alone would give a different
    // key.
    for (const int at : {4094, 4095, 4096, 4097, 8191})
        QTest::addRow("mark at %d", at)
            << QString(at, u'a') + acute + x << QString(at, u'a') + composed + x << true;
    // 10,000 units against 5,000 for the same folded text, so equal cut positions fall at
    // different places in the two names.
    QTest::newRow("marks only") << acute.repeated(5000) << composed.repeated(5000) << true;
    QTest::newRow("full width") << QStringLiteral("\uFF21").repeated(9000) << QString(9000, u'A')
                                << true;
    QTest::newRow("tags taken off") << x + " HD" << x + "-1080p【超清】HD" << true;
    QTest::newRow("closing bracket stays") << x + "(HD)" << x << false;
    // The second name ends in more than 8,000 units of tags, so the end of the kept text is
    // settled long before the end of the input.
    QTest::newRow("tag run") << x + " HD"
                             << x + "_1080p/超清 " + QStringLiteral("HD").repeated(4000) << true;
    QTest::newRow("separators dropped") << x + "-y" << x + " . y" << true;
    QTest::newRow("differ at the end") << x + u'A' << x + u'B' << false;
    QTest::newRow("differ in case only") << x + u'a' << x + u'A' << true;
    // 10,000 units of tags must reduce to the same empty key as an empty name.
    QTest::newRow("only tags") << QStringLiteral("HD").repeated(5000) << QString() << true;
    // The keys differ in length alone; a key simply cut at 256 units would make them equal.
    QTest::newRow("one unit longer") << QString(256, u'x') << QString(257, u'x') << false;
}

void TestDedup::long_keys() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Comparing two bools checks both directions: equal keys where the row says so, and different
    // keys where it does not.
    QCOMPARE(channel_key(a) == channel_key(b), same); // the table itself is right
    QCOMPARE(merge_key(a) == merge_key(b), same);
    // Read in pieces, the key is the same.
    MergeKeyBuilder pieces;
    // The last piece is shorter, because sliced() must not reach past the end. For 11,096 units it
    // starts at 11,000 and holds 96.
    for (qsizetype at = 0; at < a.size(); at += 1000)
        pieces.add(QStringView(a).sliced(at, std::min<qsizetype>(1000, a.size() - at)));
    QCOMPARE(pieces.finish(), merge_key(a));
}

void TestDedup::merge_worked_example_data() {
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<bool>("prefer_unprobed");
    QTest::addColumn<int>("max_sources");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("head_alts"); // alt_paths of the merged CCTV1 entry
    QTest::addColumn<int>("removed");
    // The order by rate is u/ys 800, u/hd 300, u/plain 120, u/dash 50, and then u/lc, which falls
    // out as the fifth of four sources. The merged entry stands where its head stood, at position
    // 2, and so comes after 湖南卫视.
    QTest::newRow("defaults") << WORKED_RATES << false << 4
                              << QStringList{"湖南卫视", "央视 · CCTV1"}
                              << QStringList{"u/hd", "u/plain", "u/dash"} << 4;
    // The unmeasured u/lc becomes the head, followed by 800, 300 and 120; now u/dash with 50 is
    // the one left out.
    QTest::newRow("prefer unprobed")
        << WORKED_RATES << true << 4 << QStringList{"湖南卫视", "cctv 1 HD"}
        << QStringList{"u/ys", "u/hd", "u/plain"} << 4;
    // `removed` counts the streams that lost their own entry, kept as spares or not, so it stays 4
    // when the limit leaves no spares.
    QTest::newRow("one source") << WORKED_RATES << false << 1
                                << QStringList{"湖南卫视", "央视 · CCTV1"} << QStringList{} << 4;
    QTest::newRow("zero sources acts as one")
        << WORKED_RATES << false << 0 << QStringList{"湖南卫视", "央视 · CCTV1"} << QStringList{}
        << 4;
    // A rates list shorter than the entries is accepted. The outcome equals that without rates:
    // list order, with u/hd as head at position 0 and u/dash beyond the limit.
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
    // The fetched column `names` hides the helper function of the same name, so the call needs the
    // leading ::.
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
    // entry() leaves alt_paths empty, so the spare is set by hand. A merge that rebuilt alt_paths
    // for single entries too would lose it.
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
    // Without rates the first of a group is its head, so CCTV4K keeps its name and CCTV becomes
    // the spare: six entries, one removed.
    QCOMPARE(::names(r.entries), (QStringList{"HD", "HD", "CCTV-5+", "CCTV5", "CCTV4K"}));
    QCOMPARE(r.entries.last().alt_paths, QStringList{"u/6"});
    QCOMPARE(r.removed, 1);
}

// NaN compares false with every number, so as a rank it gives no usable order, and infinity would
// beat any real rate. Both, and the negative rate, must come after 10.0 and keep their list order
// among themselves.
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

void TestDedup::long_names_merge_by_the_whole_name_data() {
    // Entries show names cut to MAX_NAME_CHARS code points and groups cut to MAX_GROUP_CHARS,
    // but merge by the whole name: the same long name under two groups is one channel, names that
    // differ only beyond the cut are two. `merged` lists, per surviving entry, its path and spares.
    QTest::addColumn<QList<MediaEntry>>("input");
    QTest::addColumn<QStringList>("merged");
    const QString x = QString(300, u'x');
    const QString g = QString(100, u'g');
    // Both display names are cut to the same 127 x and an ellipsis, so merging by the shown name
    // would wrongly join them.
    QTest::newRow("differ beyond the name cut")
        << QList<MediaEntry>{make_entry("u/a", x + u'A'), make_entry("u/b", x + u'B')}
        << QStringList{"u/a", "u/b"};
    // The groups G1 and G2 do not enter the key, and in the third name the small a is raised and
    // HD taken off, so all three meet.
    QTest::newRow("equal whole names")
        << QList<MediaEntry>{make_entry("u/a", x + u'A', u"G1"), make_entry("u/b", x + u'A', u"G2"),
                             make_entry("u/c", x + "a HD")}
        << QStringList{"u/a u/b u/c"};
    QTest::newRow("differ before the cut")
        << QList<MediaEntry>{make_entry("u/a", x), make_entry("u/b", QString(100, u'x') + u'D' + x)}
        << QStringList{"u/a", "u/b"};
    // u/a and u/c share the long group, yet only the titles decide: CCTV-1 joins CCTV1 HD and
    // CCTV-2 stays apart.
    QTest::newRow("long group, short names")
        << QList<MediaEntry>{make_entry("u/a", u"CCTV-1", g), make_entry("u/b", u"CCTV1 HD"),
                             make_entry("u/c", u"CCTV-2", g)}
        << QStringList{"u/a u/b", "u/c"};
    // A title that starts with its group shows alone; its key is on the whole title.
    QTest::newRow("title starting with a long group")
        << QList<MediaEntry>{make_entry("u/a", g + " · " + x + u'A', g),
                             make_entry("u/b", x + u'A'), make_entry("u/c", x + u'B')}
        << QStringList{"u/a u/b", "u/c"};
    // channel_title takes what follows the first " · " of "group · title", inside a group too.
    QTest::newRow("separator inside a long group")
        << QList<MediaEntry>{make_entry("u/a", x, g + " · Y"),
                             make_entry("u/b", QStringLiteral("Z · Y · ") + x)}
        << QStringList{"u/a u/b"};
}

void TestDedup::long_names_merge_by_the_whole_name() {
    QFETCH(QList<MediaEntry>, input);
    QFETCH(QStringList, merged);
    QStringList got;
    // The loop is bound to a member of the returned temporary, which keeps the whole result alive
    // until the loop ends. One string per survivor checks grouping, head and spare order together.
    for (const MediaEntry& e : merge_by_name(input).entries)
        got << (QStringList{e.path} + e.alt_paths).join(u' ');
    QCOMPARE(got, merged);
}

// Supplies main() with a core application and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDedup)
#include "test_dedup.moc"
