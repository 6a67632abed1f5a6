/*
 * Checks how the deployment settings are read from a JSON file, and what is left in place when the
 * file or a value in it cannot be used. Most tests write a small file into a temporary directory,
 * pass its path to read_deployment and compare the whole result with a default-built Deployment or
 * with literal values. The last two work on process-wide state, the QORVEL_DEPLOYMENT variable and
 * the object returned by deployment(), so they save the variable first and put it back afterwards.
 */
#include "core/deployment.h"
#include "support/test_env.h"

#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

// QtTest runs a slot whose name ends in _data first and then calls the slot without that suffix
// once for each row. The two names have to match, or the table is not found.
class TestDeployment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unreadable_file_gives_defaults_data();
    void unreadable_file_gives_defaults();
    void partial_file_keeps_other_defaults();
    void full_file();
    void values_of_the_wrong_kind_data();
    void values_of_the_wrong_kind();
    void block_rules_are_prepared();
    void file_location();
    void process_deployment_is_read_once();

private:
    // Returns the path of a new file holding exactly these bytes, so a test can pass in broken
    // JSON as easily as good JSON.
    QString write(const QByteArray& json);
    // Owns the written files; the directory goes away with the test object.
    QTemporaryDir _dir;
    int _count = 0;
};

QString TestDeployment::write(const QByteArray& json) {
    // The counter goes up before it is used, so the first file is deployment-1.json and no call
    // overwrites the file of an earlier one.
    const QString path = _dir.filePath(u"deployment-%1.json"_s.arg(++_count));
    QFile file(path);
    // A short write counts as a failure too, since a truncated file would turn a good case into a
    // "cut off" one. qFatal ends the run because the QVERIFY macros return without a value and so
    // do not fit a function that returns a path.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestDeployment::unreadable_file_gives_defaults_data() {
    QTest::addColumn<QByteArray>("json"); // a null array: no file at all
    QTest::newRow("missing") << QByteArray();
    // Empty but not null, so unlike the row above this one does create a file, of zero bytes.
    QTest::newRow("empty") << QByteArray("");
    // The maker_name before the cut is complete, yet it must not be taken over: a file that fails
    // to parse counts for nothing.
    QTest::newRow("cut off") << QByteArray(R"({"maker_name": "X", )");
    // Valid JSON with a usable object inside, but the top level has to be the object itself.
    QTest::newRow("not an object") << QByteArray(R"([{"maker_name": "X"}])");
    QTest::newRow("not JSON") << QByteArray("maker_name = X");
}

void TestDeployment::unreadable_file_gives_defaults() {
    QFETCH(QByteArray, json);
    const QString path = json.isNull() ? _dir.filePath(u"absent.json"_s) : write(json);
    const Deployment d = read_deployment(path);
    // Comparing with Deployment{} alone would still pass if a default changed, so the lines below
    // pin the default values as literals.
    QCOMPARE(d, Deployment{});
    QCOMPARE(d.update_base_url, QString());
    QCOMPARE(d.maker_name, u"Qorvel"_s);
    QCOMPARE(d.maker_site, u"http://www.qorvel.example"_s);
    QVERIFY(d.iptv_block_rules.isEmpty());
}

void TestDeployment::partial_file_keeps_other_defaults() {
    // The blanks around the name are trimmed: " Acme " is read as "Acme".
    const Deployment d = read_deployment(write(R"({"maker_name": " Acme "})"));
    QCOMPARE(d.maker_name, u"Acme"_s);
    QCOMPARE(d.maker_site, Deployment{}.maker_site);
    QCOMPARE(d.update_base_url, QString());
    QVERIFY(d.iptv_block_rules.isEmpty());
}

void TestDeployment::full_file() {
    const Deployment d = read_deployment(write(R"({
        "update_base_url": "https://updates.acme.example/player",
        "maker_name": "Acme",
        "maker_site": "HTTP://Www.Acme.Example/",
        "iptv_block_rules": [{"label": "A", "words": ["X"]}, {"label": "B", "words": ["Y", "Z"]}],
        "unknown_key": 1
    })"));
    QCOMPARE(d.update_base_url, u"https://updates.acme.example/player"_s);
    QCOMPARE(d.maker_name, u"Acme"_s);
    QCOMPARE(d.maker_site, u"http://Www.Acme.Example"_s);
    const QList<BlockRule> rules{{u"A"_s, {u"X"_s}}, {u"B"_s, {u"Y"_s, u"Z"_s}}};
    QCOMPARE(d.iptv_block_rules, rules);
}

