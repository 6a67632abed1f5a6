/*
 * Tests two ways of turning a folder into media entries: list_directory shows one level, folders
 * included, while scan_directory walks down the tree and returns files only. Both attach subtitles
 * by file name, and detail::list_files is called directly to check the raw walk and its cap. The
 * tests build their own trees in temporary folders, so order and counts can be compared exactly.
 * Names that are not UTF-8 are written and read back as bytes, because the name shown can differ
 * from the one that opens the file.
 */
#include "core/sources/local_folders.h"
#include "platform/file_names.h"
#include "support/byte_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace qorvel;

namespace {

// Creates the parent folders too, so one call builds a deep path. QVERIFY2 returns from this
// helper alone: a failure is recorded, but the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

QStringList names(const QList<MediaEntry>& list) {
    QStringList out;
    for (const MediaEntry& e : list)
        out << e.name;
    return out;
}

// The pointer leads into the list given, so that list must outlive it and stay unchanged. The
// first match wins, which suits lists where the name occurs once; null means no match.
const MediaEntry* find(const QList<MediaEntry>& list, const QString& name) {
    for (const MediaEntry& e : list)
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace

class TestLocalFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void join_path_data();
    void join_path();
    void list_directory_main_path();
    void list_directory_names_and_links();
    void list_directory_subtitle_pairing();
    void scan_directory_depth_and_pairing();
    void scan_directory_walks_each_folder_once();
    void scan_directory_stops_at_the_name_cap();
    void unreadable_or_missing_roots();
    void names_that_are_not_utf8_data();
    void names_that_are_not_utf8();
    void names_that_show_alike();
};

void TestLocalFolders::join_path_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    QTest::newRow("plain") << "/a/b"
                           << "c.mp3"
                           << "/a/b/c.mp3";
    QTest::newRow("trailing slash") << "/a/b/"
                                    << "c"
                                    << "/a/b/c";
    // The root already ends in a slash; another would give "//c".
    QTest::newRow("root") << "/"
                          << "c"
                          << "/c";
    // No slash is added after an empty folder, as "/c" would turn a relative name into an absolute
    // path.
    QTest::newRow("empty folder") << ""
                                  << "c"
                                  << "c";
    QTest::newRow("backslash is a name character") << "/a\\b"
                                                   << "c"
                                                   << "/a\\b/c";
}

void TestLocalFolders::join_path() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(detail::join_path(folder, name), joined);
}

void TestLocalFolders::list_directory_main_path() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkdir("b");
    QDir(root).mkdir("A");
    QDir(root).mkdir("clip.mp4");
    // notes.txt must be left out, and Y.srt appears only as the subtitle of Y.mkv. The bare ".mp4"
    // is not listed, but ".hidden.mp4" is: a leading dot alone does not hide a file.
    for (const char* f : {"z.mp3", "Y.mkv", "notes.txt", "Y.srt", ".mp4", ".hidden.mp4"})
        touch(root + "/" + f);

    const QList<MediaEntry> got = list_directory(root);
    // Folders come before files, and case is ignored within each group: A before b, Y before z.
    QCOMPARE(names(got), (QStringList{"A", "b", "clip.mp4", ".hidden.mp4", "Y.mkv", "z.mp3"}));
    QVERIFY(got[0].is_dir && !got[0].is_video);
    QCOMPARE(got[0].path, root + "/A");
    QVERIFY(got[2].is_dir); // a folder with a media extension stays a folder
    const MediaEntry* y = find(got, "Y.mkv");
    QVERIFY(y->is_video && !y->is_dir);
    QCOMPARE(y->subtitle_path, std::optional<QString>(root + "/Y.srt"));
    const MediaEntry* z = find(got, "z.mp3");
    QVERIFY(!z->is_video);
    QCOMPARE(z->subtitle_path, std::nullopt);
    // A root given with a trailing slash is joined without doubling it.
    QCOMPARE(list_directory(root + "/")[0].path, root + "/A");
}

