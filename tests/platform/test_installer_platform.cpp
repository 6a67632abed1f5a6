/*
 * Checks the steps an installer file goes through: taking a suffix from its address, making a
 * private folder, verifying the file and starting it. The tests work on real files in temporary
 * folders that are removed when each test ends. A refusal shows as an empty path or as a result
 * whose ok is false, usually checked together with its reason text.
 */
#include "platform/installer_file.h"
#include "platform/installer_launcher.h"
#include "platform/installer_verifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <unistd.h>

using namespace qorvel::platform;
using namespace Qt::StringLiterals;

class TestInstallerPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void suffixes_data();
    void suffixes();
    void verifier_fails_closed();
    void update_folder();
    void update_folder_refusals();
    void launcher_passes_the_path_as_an_argument();
    void launcher_refuses_what_is_no_file();
};

// A suffix is a dot and one to sixteen ASCII letters or digits at the end of the file name.
// Anything else gives an empty text, never a shortened or cleaned suffix.
void TestInstallerPlatform::suffixes_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("AppImage") << "https://h/d/Player-2.0.AppImage"
                              << ".AppImage";
    QTest::newRow("digits") << "https://h/d/a.7z"
                            << ".7z";
    QTest::newRow("none") << "https://h/d/installer"
                          << "";
    QTest::newRow("dash") << "https://h/d/a.tar-gz"
                          << "";
    QTest::newRow("blank") << "https://h/d/a.r%20n"
                           << "";
    QTest::newRow("quote") << "https://h/d/a.r%22n"
                           << "";
    // Seventeen letters, one more than the longest suffix accepted in the next row.
    QTest::newRow("too long") << "https://h/d/a.abcdefghijklmnopq"
                              << "";
    QTest::newRow("sixteen") << "https://h/d/a.abcdefghijklmnop"
                             << ".abcdefghijklmnop";
    QTest::newRow("non-ASCII letters") << "https://h/d/a.ру"
                                       << "";
    QTest::newRow("trailing dot") << "https://h/d/a."
                                  << "";
    // The dot belongs to a folder; the file name behind the last slash is empty.
    QTest::newRow("folder address") << "https://h/d.x/"
                                    << "";
}

void TestInstallerPlatform::suffixes() {
    QFETCH(QString, url);
    QFETCH(QString, suffix);
    QCOMPARE(installer_suffix(url), suffix);
}

void TestInstallerPlatform::verifier_fails_closed() {
    QTemporaryDir dir;
    const QString path = dir.filePath("QORVEL-PLAYER_v2.0.run");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    const VerifyResult result = make_installer_verifier()->verify(path);
    QVERIFY(!result.ok);
    QVERIFY2(result.reason.contains(path), qPrintable(result.reason));
    // A refused file is left in place, so removing it is up to the caller.
    QVERIFY(QFile::exists(path));
}

void TestInstallerPlatform::update_folder() {
    QTemporaryDir parent;
    QString reason;
    const QString dir = private_subdir(parent.path(), u"QorvelPlayerUpdate"_s, &reason);
    QCOMPARE(dir, parent.filePath("QorvelPlayerUpdate"));
    QVERIFY(reason.isEmpty());
    // lstat does not follow links, so the mode checked is that of the entry itself: a real folder
    // open to its owner alone.
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // An existing folder of ours is fine.
    QCOMPARE(private_subdir(parent.path(), u"QorvelPlayerUpdate"_s), dir);
}

void TestInstallerPlatform::update_folder_refusals() {
    QTemporaryDir parent;
    QTemporaryDir elsewhere;
    QString reason;
    // The link leads to a valid folder and is refused all the same, since the files would end up
    // outside the parent.
    QVERIFY(QFile::link(elsewhere.path(), parent.filePath("link")));
    QCOMPARE(private_subdir(parent.path(), u"link"_s, &reason), QString());
    QVERIFY(!reason.isEmpty());

    QFile plain(parent.filePath("file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Cleared before each call, so that a reason left from the previous refusal cannot satisfy the
    // check.
    reason.clear();
    QCOMPARE(private_subdir(parent.path(), u"file"_s, &reason), QString());
    QVERIFY(!reason.isEmpty());

    reason.clear();
    QCOMPARE(private_subdir(QString(), u"x"_s, &reason), QString());
    QVERIFY(!reason.isEmpty());

    // Kept last because QSKIP leaves the function; the refusals above are tested for every user.
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    QVERIFY(QDir(parent.path()).mkdir("theirs"));
    QCOMPARE(::chown(QFile::encodeName(parent.filePath("theirs")).constData(), 65534, 65534), 0);
    reason.clear();
    QCOMPARE(private_subdir(parent.path(), u"theirs"_s, &reason), QString());
    QVERIFY(reason.contains(u"其他用户"_s));
}

// The path reaches the installer as one argument: shell syntax inside it stays text.
void TestInstallerPlatform::launcher_passes_the_path_as_an_argument() {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    // Started in the installer's folder: whatever the shell might run lands there.
    const QString path = dir.filePath(u"QORVEL v\"2\" $(touch a); touch b `touch c` '${d}'.run"_s);
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes the path it was started by, without a line break, so the marker's content
    // can be compared with the path directly.
    script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + QFile::encodeName(marker) + "'\n");
    script.close();

    // The script was never given an execute permission, so the launcher has to cope with a file
    // that is merely written.
    const LaunchResult result = make_installer_launcher()->launch(path);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QVERIFY(!QFile::exists(marker)); // not before the pause
    // The shell creates the marker empty before printf fills it, so existence alone would let the
    // read below come too early.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, 60000);
    QFile ran(marker);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    QCOMPARE(QFile::decodeName(ran.readAll()), path);
    // Just the script and the marker: had any part of the name been run as a command, touch would
    // have left a, b or c here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
}

void TestInstallerPlatform::launcher_refuses_what_is_no_file() {
    QTemporaryDir dir;
    const auto launcher = make_installer_launcher();
    QVERIFY(!launcher->launch(dir.path()).ok);
    QVERIFY(!launcher->launch(dir.filePath("missing")).ok);
    QVERIFY(!launcher->launch(u"relative.run"_s).ok);
}

QTEST_GUILESS_MAIN(TestInstallerPlatform)
#include "test_installer_platform.moc"