void TestDeployment::values_of_the_wrong_kind_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("numbers") << QByteArray(
        R"({"update_base_url": 5, "maker_name": 7, "maker_site": 9, "iptv_block_rules": 3})");
    // A name of blanks only is empty once trimmed, and then the default stays.
    QTest::newRow("empty texts") << QByteArray(R"({"maker_name": " ", "maker_site": ""})");
    QTest::newRow("site with another scheme") << QByteArray(R"({"maker_site": "ftp://acme"})");
    // A site is a scheme and a host; a path, a query or a user name makes the value unusable as a
    // whole, and it is not cut down to the valid part.
    QTest::newRow("site with a path") << QByteArray(R"({"maker_site": "http://acme/about"})");
    QTest::newRow("site with a query") << QByteArray(R"({"maker_site": "http://acme?x"})");
    QTest::newRow("site with user") << QByteArray(R"({"maker_site": "http://me@acme"})");
    // In a raw string the \r\n stays as JSON escapes, so the parser turns it into a real line
    // break inside the value.
    QTest::newRow("site with a line break") << QByteArray(R"({"maker_site": "http://a\r\nX: y"})");
    QTest::newRow("site without host") << QByteArray(R"({"maker_site": "http://"})");
    QTest::newRow("rules as object") << QByteArray(R"({"iptv_block_rules": {"label": "A"}})");
}

void TestDeployment::values_of_the_wrong_kind() {
    QFETCH(QByteArray, json);
    // The file itself parses in these rows, so what is tested is the fallback of single values to
    // their defaults.
    QCOMPARE(read_deployment(write(json)), Deployment{});
}

void TestDeployment::block_rules_are_prepared() {
    // Faulty words are dropped one by one, here "", 5 and null, and the rest of the rule survives.
    // A rule goes as a whole when it lacks a label or a list with words. Neither stops the
    // reading, which is why the rule after the bad ones must still arrive.
    const Deployment d = read_deployment(write(R"({"iptv_block_rules": [
        {"label": "first", "words": ["abc", "", 5, null, "Stra\u00dfe"]},
        {"label": "", "words": ["X"]},
        {"label": "no words", "words": []},
        {"label": "words not a list", "words": "X"},
        {"words": ["X"]},
        "not a rule",
        {"label": "last", "words": ["tv"]}
    ]})"));
    // Words are stored in upper case by full case mapping, so the JSON escape for ß becomes two
    // letters and "Straße" is kept as "STRASSE". Labels keep their case.
    const QList<BlockRule> rules{{u"first"_s, {u"ABC"_s, u"STRASSE"_s}}, {u"last"_s, {u"TV"_s}}};
    QCOMPARE(d.iptv_block_rules, rules);
}

void TestDeployment::file_location() {
    const QByteArray saved = qgetenv("QORVEL_DEPLOYMENT");
    qputenv("QORVEL_DEPLOYMENT", "/somewhere/else.json");
    QCOMPARE(deployment_file(), u"/somewhere/else.json"_s);
    // A variable that is set but empty counts like one that is not set: both lead to the file
    // beside the program.
    qputenv("QORVEL_DEPLOYMENT", "");
    QCOMPARE(deployment_file(), QCoreApplication::applicationDirPath() + u"/deployment.json"_s);
    qunsetenv("QORVEL_DEPLOYMENT");
    QCOMPARE(deployment_file(), QCoreApplication::applicationDirPath() + u"/deployment.json"_s);
    // The next test expects the values of the file the test run names, so the variable must be
    // back before it starts.
    qputenv("QORVEL_DEPLOYMENT", saved);
}

void TestDeployment::process_deployment_is_read_once() {
    // The test run names tests/support/deployment-test.json.
    const Deployment& d = deployment();
    const QByteArray saved = qgetenv("QORVEL_DEPLOYMENT");
    // Changed only after deployment() has been called once; a second read would now give "Other".
    qputenv("QORVEL_DEPLOYMENT", QFile::encodeName(write(R"({"maker_name": "Other"})")));
    // Compares addresses, not values: both calls must return the same object.
    QCOMPARE(&deployment(), &d);
    QCOMPARE(deployment().maker_name, u"Qorvel"_s);
    qputenv("QORVEL_DEPLOYMENT", saved);
    QCOMPARE(d.maker_site, u"http://www.qorvel.example"_s);
    // The default rule list is empty, so this rule shows that the values came from the test file
    // and not from the defaults.
    const QList<BlockRule> rules{{u"测试屏蔽"_s, {u"BLOCKME"_s}}};
    QCOMPARE(d.iptv_block_rules, rules);
}

// No window system is needed, but the macro still creates the QCoreApplication that
// applicationDirPath() depends on.
QTEST_GUILESS_MAIN(TestDeployment)
#include "test_deployment.moc"
