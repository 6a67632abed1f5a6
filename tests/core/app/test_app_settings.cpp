#include "core/app/app_settings.h"
#include "platform/file_names.h"

#include <QtTest>

#include <sys/stat.h>

#include <limits>
#include <unistd.h>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

constexpr char PRINT_ARG[] = "--print-settings";
constexpr char SAVE_ARG[] = "--save-and-print-settings";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// What a process that has never touched the store reads: the loaded settings and the kind of
// value the store hands back for each probe key.
QJsonObject read_settings() {
    const ProbeOptions o = load_probe_options();
    QJsonObject types;
    const std::unique_ptr<QSettings> store = app_settings();
    for (const QString& key : store->allKeys())
        types[key] = QString::fromLatin1(store->value(key).metaType().name());
    return {{"net_dir", load_net_dir()},
            {"iptv", load_iptv()},
            {"workers", o.workers},
            {"timeout", o.timeout},
            {"slow", o.slow_kbps},
            {"merge", o.merge_duplicates},
            {"types", types}};
}

// The user and group "nobody" of Debian.
constexpr uid_t NOBODY_UID = 65534;

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Removes whatever is at `path` (a file, a link without its target, a FIFO, a folder).
void remove_entry(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(native.constData());
}

// The text a link holds.
QString link_text(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

int file_mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void defaults();
    void stored_probe_values_data();
    void stored_probe_values();
    void stored_probe_values_fresh_process_data() { stored_probe_values_data(); }
    void stored_probe_values_fresh_process();
    void texts();
    void texts_fresh_process();
    void saved_probe_options_data();
    void saved_probe_options();
    void file_is_user_only();
    void failed_write_is_logged();
    void linked_settings_file_data();
    void linked_settings_file();
    void refused_settings_file_data();
    void refused_settings_file();
    void paths_keep_their_bytes();

private:
    static QJsonObject fresh_process();
    static double field_of(const ProbeOptions& o, const QString& name);
};

void TestAppSettings::init() {
    // A settings file left as a link, FIFO or folder by a failed test goes first.
    struct stat st {};
    const QString path = detail::settings_file_path();
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        remove_entry(path);
    const std::unique_ptr<QSettings> store = app_settings();
    store->clear();
    store->sync();
}

QJsonObject TestAppSettings::fresh_process() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PRINT_ARG)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        qWarning() << "child failed:" << child.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

double TestAppSettings::field_of(const ProbeOptions& o, const QString& name) {
    if (name == u"workers")
        return o.workers;
    if (name == u"timeout")
        return o.timeout;
    if (name == u"slow")
        return o.slow_kbps;
    return o.merge_duplicates ? 1 : 0;
}

void TestAppSettings::defaults() {
    QCOMPARE(load_net_dir(), QString());
    QCOMPARE(load_iptv(), QString());
    QCOMPARE(load_probe_options(), (ProbeOptions{32, 3.0, 400.0, true}));
    QCOMPARE(load_probe_options(), ProbeOptions{});
}

