/*
 * Pins down how file names are sorted into audio, video and subtitle kinds, how a name is split
 * into stem and extension, and what makes two media entries equal. The kind tests take a bare
 * extension, which is the form the splitting helper returns. The tests share no state and can run
 * in any order.
 */
#include "core/media_entry.h"

#include <QtTest>

using namespace qorvel;

class TestMediaEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extension_sets();
    void predicates_data();
    void predicates();
    void dot_rule_data();
    void dot_rule();
    void equality_and_hash();
};

void TestMediaEntry::extension_sets() {
    // The sizes are fixed so that an extension added or lost by accident shows up; a deliberate
    // change has to update the number here.
    QCOMPARE(audio_exts().size(), 15);
    QCOMPARE(video_exts().size(), 21);
    QCOMPARE(subtitle_exts().size(), 5);
    // The two loops cover the three possible pairs of sets: audio against video and subtitles
    // here, then video against subtitles. An extension in two sets would have no single kind.
    for (const QString& e : audio_exts())
        QVERIFY2(!video_exts().contains(e) && !subtitle_exts().contains(e), qPrintable(e));
    for (const QString& e : video_exts())
        QVERIFY2(!subtitle_exts().contains(e), qPrintable(e));
}

void TestMediaEntry::predicates_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("subtitle");
    QTest::newRow("mp3") << "mp3" << true << false << false;
    // The predicates ignore case, so callers need not lower the extension first.
    QTest::newRow("MP3") << "MP3" << true << false << false;
    QTest::newRow("Mp3") << "Mp3" << true << false << false;
    // The predicates do not strip a dot. An extension passed as ".mp3" matches nothing.
    QTest::newRow(".mp3 keeps its dot") << ".mp3" << false << false << false;
    QTest::newRow("empty") << "" << false << false << false;
    QTest::newRow("ogg") << "ogg" << true << false << false;
    QTest::newRow("oga") << "oga" << true << false << false;
    QTest::newRow("ogv") << "ogv" << false << true << false;
    QTest::newRow("ts") << "ts" << false << true << false;
    QTest::newRow("M2TS") << "M2TS" << false << true << false;
    QTest::newRow("ac3") << "ac3" << true << false << false;
    QTest::newRow("midi") << "midi" << true << false << false;
    // A subtitle is not media: for this row is_media_ext must be false while is_subtitle_ext is
    // true.
    QTest::newRow("sub") << "sub" << false << false << true;
    QTest::newRow("srt") << "srt" << false << false << true;
    QTest::newRow("txt") << "txt" << false << false << false;
}

void TestMediaEntry::predicates() {
    QFETCH(QString, ext);
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(bool, subtitle);
    QCOMPARE(is_audio_ext(ext), audio);
    QCOMPARE(is_video_ext(ext), video);
    QCOMPARE(is_media_ext(ext), audio || video);
    QCOMPARE(is_subtitle_ext(ext), subtitle);
}

void TestMediaEntry::dot_rule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("stem");
    // The extension is lowered, but the stem keeps its case because it is still part of the name.
    QTest::newRow("upper ext") << "Movie.MKV"
                               << "mkv"
                               << "Movie";
    QTest::newRow("two dots") << "show.s01e01.mp4"
                              << "mp4"
                              << "show.s01e01";
    // Only the last dot splits, so the language tag stays in the stem: "Movie.en" and not "Movie".
    QTest::newRow("language tag") << "Movie.en.srt"
                                  << "srt"
                                  << "Movie.en";
    // A dot in first place starts a hidden name and does not begin an extension, so the whole name
    // is the stem.
    QTest::newRow("dot first") << ".mp4"
                               << ""
                               << ".mp4";
    QTest::newRow("hidden with ext") << ".hidden.avi"
                                     << "avi"
                                     << ".hidden";
    // The extension is empty, yet the dot is still removed from the stem. An empty extension
    // therefore does not mean that stem and name are the same.
    QTest::newRow("trailing dot") << "clip."
                                  << ""
                                  << "clip";
    QTest::newRow("no dot") << "README"
                            << ""
                            << "README";
}

void TestMediaEntry::dot_rule() {
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, stem);
    QCOMPARE(detail::ext_of(name), ext);
    QCOMPARE(detail::stem_of(name), stem);
}

void TestMediaEntry::equality_and_hash() {
    const MediaEntry a{.path = "http://h/1", .name = "CCTV1", .is_video = true};
    MediaEntry b = a;
    b.alt_paths = {"http://h/2"};
    QCOMPARE(a, b); // spare streams take no part
    // Equal entries must have equal hashes or QHash and QSet would miss them, so the spare streams
    // have to stay out of the hash as well.
    QCOMPARE(qHash(a), qHash(b));
    QVERIFY(a.alt_paths.isEmpty());

    const MediaEntry renamed{.path = "http://h/1", .name = "CCTV-1", .is_video = true};
    QVERIFY(a != renamed);
    // The name counts for equality but does not change the hash. That is allowed: entries with the
    // same path share a hash and are then told apart by ==.
    QCOMPARE(qHash(a), qHash(renamed));

    MediaEntry with_sub = a;
    // The optional now holds a value, a null string, which differs from holding none.
    with_sub.subtitle_path = QString();
    QVERIFY(a != with_sub); // none and "" are different values
    MediaEntry folder = a;
    folder.is_dir = true;
    QVERIFY(a != folder);
    QVERIFY(!a.subtitle_path.has_value());
}

QTEST_GUILESS_MAIN(TestMediaEntry)
#include "test_media_entry.moc"