void TestLocalFolders::list_directory_names_and_links() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/a\\b.mp3"); // a backslash is part of the name on this platform
    touch(root + "/real.mp4");
    QDir(root).mkdir("target");
    QVERIFY(QFile::link(root + "/target", root + "/linked"));
    // The target does not exist, yet the link is still listed, as a file under its own name.
    QVERIFY(QFile::link(root + "/missing.mp4", root + "/broken.mp4"));
    QVERIFY(QFile::link(root + "/real.mp4", root + "/alias.mkv"));

    const QList<MediaEntry> got = list_directory(root);
    // linked stands among the folders because its target is one. The backslash (5C) sorts before l
    // (6C), which puts a\b.mp3 ahead of alias.mkv.
    QCOMPARE(names(got),
             (QStringList{"linked", "target", "a\\b.mp3", "alias.mkv", "broken.mp4", "real.mp4"}));
    QVERIFY(got[0].is_dir);
    QCOMPARE(got[2].path, root + "/a\\b.mp3");
}

void TestLocalFolders::list_directory_subtitle_pairing() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/Movie.mkv");
    // Differs from Movie.mkv in the case of its stem and has a capital extension; it pairs all the
    // same, and the path keeps the spelling on disk.
    touch(root + "/movie.SRT");
    touch(root + "/Other.mkv");
    // Only the last extension comes off, so the stem is "Other.en" and does not match "Other".
    touch(root + "/Other.en.srt");
    QDir(root).mkdir("Folder.srt");
    touch(root + "/Folder.mp4");

    const QList<MediaEntry> got = list_directory(root);
    QCOMPARE(find(got, "Movie.mkv")->subtitle_path, std::optional<QString>(root + "/movie.SRT"));
    QCOMPARE(find(got, "Other.mkv")->subtitle_path, std::nullopt);
    QCOMPARE(find(got, "Folder.mp4")->subtitle_path, std::nullopt); // folders never pair
}

void TestLocalFolders::scan_directory_depth_and_pairing() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // With the default depth, d is the fourth folder below the root and still read; e would be the
    // fifth, so deep5.mp4 must not show up.
    touch(root + "/a/b/c/d/deep4.mp4");
    touch(root + "/a/b/c/d/e/deep5.mp4");
    touch(root + "/top.MP3");
    touch(root + "/notes.txt");
    // A and a are separate folders here, which takes a case-sensitive file system.
    touch(root + "/A/01.mkv");
    touch(root + "/A/01.srt");
    touch(root + "/B/01.mkv");

    const QList<MediaEntry> got = scan_directory(root);
    // Entries are sorted by name across all folders, and equal names from different folders are
    // both kept.
    QCOMPARE(names(got), (QStringList{"01.mkv", "01.mkv", "deep4.mp4", "top.MP3"}));
    for (const MediaEntry& e : got)
        QVERIFY(!e.is_dir);
    // Pairing crosses folders: both 01.mkv get A/01.srt.
    QCOMPARE(got[0].subtitle_path, std::optional<QString>(root + "/A/01.srt"));
    QCOMPARE(got[1].subtitle_path, std::optional<QString>(root + "/A/01.srt"));
    QCOMPARE(got[2].path, root + "/a/b/c/d/deep4.mp4");
    QVERIFY(!got[3].is_video);

    // Depth 0 reads the root's own files, and a negative depth reads nothing.
    QCOMPARE(names(scan_directory(root, 0)), QStringList{"top.MP3"});
    QVERIFY(scan_directory(root, -1).isEmpty());
    QCOMPARE(detail::list_files(root, 0).size(), 2); // every file, of any extension
}