void TestAppSettings::stored_probe_values_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("expected");
    const auto row = [](const char* name, QLatin1StringView key, const QVariant& stored,
                        const char* field, double expected) {
        QTest::newRow(name) << QString(key) << stored << QString::fromLatin1(field) << expected;
    };
    row("workers 10.5 to even", KEY_PROBE_WORKERS, 10.5, "workers", 10);
    row("workers 11.5 to even", KEY_PROBE_WORKERS, 11.5, "workers", 12);
    row("workers above range", KEY_PROBE_WORKERS, 200, "workers", 128);
    row("workers below range", KEY_PROBE_WORKERS, 2, "workers", 4);
    row("workers zero", KEY_PROBE_WORKERS, 0, "workers", 32);
    row("workers negative", KEY_PROBE_WORKERS, -5, "workers", 32);
    row("workers no number", KEY_PROBE_WORKERS, u"many"_s, "workers", 32);
    row("workers empty text", KEY_PROBE_WORKERS, u""_s, "workers", 32);
    row("workers text with blanks", KEY_PROBE_WORKERS, u" 12 \u3000"_s, "workers", 12);
    row("workers fullwidth digits", KEY_PROBE_WORKERS, u"\uff11\uff12"_s, "workers", 12);
    row("workers NaN", KEY_PROBE_WORKERS, NaN, "workers", 32);
    row("workers +inf", KEY_PROBE_WORKERS, INF, "workers", 128);
    row("workers -inf", KEY_PROBE_WORKERS, -INF, "workers", 32);
    row("workers text nan", KEY_PROBE_WORKERS, u"nan"_s, "workers", 32);
    row("workers text 1e400", KEY_PROBE_WORKERS, u"1e400"_s, "workers", 128);
    row("timeout below range", KEY_PROBE_TIMEOUT, 0.5, "timeout", 1.0);
    row("timeout above range", KEY_PROBE_TIMEOUT, 45, "timeout", 30.0);
    row("timeout zero", KEY_PROBE_TIMEOUT, 0, "timeout", 3.0);
    row("timeout text", KEY_PROBE_TIMEOUT, u"7.5"_s, "timeout", 7.5);
    row("timeout text exponent", KEY_PROBE_TIMEOUT, u"+1e1"_s, "timeout", 10.0);
    row("timeout text comma", KEY_PROBE_TIMEOUT, u"7,5"_s, "timeout", 3.0);
    row("timeout text INF", KEY_PROBE_TIMEOUT, u"INF"_s, "timeout", 30.0);
    row("timeout text -inf", KEY_PROBE_TIMEOUT, u"-inf"_s, "timeout", 3.0);
    row("timeout NaN", KEY_PROBE_TIMEOUT, NaN, "timeout", 3.0);
    row("slow legacy 300", KEY_PROBE_SLOW, 300, "slow", 400);
    row("slow legacy 100", KEY_PROBE_SLOW, 100.0, "slow", 400);
    row("slow legacy 250 as text", KEY_PROBE_SLOW, u" 250 "_s, "slow", 400);
    row("slow legacy 3e2 as text", KEY_PROBE_SLOW, u"3e2"_s, "slow", 400);
    row("slow 310", KEY_PROBE_SLOW, 310, "slow", 310);
    row("slow below range", KEY_PROBE_SLOW, 10, "slow", 20);
    row("slow above range", KEY_PROBE_SLOW, 9000, "slow", 5000);
    row("slow +inf", KEY_PROBE_SLOW, INF, "slow", 5000);
    row("slow NaN", KEY_PROBE_SLOW, NaN, "slow", 400);
    row("merge yes", KEY_PROBE_MERGE, u"  yEs \t"_s, "merge", 1);
    row("merge OFF", KEY_PROBE_MERGE, u"OFF"_s, "merge", 0);
    row("merge zero", KEY_PROBE_MERGE, 0, "merge", 0);
    row("merge 2.5", KEY_PROBE_MERGE, 2.5, "merge", 1);
    row("merge false", KEY_PROBE_MERGE, false, "merge", 0);
    row("merge text 0", KEY_PROBE_MERGE, u"0"_s, "merge", 0);
    row("merge unknown text", KEY_PROBE_MERGE, u"maybe"_s, "merge", 1);
}

void TestAppSettings::stored_probe_values() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, field);
    QFETCH(double, expected);
    app_settings()->setValue(key, stored);
    QCOMPARE(field_of(load_probe_options(), field), expected);
}

void TestAppSettings::stored_probe_values_fresh_process() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, field);
    QFETCH(double, expected);
    {
        const std::unique_ptr<QSettings> store = app_settings();
        store->setValue(key, stored);
        store->sync();
    }
    const QJsonObject read = fresh_process();
    QCOMPARE(read["types"].toObject()[key].toString(), u"QString"_s);
    QCOMPARE(read[field].toVariant().toDouble(), expected);
}

