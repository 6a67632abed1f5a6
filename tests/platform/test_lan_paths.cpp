/*
 * Checks how UNC paths such as \\nas\movies are turned into local folders through the shares
 * mounted on this machine. The set-up builds a fake gvfs folder and a literal mount table, has
 * both parsed and joins the results in _mounts. The table-driven test then resolves each path
 * against that list, so it relies on the set-up having run. The last test goes through
 * local_folder_of instead, which is given no list.
 */
#include "platform/lan_paths.h"

#include <QtTest>

using namespace qorvel::platform;
using namespace qorvel::platform::detail;
using namespace Qt::StringLiterals;

class TestLanPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resolve_data();
    void resolve();
    void other_paths_are_kept();

private:
    QTemporaryDir _gvfs;
    QList<ShareMount> _mounts;
};

void TestLanPaths::initTestCase() {
    QVERIFY(_gvfs.isValid());
    QDir dir(_gvfs.path());
    QVERIFY(dir.mkdir(u"smb-share:server=nas,share=movies,user=bob"_s));
    QVERIFY(dir.mkdir(u"smb-share:domain=WG,server=files.local,share=my%20docs"_s));
    // Neither this folder nor the next may become a mount: the first is not an SMB share, the
    // second names a server but no share. That leaves 2 of the 4.
    QVERIFY(dir.mkdir(u"sftp:host=nas"_s));
    QVERIFY(dir.mkdir(u"smb-share:server=broken"_s));
    const QList<ShareMount> gvfs = gvfs_mounts(_gvfs.path());
    QCOMPARE(gvfs.size(), 2);

    // Only the first cifs line and the smb3 line count. The last line names the same share but has
    // the type none, and a blank in a mount point is written as \040.
    const QByteArray table = "proc /proc proc rw 0 0\n"
                             "//srv/data /mnt/data cifs rw,vers=3.0 0 0\n"
                             "//srv/data/sub /mnt/sub\\040dir smb3 rw 0 0\n"
                             "srv:/export /mnt/nfs nfs rw 0 0\n"
                             "//srv/data /mnt/bind none rw 0 0\n";
    const QList<ShareMount> cifs = cifs_mounts(table);
    QCOMPARE(cifs.size(), 2);
    QCOMPARE(cifs[1].mount_point, u"/mnt/sub dir"_s);
    QCOMPARE(cifs[1].subfolder, u"sub"_s);
    _mounts = gvfs + cifs;
}

void TestLanPaths::resolve_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>(
        "local"); // below the fake gvfs folder when it starts with "smb-share"
    QTest::newRow("gvfs share root") << R"(\\nas\movies)"
                                     << "smb-share:server=nas,share=movies,user=bob";
    QTest::newRow("gvfs, other case, deeper")
        << R"(\\NAS\Movies\2024\a b)"
        << "smb-share:server=nas,share=movies,user=bob/2024/a b";
    QTest::newRow("gvfs escaped share name")
        << R"(\\files.local\my docs\x)"
        << "smb-share:domain=WG,server=files.local,share=my%20docs/x";
    QTest::newRow("cifs root") << R"(\\srv\data\x\y)"
                               << "/mnt/data/x/y";
    // Both cifs mounts cover this path; the one with the subfolder sub is deeper, so only y is
    // left to append.
    QTest::newRow("deepest mount wins") << R"(\\srv\DATA\Sub\y)"
                                        << "/mnt/sub dir/y";
    QTest::newRow("mixed separators") << R"(\\srv\data/x/)"
                                      << "/mnt/data/x";
    QTest::newRow("share not mounted") << R"(\\srv\other)"
                                       << "";
    QTest::newRow("host alone") << R"(\\nas)"
                                << "";
    QTest::newRow("three backslashes") << R"(\\\nas\movies)"
                                       << "";
}

void TestLanPaths::resolve() {
    QFETCH(QString, path);
    QFETCH(QString, local);
    // The rows give gvfs targets relative to the temporary folder, whose name differs from run to
    // run.
    if (local.startsWith(u"smb-share"))
        local = _gvfs.path() + u'/' + local;
    QCOMPARE(resolve_share_path(path, _mounts), local);
}

void TestLanPaths::other_paths_are_kept() {
    QCOMPARE(local_folder_of(u"/mnt/nas/movies"_s), u"/mnt/nas/movies"_s);
    QCOMPARE(local_folder_of(u"C:\\Media"_s), u"C:\\Media"_s);
    QCOMPARE(local_folder_of(u"\\\\no-such-host-here\\share"_s), QString());
}

QTEST_GUILESS_MAIN(TestLanPaths)
#include "test_lan_paths.moc"