void TestLocalFolders::scan_directory_walks_each_folder_once() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/one.mp4");
    // Links back to the root itself.
    for (int i = 0; i < 20; ++i)
        QVERIFY(QFile::link(root, root + QStringLiteral("/self%1").arg(i)));
    // P and T each reach the other through a link three levels down, where only the other's own
    // files lie within the depth; met again directly, its deeper folders are walked too, in
    // whichever order the system lists P and T.
    touch(root + "/P/p.mp4");
    touch(root + "/P/g/y.mp4");
    touch(root + "/T/t.mp4");
    touch(root + "/T/f/x.mp4");
    QVERIFY(QDir().mkpath(root + "/P/q/r") && QDir().mkpath(root + "/T/u/v"));
    // P, q and r are levels 1 to 3 and L is level 4, the default limit. t.mp4 is within reach this
    // way, but T/f would be level 5, so x.mp4 is found only if T is walked further when met at
    // level 1.
    QVERIFY(QFile::link(root + "/T", root + "/P/q/r/L"));
    QVERIFY(QFile::link(root + "/P", root + "/T/u/v/L"));

    const QList<MediaEntry> got = scan_directory(root);
    QCOMPARE(names(got), (QStringList{"one.mp4", "p.mp4", "t.mp4", "x.mp4", "y.mp4"}));
    // The path must be the direct one, not one through a link such as /self0/one.mp4.
    QCOMPARE(got[0].path, root + "/one.mp4");
    // The raw walk already gives five files, so repeats are avoided there and not removed later by
    // the scan.
    QCOMPARE(detail::list_files(root, 4).size(), 5);
}

void TestLocalFolders::scan_directory_stops_at_the_name_cap() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 3; ++f)
            touch(root + QStringLiteral("/d%1/f%1-%2.mp3").arg(d).arg(f));
    // Every name read counts, folders too (the root's ten come first): the walk keeps what it
    // found, in walk order, up to the cap.
    const QStringList all = detail::list_files(root, 4);
    // The system may list the folders in any order, so capped walks are compared with the start of
    // this full one instead of with fixed names.
    QCOMPARE(all.size(), 30);
    // The ten folder names use 10 of the cap and leave 12, three files from each of the first four
    // folders. One more lets in a single file of the fifth, so the cap can fall inside a folder.
    QCOMPARE(detail::list_files(root, 4, 10 + 4 * 3), all.mid(0, 12));
    QCOMPARE(detail::list_files(root, 4, 10 + 4 * 3 + 1), all.mid(0, 13));
    QCOMPARE(scan_directory(root, 4, 10 + 4 * 3).size(), 12);
    // 40 is just enough for ten folders and thirty files; 10 is used up by the folders before any
    // file is read.
    QCOMPARE(scan_directory(root, 4, 40).size(), 30);
    QVERIFY(scan_directory(root, 4, 10).isEmpty());
}