void TestAppSettings::texts() {
    save_net_dir(u"  \\\\nas\\share  "_s);
    QCOMPARE(app_settings()->value(KEY_NET_DIR).toString(), u"  \\\\nas\\share  "_s);
    QCOMPARE(load_net_dir(), u"\\\\nas\\share"_s);
    save_net_dir(u" \u3000 "_s); // blanks are stored as typed and read as nothing
    QVERIFY(app_settings()->contains(KEY_NET_DIR));
    QCOMPARE(load_net_dir(), QString());
    clear_net_dir();
    QVERIFY(!app_settings()->contains(KEY_NET_DIR));

    save_iptv(u"http://h/list.m3u"_s);
    QCOMPARE(load_iptv(), u"http://h/list.m3u"_s);
    save_iptv(QString());
    QVERIFY(!app_settings()->contains(KEY_IPTV));
    QCOMPARE(load_iptv(), QString());
    save_iptv(u"/x.m3u"_s);
    clear_iptv();
    QVERIFY(!app_settings()->contains(KEY_IPTV));

    // Zero and false count as nothing; other values as their text.
    app_settings()->setValue(KEY_IPTV, 0);
    QCOMPARE(load_iptv(), QString());
    app_settings()->setValue(KEY_IPTV, false);
    QCOMPARE(load_iptv(), QString());
    app_settings()->setValue(KEY_IPTV, 12);
    QCOMPARE(load_iptv(), u"12"_s);
}

void TestAppSettings::texts_fresh_process() {
    const QString address = u"\\\\nas\\\u7535\u5f71, 2024; \"a\"=b #1 "_s;
    const QString source = u"http://u:p@h/list.m3u?x=1,2&y=%20"_s;
    save_net_dir(address);
    save_iptv(source);
    save_probe_options({64, 4.5, 800, false});
    const QJsonObject read = fresh_process();
    QCOMPARE(read["net_dir"].toString(), u"\\\\nas\\\u7535\u5f71, 2024; \"a\"=b #1"_s);
    QCOMPARE(read["iptv"].toString(), source);
    QCOMPARE(read["workers"].toInt(), 64);
    QCOMPARE(read["timeout"].toDouble(), 4.5);
    QCOMPARE(read["slow"].toDouble(), 800.0);
    QCOMPARE(read["merge"].toBool(), false);
    QCOMPARE(read["types"].toObject()[KEY_PROBE_MERGE].toString(), u"QString"_s);
}

void TestAppSettings::saved_probe_options_data() {
    QTest::addColumn<ProbeOptions>("saved");
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<ProbeOptions>("loaded");
    QTest::newRow("zero workers, short timeout, high threshold")
        << ProbeOptions{0, 0.2, 8000, true} << QVariantList{32, 1.0, 5000.0, true}
        << ProbeOptions{32, 1.0, 5000, true};
    QTest::newRow("below ranges") << ProbeOptions{3, 0.5, 10, false}
                                  << QVariantList{4, 1.0, 20.0, false}
                                  << ProbeOptions{4, 1.0, 20, false};
    QTest::newRow("negative, NaN, +inf")
        << ProbeOptions{-5, NaN, INF, true} << QVariantList{32, 3.0, 5000.0, true}
        << ProbeOptions{32, 3.0, 5000, true};
    QTest::newRow("legacy threshold written, read as unset")
        << ProbeOptions{200, 7.5, 300, true} << QVariantList{128, 7.5, 300.0, true}
        << ProbeOptions{128, 7.5, 400, true};
    QTest::newRow("legacy 250 and 100")
        << ProbeOptions{8, 2, 250, true} << QVariantList{8, 2.0, 250.0, true}
        << ProbeOptions{8, 2, 400, true};
}

void TestAppSettings::saved_probe_options() {
    QFETCH(ProbeOptions, saved);
    QFETCH(QVariantList, stored);
    QFETCH(ProbeOptions, loaded);
    save_probe_options(saved);
    const std::unique_ptr<QSettings> store = app_settings();
    QCOMPARE(store->value(KEY_PROBE_WORKERS), stored[0]);
    QCOMPARE(store->value(KEY_PROBE_TIMEOUT), stored[1]);
    QCOMPARE(store->value(KEY_PROBE_SLOW), stored[2]);
    QCOMPARE(store->value(KEY_PROBE_MERGE), stored[3]);
    QCOMPARE(load_probe_options(), loaded);
}

