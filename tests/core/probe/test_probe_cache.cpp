/*
 * Checks a cache that holds the probed channel list of one source at a time, keyed by the trimmed
 * source text. The tests save lists made by channels(), load them back and compare entries and
 * stats. The cache is reached through free functions, so its slot outlives each test; init()
 * empties it before every test function and data row, which keeps the tests independent of their
 * order.
 */
#include "core/probe/probe_cache.h"

#include <QtTest>

using namespace qorvel;

namespace {

// Entries differ only by index, so channels(2) gives CH0 and CH1, and a second call with the same
// n builds an equal list to compare against. Zero gives an empty list.
QList<MediaEntry> channels(int n) {
    QList<MediaEntry> list;
    for (int i = 0; i < n; ++i)
        list.append(MediaEntry{.path = QStringLiteral("http://127.0.0.1/%1").arg(i),
                               .name = QStringLiteral("CH%1").arg(i),
                               .is_video = true});
    return list;
}

const QString SOURCE = QStringLiteral("http://127.0.0.1:8/list.m3u");

} // namespace

class TestProbeCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clear_probe_cache(); }
    void source_matching_data();
    void source_matching();
    void blank_lookup_finds_nothing();
    void refused_saves_keep_the_slot_data();
    void refused_saves_keep_the_slot();
    void default_stats();
    void lists_are_copied_both_ways();
    void one_slot_only();
    void clear();
};

void TestProbeCache::source_matching_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("looked_up");
    QTest::addColumn<bool>("found");
    QTest::newRow("same") << SOURCE << SOURCE << true;
    QTest::newRow("blanks on save") << "  " + SOURCE + "\t\n" << SOURCE << true;
    // U+3000 is the full-width space; it counts as whitespace here just as the ASCII blanks do.
    QTest::newRow("blanks on load") << SOURCE << QString(QChar(0x3000)) + SOURCE + " " << true;
    QTest::newRow("letter case differs") << SOURCE << SOURCE.toUpper() << false;
    QTest::newRow("no normalisation") << SOURCE << SOURCE + "/" << false;
    QTest::newRow("local path") << "/srv/tv.m3u"
                                << " /srv/tv.m3u" << true;
}

void TestProbeCache::source_matching() {
    QFETCH(QString, saved);
    QFETCH(QString, looked_up);
    QFETCH(bool, found);
    // The save has to succeed in every row, so a miss below can only come from the lookup key.
    QVERIFY(save_probe_cache(saved, channels(2)));
    QCOMPARE(load_probe_cache(looked_up).has_value(), found);
}

void TestProbeCache::blank_lookup_finds_nothing() {
    // The slot is filled first; with an empty cache these lookups would miss for the wrong reason.
    QVERIFY(save_probe_cache(SOURCE, channels(1)));
    QVERIFY(!load_probe_cache(QString()));
    QVERIFY(!load_probe_cache(QStringLiteral("")));
    QVERIFY(!load_probe_cache(QStringLiteral(" \t ")));
}

void TestProbeCache::refused_saves_keep_the_slot_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("count");
    QTest::newRow("empty list") << SOURCE << 0;
    QTest::newRow("empty source") << QString() << 3;
    QTest::newRow("blank source") << QStringLiteral("  \n") << 3;
}

void TestProbeCache::refused_saves_keep_the_slot() {
    QFETCH(QString, source);
    QFETCH(int, count);
    const IptvLoadStats stats{.blocked = 1, .dead = 2};
    QVERIFY(save_probe_cache(SOURCE, channels(4), stats));
    // This save passes no stats and a different list, so a slot overwritten by it would show in
    // both comparisons below.
    QVERIFY(!save_probe_cache(source, channels(count)));
    const auto cached = load_probe_cache(SOURCE);
    QVERIFY(cached);
    QCOMPARE(cached->entries, channels(4));
    QCOMPARE(cached->stats, stats);
}

void TestProbeCache::default_stats() {
    QVERIFY(save_probe_cache(SOURCE, channels(1)));
    const auto cached = load_probe_cache(SOURCE);
    QVERIFY(cached);
    QCOMPARE(cached->stats, IptvLoadStats{});
    QVERIFY(cached->stats.probed);
    QCOMPARE(cached->stats.removed(), 0);

    const IptvLoadStats stats{.blocked = 3, .dead = 4, .slow = 5, .skipped = 6, .merged = 7};
    QVERIFY(save_probe_cache(SOURCE, channels(1), stats));
    QCOMPARE(load_probe_cache(SOURCE)->stats, stats);
    // 3 blocked + 4 dead + 5 slow = 12; the 6 skipped and 7 merged channels do not count as
    // removed.
    QCOMPARE(stats.removed(), 12);
}

void TestProbeCache::lists_are_copied_both_ways() {
    QList<MediaEntry> given = channels(3);
    QVERIFY(save_probe_cache(SOURCE, given));
    // Changing the caller's list after the save must leave the stored one alone; the clear()
    // further down makes the same check for a loaded copy.
    given.removeFirst();
    given.append(MediaEntry{.path = QStringLiteral("x")});

    auto first = load_probe_cache(SOURCE);
    QVERIFY(first);
    QCOMPARE(first->entries, channels(3));
    first->entries.clear();
    first->stats.dead = 99;

    auto second = load_probe_cache(SOURCE);
    QVERIFY(second);
    QCOMPARE(second->entries, channels(3));
    second->entries[0].name = QStringLiteral("renamed in the playlist");
    QCOMPARE(load_probe_cache(SOURCE)->entries, channels(3));
    QCOMPARE(load_probe_cache(SOURCE)->stats.dead, 0);
}

void TestProbeCache::one_slot_only() {
    QVERIFY(save_probe_cache(SOURCE, channels(2)));
    QVERIFY(save_probe_cache(QStringLiteral("/srv/other.txt"), channels(1)));
    // The second save took the slot, so the first source is gone.
    QVERIFY(!load_probe_cache(SOURCE));
    QCOMPARE(load_probe_cache(QStringLiteral("/srv/other.txt"))->entries.size(), 1);
}

void TestProbeCache::clear() {
    clear_probe_cache();
    QVERIFY(save_probe_cache(SOURCE, channels(2)));
    clear_probe_cache();
    QVERIFY(!load_probe_cache(SOURCE));
    // Clearing an already empty slot is allowed and changes nothing.
    clear_probe_cache();
    QVERIFY(!load_probe_cache(SOURCE));
}

QTEST_GUILESS_MAIN(TestProbeCache)
#include "test_probe_cache.moc"