void TestLocalFolders::unreadable_or_missing_roots() {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    touch(root + "/file.mp3");
    QVERIFY(list_directory(root + "/file.mp3").isEmpty());
    QVERIFY(scan_directory(root + "/file.mp3").isEmpty());
    QVERIFY(list_directory(root + "/missing").isEmpty());
    // QDir takes an empty path for the working folder, so this guards against listing wherever the
    // program was started.
    QVERIFY(list_directory("").isEmpty());
    QVERIFY(scan_directory("").isEmpty());

    QDir(root).mkdir("closed");
    touch(root + "/closed/x.mp3");
    touch(root + "/open/y.mp3");
    // An empty set clears all mode bits. It has to come after touch, which could no longer create
    // x.mp3 inside.
    QVERIFY(QFile::setPermissions(root + "/closed", QFileDevice::Permissions()));
    if (::geteuid() != 0) { // root reads every folder regardless of its mode
        QVERIFY(list_directory(root + "/closed").isEmpty());
        // The closed folder is skipped without ending the walk, so y.mp3 in its neighbour is still
        // found.
        QCOMPARE(names(scan_directory(root)), (QStringList{"file.mp3", "y.mp3"}));
    }
    // Access is given back so that the temporary folder can be deleted together with x.mp3.
    QVERIFY(QFile::setPermissions(root + "/closed", QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
}

void TestLocalFolders::names_that_are_not_utf8_data() {
    QTest::addColumn<QByteArray>("name");
    for (const test::ByteName& n : test::byte_names())
        QTest::newRow(n.label) << n.bytes;
}

void TestLocalFolders::names_that_are_not_utf8() {
    // A folder of that name holding a video of that name and its subtitle: browsed into, it
    // lists the video with its subtitle, and the tree scan finds both; every path names the
    // file that was listed.
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    // The path is put together as bytes, since going through QString could change the ones that
    // are not UTF-8 and name another file.
    const QByteArray folder = root + '/' + name;
    QVERIFY(test::make_folder(folder));
    // The content repeats the raw name, so reading through a returned path shows which file it
    // leads to, not merely that it opens one.
    QVERIFY(test::write_bytes(folder + '/' + name + ".mp4", "video " + name));
    QVERIFY(test::write_bytes(folder + '/' + name + ".srt", "subtitle " + name));

    const QList<MediaEntry> top = list_directory(dir.path());
    QCOMPARE(top.size(), 1);
    QVERIFY(top[0].is_dir);
    // The path has to turn back into the exact bytes on disk, while the name is for display and
    // may lose some.
    QCOMPARE(platform::name_to_bytes(top[0].path), folder);
    QCOMPARE(top[0].name, platform::display_name(platform::name_from_bytes(name)));

    // The returned path goes back in untouched, as when a user opens the folder.
    const QList<MediaEntry> inside = list_directory(top[0].path);
    QCOMPARE(inside.size(), 1);
    const MediaEntry& video = inside[0];
    QCOMPARE(test::read_bytes(platform::name_to_bytes(video.path)), "video " + name);
    QVERIFY(video.subtitle_path);
    QCOMPARE(test::read_bytes(platform::name_to_bytes(*video.subtitle_path)), "subtitle " + name);
    QCOMPARE(video.name, platform::display_name(platform::name_from_bytes(name + ".mp4")));
    QVERIFY(video.is_video);

    const QList<MediaEntry> scanned = scan_directory(dir.path());
    QCOMPARE(scanned.size(), 1);
    // Whole entries are compared, so the scan has to agree with browsing about the same file.
    QCOMPARE(scanned[0], video);
}

void TestLocalFolders::names_that_show_alike() {
    // bad\xff.mp4 and bad\xfe.mp4 both show as "bad\uFFFD.mp4", and are two files; only the
    // first has a subtitle.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(test::write_bytes(root + "/bad\xff.mp4", "ff"));
    QVERIFY(test::write_bytes(root + "/bad\xfe.mp4", "fe"));
    QVERIFY(test::write_bytes(root + "/bad\xff.srt", "ff subtitle"));
    for (const QList<MediaEntry>& list : {list_directory(dir.path()), scan_directory(dir.path())}) {
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].name, list[1].name);
        QCOMPARE(list[0].name, QString("bad") + QChar(0xFFFD) + ".mp4");
        // Equal names leave the order of the two entries open, so they are told apart by content
        // and sorted before the comparison.
        QByteArrayList contents;
        for (const MediaEntry& e : list) {
            const QByteArray bytes = test::read_bytes(platform::name_to_bytes(e.path));
            contents << bytes;
            if (bytes == "ff") {
                QVERIFY(e.subtitle_path);
                QCOMPARE(test::read_bytes(platform::name_to_bytes(*e.subtitle_path)),
                         QByteArray("ff subtitle"));
            } else {
                // Pairing by the shown name would give this file the other one's subtitle too; it
                // has to go by the real name.
                QVERIFY(!e.subtitle_path);
            }
        }
        std::sort(contents.begin(), contents.end());
        // Both files must be reached: two entries leading to the same one would give "fe" or "ff"
        // twice.
        QCOMPARE(contents, QByteArrayList({"fe", "ff"}));
    }
}

QTEST_GUILESS_MAIN(TestLocalFolders)
#include "test_local_folders.moc"