void TestAppSettings::file_is_user_only() {
    const QString path = app_settings()->fileName();
    QVERIFY(path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QFile::remove(path);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    save_net_dir(u"http://user:secret@nas/"_s);
    QCOMPARE(file_mode(path), 0600);
    QCOMPARE(file_mode(QFileInfo(path).absolutePath()), 0700);
    save_probe_options({});
    QCOMPARE(file_mode(path), 0600);

    // A file left open to others by an earlier version is narrowed on the next use.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther));
    QCOMPARE(file_mode(path), 0644);
    QCOMPARE(load_net_dir(), u"http://user:secret@nas/"_s);
    QCOMPARE(file_mode(path), 0600);
}

void TestAppSettings::failed_write_is_logged() {
    const QString path = app_settings()->fileName();
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder); // a file where the settings folder belongs: nothing can be written
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"could not be made private"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings could not be written"_s));
    save_iptv(u"http://h/list.m3u"_s);
    QVERIFY(QFile::remove(folder));
}

void TestAppSettings::linked_settings_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("absolute link") << u"absolute"_s;
    QTest::newRow("relative link") << u"relative"_s;
    QTest::newRow("chain of links") << u"chain"_s;
}

void TestAppSettings::linked_settings_file() {
    // A settings file kept as a link into another folder (a dotfile repository) is read through
    // the link, and a save replaces the final target, which stays user-only, while every link
    // stays the link it was. Each start reads and saves in a process of its own.
    QFETCH(QString, kind);
    const QString path = detail::settings_file_path();
    QCOMPARE(app_settings()->fileName(), path);
    QFile::remove(path);
    QTemporaryDir dotfiles;
    QVERIFY(dotfiles.isValid());
    const QString target = dotfiles.filePath(u"target.conf"_s);
    write_file(target, "[net_folder]\naddress=http://target/\n");
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));

    // Each link and the text it holds.
    QList<std::pair<QString, QString>> links;
    const QString link_dir = QFileInfo(path).absolutePath();
    if (kind == u"absolute") {
        links = {{path, target}};
    } else if (kind == u"relative") {
        links = {{path, QDir(link_dir).relativeFilePath(target)}};
    } else {
        const QString middle = dotfiles.filePath(u"middle.conf"_s);
        links = {{path, QDir(link_dir).relativeFilePath(middle)}, {middle, target}};
    }
    for (const auto& [link, text] : links)
        QVERIFY(::symlink(QFile::encodeName(text).constData(),
                          QFile::encodeName(link).constData()) == 0);
    QVERIFY2(detail::settings_file_refusal(path).isEmpty(),
             qPrintable(detail::settings_file_refusal(path)));
    const QStringList dotfiles_before =
        QDir(dotfiles.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    for (const char* mode : {PRINT_ARG, SAVE_ARG}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QJsonObject read = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        const bool saved = qstrcmp(mode, SAVE_ARG) == 0;
        QCOMPARE(read["net_dir"].toString(), saved ? u"http://saved/"_s : u"http://target/"_s);
        QCOMPARE(read["workers"].toInt(), saved ? 64 : 32);
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }

    for (const auto& [link, text] : links) {
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(link).constData(), &st) == 0);
        QVERIFY2(S_ISLNK(st.st_mode), qPrintable(link));
        QCOMPARE(link_text(link), text);
    }
    // The target holds what was saved, readable by this user only, and nothing was left beside
    // it.
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    const QByteArray written = t.readAll();
    QVERIFY2(written.contains("address=http://saved/"), written.constData());
    QVERIFY2(written.contains("probe_workers=64"), written.constData());
    QCOMPARE(file_mode(target), 0600);
    QCOMPARE(QDir(dotfiles.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             dotfiles_before);
    QCOMPARE(load_net_dir(), u"http://saved/"_s);
    remove_entry(path);
}

void TestAppSettings::refused_settings_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("dangling link") << u"dangling"_s;
    QTest::newRow("loop of links") << u"loop"_s;
    QTest::newRow("link to a FIFO") << u"link to fifo"_s;
    QTest::newRow("link to a folder") << u"link to folder"_s;
    QTest::newRow("link to a device") << u"link to device"_s;
    QTest::newRow("link to another user's file") << u"link to foreign"_s;
}

