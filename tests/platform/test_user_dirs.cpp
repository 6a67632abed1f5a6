// The user's private temporary folder, the one home of the single-instance socket, the
// diagnostic log and downloaded installers: the session's runtime folder when it is private,
// else a folder of our own under the system temporary folder, and nothing when another user
// could have planted either one.

#include "platform/user_dirs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <optional>
#include <unistd.h>

using namespace qorvel::platform;

namespace {

// Makes `path` as `kind` says: "dir700", "dir755", "dir777", "link" (to a private folder
// elsewhere), "file", "foreign" (a private folder of another user) or "none".
bool make(const QString& path, const QString& kind, const QString& elsewhere) {
    const QByteArray native = QFile::encodeName(path);
    // Nothing to make counts as success, so the caller can check each kind in the same way.
    if (kind == QLatin1String("none"))
        return true;
    if (kind == QLatin1String("link"))
        return QFile::link(elsewhere, path);
    if (kind == QLatin1String("file")) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    }
    // Starts private; a wider mode is set below, once the folder exists.
    if (::mkdir(native.constData(), 0700) != 0)
        return false;
    // The mode stays 0700, so the owner is the one thing wrong with this folder. The call needs
    // privilege, which is why the test skips these rows when it is not run as root.
    if (kind == QLatin1String("foreign"))
        return ::chown(native.constData(), 65534, 65534) == 0;
    // The mode is set by chmod because mkdir filters its mode through the umask: with a umask of
    // 022, asking for 0777 would give 0755. Kinds not named here, dir700 among them, get 0700.
    const mode_t mode = kind == QLatin1String("dir755")   ? 0755
                        : kind == QLatin1String("dir777") ? 0777
                                                          : 0700;
    return ::chmod(native.constData(), mode) == 0;
}

// The environment as the test found it (a variable that was not set is unset again).
void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// Tells a variable that is not set from one that is set but empty; restore needs the difference to
// unset the first and write back the second.
std::optional<QByteArray> saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace

// Each row changes the environment of the whole process, and one changes the working directory
// too. Qt Test calls init before and cleanup after every row, so no row sees what another left
// behind.
class TestUserDirs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void user_temp_dir_data();
    void user_temp_dir();

private:
    std::optional<QByteArray> _runtime;
    std::optional<QByteArray> _tmpdir;
    QString _cwd;
};

void TestUserDirs::init() {
    _runtime = saved("XDG_RUNTIME_DIR");
    _tmpdir = saved("TMPDIR");
    _cwd = QDir::currentPath();
}

// Runs after a failed or skipped row as well, so an early return from the test still puts
// everything back.
void TestUserDirs::cleanup() {
    restore("XDG_RUNTIME_DIR", _runtime);
    restore("TMPDIR", _tmpdir);
    // The row with the relative name leaves the process in a temporary folder that is removed by
    // now, so the absolute path saved before is needed to get back.
    QDir::setCurrent(_cwd);
}

void TestUserDirs::user_temp_dir_data() {
    QTest::addColumn<QString>("runtime");  // what XDG_RUNTIME_DIR names; "unset", "relative"
    QTest::addColumn<QString>("own");      // what is at <TMPDIR>/qorvel-<uid> beforehand
    QTest::addColumn<QString>("expected"); // "runtime", "own" or "none"
    // The link at our own path would be refused if it were used, so this row also shows that a
    // good runtime folder is preferred to it.
    QTest::newRow("private runtime folder") << "dir700"
                                            << "link"
                                            << "runtime";
    QTest::newRow("no runtime folder: ours is made") << "unset"
                                                     << "none"
                                                     << "own";
    QTest::newRow("no runtime folder: ours is kept") << "unset"
                                                     << "dir700"
                                                     << "own";
    QTest::newRow("runtime folder open to others") << "dir755"
                                                   << "none"
                                                   << "own";
    QTest::newRow("runtime folder is a link") << "link"
                                              << "none"
                                              << "own";
    QTest::newRow("runtime folder is a file") << "file"
                                              << "none"
                                              << "own";
    // The folder itself is private and the working directory makes the name lead to it, so the
    // relative name is the only ground for passing it over.
    QTest::newRow("runtime folder named relatively") << "relative"
                                                     << "none"
                                                     << "own";
    QTest::newRow("runtime folder of another user") << "foreign"
                                                    << "none"
                                                    << "own";
    QTest::newRow("ours is a link") << "unset"
                                    << "link"
                                    << "none";
    // Both candidates exist and both are too open, 0755 and 0777. The answer is empty: the folder
    // is not tightened and then used.
    QTest::newRow("ours is open to others") << "dir755"
                                            << "dir777"
                                            << "none";
    QTest::newRow("ours is a file") << "unset"
                                    << "file"
                                    << "none";
    QTest::newRow("ours belongs to another user") << "unset"
                                                  << "foreign"
                                                  << "none";
}

void TestUserDirs::user_temp_dir() {
    QFETCH(QString, runtime);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    if ((runtime == QLatin1String("foreign") || own == QLatin1String("foreign")) &&
        ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");

    QTemporaryDir tmp;
    const QString shared = tmp.filePath("shared");
    const QString elsewhere = tmp.filePath("elsewhere");
    QVERIFY(QDir().mkdir(shared) && QDir().mkdir(elsewhere));
    // The usual mode of a shared temporary folder: everybody may create entries, and the sticky
    // bit keeps users from removing those of others.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    // The fallback is named after the real user id, such as qorvel-1000 for user 1000.
    const QString own_dir = shared + QStringLiteral("/qorvel-%1").arg(::getuid());
    QVERIFY(make(own_dir, own, elsewhere));
    const QString runtime_dir = tmp.filePath("runtime");
    if (runtime == QLatin1String("unset")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("relative")) {
        QVERIFY(make(runtime_dir, "dir700", elsewhere));
        // Read from the working directory set next, this name leads to the private folder just
        // made.
        qputenv("XDG_RUNTIME_DIR", "runtime");
        QDir::setCurrent(tmp.path());
    } else {
        QVERIFY(make(runtime_dir, runtime, elsewhere));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir));
    }
    // Keeps the fallback inside this row's own folder, away from the real temporary folder of the
    // system.
    qputenv("TMPDIR", QFile::encodeName(shared));

    const QString got = qorvel::platform::user_temp_dir();
    if (expected == QLatin1String("runtime"))
        QCOMPARE(got, runtime_dir);
    else if (expected == QLatin1String("own"))
        QCOMPARE(got, own_dir);
    else
        QCOMPARE(got, QString());
    // Whichever folder was chosen has to be a real one, private and ours. lstat does not follow a
    // link, so a link to a private folder would fail the check for a folder.
    if (!got.isEmpty()) {
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(got).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask drops the file type from the mode: 040700 becomes 0700.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::getuid());
    }
    // Nothing of ours lands in a folder that another user could have planted.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{});
}

QTEST_GUILESS_MAIN(TestUserDirs)
#include "test_user_dirs.moc"