void TestAppSettings::refused_settings_file() {
    // Each start reads and saves in a process of its own: the file is neither read nor written
    // through, the run starts from the defaults and keeps what it saves in memory, the refusal
    // is logged once, a FIFO does not hold the start, and nothing is made where a dangling link
    // points.
    QFETCH(QString, kind);
    const QString path = detail::settings_file_path();
    QCOMPARE(app_settings()->fileName(), path);
    QFile::remove(path);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(u"target"_s);
    const QByteArray target_text = "[net_folder]\naddress=http://target/\n";
    const QByteArray native = QFile::encodeName(path);
    const auto link_to = [&native](const QString& to) {
        return ::symlink(QFile::encodeName(to).constData(), native.constData()) == 0;
    };
    if (kind == u"fifo") {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"dangling") {
        QVERIFY(link_to(target));
    } else if (kind == u"loop") {
        const QString other = elsewhere.filePath(u"other"_s);
        QVERIFY(::symlink(native.constData(), QFile::encodeName(other).constData()) == 0);
        QVERIFY(link_to(other));
    } else if (kind == u"link to fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
        QVERIFY(link_to(target));
    } else if (kind == u"link to folder") {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(link_to(target));
    } else if (kind == u"link to device") {
        QVERIFY(link_to(u"/dev/null"_s));
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        write_file(target, target_text);
        QVERIFY(::chown(QFile::encodeName(target).constData(), NOBODY_UID, NOBODY_UID) == 0);
        QVERIFY(link_to(target));
    }
    QCOMPARE(detail::settings_file_refusal(path).isEmpty(), false);

    for (const char* mode : {PRINT_ARG, SAVE_ARG}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        QVERIFY2(child.waitForFinished(60000), "the start hung on the settings file");
        QCOMPARE(child.exitCode(), 0);
        const QJsonObject read = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        const bool saved = qstrcmp(mode, SAVE_ARG) == 0;
        QCOMPARE(read["net_dir"].toString(), saved ? u"http://saved/"_s : QString());
        QCOMPARE(read["workers"].toInt(), saved ? 64 : 32);
        QCOMPARE(child.readAllStandardError().count("neither read nor written"), qsizetype(1));
    }

    // Everything is as it was.
    struct stat st {};
    QVERIFY(::lstat(native.constData(), &st) == 0);
    if (kind == u"fifo")
        QVERIFY(S_ISFIFO(st.st_mode));
    else if (kind == u"folder")
        QVERIFY(S_ISDIR(st.st_mode));
    else
        QVERIFY(S_ISLNK(st.st_mode));
    remove_entry(path);
    if (kind == u"dangling")
        QVERIFY(!QFileInfo::exists(target));
    if (kind == u"link to foreign") {
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), target_text);
    }
    QVERIFY(detail::settings_file_refusal(path).isEmpty());
}

void TestAppSettings::paths_keep_their_bytes() {
    // A folder in a legacy code page is stored as its bytes and read back as the same name, also
    // by a fresh process; a UTF-8 one stays text.
    const QString gbk = platform::name_from_bytes("/媒体/film\xb5\xe7\xd3\xb0");
    const QString plain = u"/媒体/电影"_s;
    {
        const std::unique_ptr<QSettings> store = app_settings();
        store_path(*store, KEY_LAST_DIR, gbk);
        store_path(*store, KEY_NET_DIR, plain);
    }
    const std::unique_ptr<QSettings> store = app_settings();
    QCOMPARE(store->value(KEY_NET_DIR).typeId(), int(QMetaType::QString));
    QCOMPARE(stored_path(*store, KEY_LAST_DIR), gbk);
    QCOMPARE(stored_path(*store, KEY_NET_DIR), plain);
    save_iptv(gbk + u".m3u"_s);
    QCOMPARE(load_iptv(), gbk + u".m3u"_s);
    QCOMPARE(fresh_process()["iptv"].toString(), gbk + u".m3u"_s);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], SAVE_ARG) == 0) {
        save_net_dir(u"http://saved/"_s);
        save_probe_options({64, 3.0, 400, true});
    }
    if (argc == 2 && (qstrcmp(argv[1], PRINT_ARG) == 0 || qstrcmp(argv[1], SAVE_ARG) == 0)) {
        QTextStream(stdout) << QJsonDocument(read_settings()).toJson(QJsonDocument::Compact);
        return 0;
    }
    TestAppSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_settings.moc"
