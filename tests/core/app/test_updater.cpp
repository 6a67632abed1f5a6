/*
 * Drives the version comparison, the update check and the installer download through real local
 * servers, watching the service's signals with spies. One HTTPS server, started in initTestCase,
 * serves the check and most download tests; each test sets the routes it needs before it asks. The
 * deployment file is read once per process, so cases that need another address start this same
 * program again with a marker in its environment and run one test function there. In such a child
 * the shared server does not exist, and the test sets up its own deployment before it makes an
 * UpdateService, or takes the one it was given.
 */
#include "core/app/updater.h"
#include "core/app/version.h"
#include "support/http_test_server.h"
#include "support/https_test_server.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qorvel;
using qorvel::test::HttpsReply;
using qorvel::test::HttpsTestServer;

namespace {

// The target is compared whole, query included, so this suits download paths that carry no query.
// Tests poll it to learn that a request has really reached the server before they cancel it.
bool requested(const HttpsTestServer& server, const QByteArray& target) {
    for (const auto& r : server.requests()) {
        if (r.target == target)
            return true;
    }
    return false;
}

// True in a process started by run_child or check_unconfigured. Tests with two halves branch on
// it: the child does the work, the parent starts the child and judges its exit code.
bool in_child() {
    return qEnvironmentVariableIsSet("QORVEL_UPDATER_CHILD");
}

// Runs one test function (with its data row) in a fresh process, whose deployment is read
// anew: `deployment` names its file, `base` is handed to it in QORVEL_TEST_BASE.
void run_child(const QString& function, const QString& deployment, const QString& base = {}) {
    // The child inherits the whole environment, and the three variables below replace values the
    // parent may already hold, above all QORVEL_DEPLOYMENT, which initTestCase has set to the
    // parent's own file.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QORVEL_UPDATER_CHILD", "1");
    env.insert("QORVEL_DEPLOYMENT", deployment);
    env.insert("QORVEL_TEST_BASE", base);
    child.setProcessEnvironment(env);
    // Qt Test takes a function name, or "function:row", as an argument and runs just that. The
    // name goes over as one list entry without a shell, so blanks in a row's name do no harm.
    child.start(QCoreApplication::applicationFilePath(), {function});
    // Longer than the 60 s the longest wait inside a child may take, so a slow child reports its
    // own failure before the parent gives up on it. A failed QVERIFY here returns from run_child
    // only; the calling test is still marked as failed.
    QVERIFY(child.waitForFinished(120000));
    // Qt Test exits with the number of failed tests, so 0 means that none failed; otherwise the
    // child's log becomes the failure message.
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
}

// Writes a deployment file naming `base` as the service's address.
void write_deployment(const QString& path, const QString& base) {
    // The file is closed when this function returns, so its content is written out before the
    // caller names it in QORVEL_DEPLOYMENT.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"update_base_url", base}}).toJson());
}

// A valid answer that offers a newer version, padded with white space to `size` bytes.
QByteArray padded_offer(qsizetype size) {
    // There is no has_update here, so whether this counts as an update rests on comparing 99999.0
    // with the running version.
    QByteArray body = R"({"success":true,"data":{"current_version":"99999.0"}})";
    // White space after the closing brace keeps the JSON valid at any length. The answer itself
    // has 53 bytes: a size of 2000 adds 1947 blanks, and a size of 0 adds none, because qMax stops
    // the count from going negative.
    body += QByteArray(qMax<qsizetype>(0, size - body.size()), ' ');
    return body;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each test from the slot
// of the same name ending in _data. The shared server keeps its request log from test to test, so
// a test must not expect that log to start empty.
class TestUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void versions_data();
    void versions();
    void query_encoding();
    void from_api_data();
    void from_api();
    void check_request_on_the_wire();
    void check_answers_data();
    void check_answers();
    void check_network_errors();
    void check_unconfigured();
    void usable_base_addresses_data();
    void usable_base_addresses();
    void unusable_base_is_never_asked_data();
    void unusable_base_is_never_asked();
    void check_answer_size_is_capped_data();
    void check_answer_size_is_capped();
    void trickling_answer_is_cut_at_its_whole_bound();
    void long_answer_is_never_held_whole_data();
    void long_answer_is_never_held_whole();
    void download_success_and_progress();
    void download_failures_keep_destination();
    void download_refuses_non_https();
    void download_limits();
    void download_busy_and_from_handler();

private:
    // Each process gets a directory of its own, deleted with its content when the object goes. A
    // child can therefore write deployment.json here without touching the parent's.
    QTemporaryDir _dir;
    // Stays null in a child process, so the child half of a test must not use it.
    std::unique_ptr<HttpsTestServer> _server;
};

void TestUpdater::initTestCase() {
    // Returning here also leaves QORVEL_DEPLOYMENT as the parent set it, which check_unconfigured
    // depends on.
    if (in_child())
        return; // a child run with its own deployment
    // Comes before any request, since the client would otherwise reject the test server's
    // certificate.
    QVERIFY(qorvel::test::trust_test_ca());
    _server = std::make_unique<HttpsTestServer>();
    QVERIFY(_server->listening());
    // The service reads its base address from the deployment file named by QORVEL_DEPLOYMENT.
    QFile deployment(_dir.filePath("deployment.json"));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    deployment.write(
        QJsonDocument(QJsonObject{{"update_base_url", _server->base_url() + "/api"}}).toJson());
    // Closing flushes the content to disk before a service can read the file.
    deployment.close();
    // Has to be set before the first UpdateService of the process reads its deployment. The base
    // ends in /api and the service adds /auth.php, hence the route /api/auth.php in the tests
    // below.
    qputenv("QORVEL_DEPLOYMENT", QFile::encodeName(deployment.fileName()));
}

void TestUpdater::versions_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("newer");
    // Pieces are compared as numbers: 10 is above 9, although "10" sorts before "9" as text.
    QTest::newRow("1.10 > 1.9") << "1.9"
                                << "1.10" << true;
    QTest::newRow("1.9 < 1.10") << "1.10"
                                << "1.9" << false;
    // Missing pieces count as 0, so 1 and 1.0.0 are equal, and equal is not newer.
    QTest::newRow("1 = 1.0.0") << "1"
                               << "1.0.0" << false;
    QTest::newRow("1.0.0 = 1") << "1.0.0"
                               << "1" << false;
    QTest::newRow("1.02 = 1.2") << "1.2"
                                << "1.02" << false;
    // A piece that is not purely digits is left out. "3-beta" goes, 1.2 remains, and that equals
    // the running 1.2.
    QTest::newRow("beta piece dropped") << "1.2"
                                        << "1.2.3-beta" << false;
    // Dropping a piece shifts the later ones up: 1.x.5 becomes 1.5, which is above 1.4.
    QTest::newRow("x dropped, 5 moves up") << "1.4"
                                           << "1.x.5" << true;
    // "V2" is not a number and is dropped as well, so V2.0 reads as 0 and loses to 0.0.1. An offer
    // with a leading V is thus not taken for version 2.
    QTest::newRow("V2.0 reads 0") << "0.0.1"
                                  << "V2.0" << false;
    // An empty version behaves like 0: any piece above 0 beats it, and in the next row it ties
    // with 0.0.0.
    QTest::newRow("empty running") << ""
                                   << "0.0.1" << true;
    QTest::newRow("empty offer") << "0.0.0"
                                 << "" << false;
    // Both second pieces are too long for a signed 64-bit integer, so the comparison must not
    // depend on converting them to one.
    QTest::newRow("long numbers") << "1.99999999999999999999"
                                  << "1.100000000000000000000" << true;
    // Blanks around a piece are ignored rather than making it unreadable: 2 against 3.
    QTest::newRow("blanks around pieces") << "1. 2"
                                          << "1.3 " << true;
    QTest::newRow("1.2.9 vs 1.2.10") << "1.2.9"
                                     << "1.2.10" << true;
}

void TestUpdater::versions() {
    QFETCH(QString, current);
    QFETCH(QString, latest);
    QFETCH(bool, newer);
    QCOMPARE(is_newer(current, latest), newer);
}

void TestUpdater::query_encoding() {
    QCOMPARE(check_query("1.2.3"),
             QByteArray("action=check_update&app=QORVEL-PLAYER&version=1.2.3&os=linux"));
    // Form encoding of the version: a blank becomes +, β its two UTF-8 bytes, / and & are escaped
    // so that they cannot split the query, and ~ passes unchanged.
    QCOMPARE(check_query("1 β/&~"), QByteArray("action=check_update&app=QORVEL-PLAYER&version=1+"
                                               "%CE%B2%2F%26~&os=linux"));
}

void TestUpdater::from_api_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("has_update");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("force");
    QTest::newRow("all fields") << QByteArray(R"({"has_update":true,"current_version":"2.1",
        "update_url":"https://x/y.exe","changelog":"* a","force_update":1})")
                                << true << "2.1" << true;
    // A version given as a JSON number is turned into text. has_update stays false, because
    // from_api only reads the fields and compares nothing; the comparison shows up in
    // check_answers.
    QTest::newRow("integer 2") << QByteArray(R"({"current_version":2})") << false << "2" << false;
    // A JSON number has no trailing zero to keep, so 1.10 arrives as 1.1. Only a version sent as a
    // string keeps the difference.
    QTest::newRow("1.10 as number")
        << QByteArray(R"({"current_version":1.10})") << false << "1.1" << false;
    // Flags follow loose truth rules: a non-empty string is true whatever it says, while 0.0, an
    // empty array, null and a missing key are false.
    QTest::newRow("string false is true")
        << QByteArray(R"({"has_update":"false"})") << true << "" << false;
    QTest::newRow("zero and empty are false")
        << QByteArray(R"({"has_update":0.0,"current_version":"","force_update":[]})") << false << ""
        << false;
    QTest::newRow("null version") << QByteArray(R"({"current_version":null})") << false << ""
                                  << false;
}

void TestUpdater::from_api() {
    QFETCH(QByteArray, data);
    QFETCH(bool, has_update);
    QFETCH(QString, version);
    QFETCH(bool, force);
    // fromJson gives an empty object for malformed text, so a typing error in a row's JSON would
    // test the defaults instead of the intended fields.
    const UpdateInfo info = UpdateInfo::from_api(QJsonDocument::fromJson(data).object());
    QCOMPARE(info.has_update, has_update);
    QCOMPARE(info.current_version, version);
    QCOMPARE(info.force_update, force);
}

void TestUpdater::check_request_on_the_wire() {
    _server->route("/api/auth.php", HttpsReply{.body = R"({"success":true,"data":{}})"});
    UpdateService service;
    QSignalSpy ok(&service, &UpdateService::checked);
    // Earlier tests have left requests in the shared log; the one sent by this check lands at this
    // index.
    const qsizetype before = _server->requests().size();
    service.check();
    QTRY_COMPARE(ok.size(), 1);
    const auto& req = _server->requests().at(before);
    QCOMPARE(req.method, QByteArray("GET"));
    // The version is appended without encoding, so this comparison holds as long as app_version()
    // has only characters that check_query leaves alone.
    QCOMPARE(req.target,
             QByteArray("/api/auth.php?action=check_update&app=QORVEL-PLAYER&version=") +
                 app_version().toUtf8() + "&os=linux");
    // The check must go out without credentials. Header names are case-insensitive in HTTP, so the
    // search is too.
    for (const auto& [name, value] : req.headers)
        QVERIFY2(name.compare("Authorization", Qt::CaseInsensitive) != 0, value.constData());
}

void TestUpdater::check_answers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("checked");
    // A prefix ending in the full-width colon stands for a message with a variable detail after
    // it; any other text must match the reason exactly.
    QTest::addColumn<QString>("failure_prefix");
    QTest::addColumn<bool>("has_update");
    QTest::newRow("no data: defaults") << QByteArray(R"({"success":true})") << true << "" << false;
    // The versions are compared only when the answer has no has_update key. A key that is present,
    // even as null or false, settles the matter, as the next two rows show.
    QTest::newRow("compare when has_update absent")
        << QByteArray(R"({"success":true,"data":{"current_version":"99999.0"}})") << true << ""
        << true;
    QTest::newRow("has_update null: no comparison")
        << QByteArray(R"({"success":true,"data":{"has_update":null,"current_version":"99999"}})")
        << true << "" << false;
    QTest::newRow("has_update false stays")
        << QByteArray(R"({"success":true,"data":{"has_update":false,"current_version":"99999"}})")
        << true << "" << false;
    // A false value for data is accepted like a missing one, whereas a non-empty string, in the
    // last row, is a parse failure.
    QTest::newRow("data false = empty")
        << QByteArray(R"({"success":1,"data":false})") << true << "" << false;
    // The string "false" is a true value under the same loose rules as in from_api, so this answer
    // counts as a success.
    QTest::newRow("success as string false")
        << QByteArray(R"({"success":"false"})") << true << "" << false;
    QTest::newRow("failure with message")
        << QByteArray(R"({"success":false,"message":"停服维护"})") << false << "停服维护" << false;
    // An empty message is replaced by a fixed text, so the user does not get a blank reason.
    QTest::newRow("failure without message")
        << QByteArray(R"({"success":0,"message":""})") << false << "更新检查失败" << false;
    QTest::newRow("empty body") << QByteArray() << false << "解析更新信息失败：" << false;
    // A byte order mark and, in the next row, a byte that is not valid UTF-8 make the answer
    // unreadable, although the rest of it is sound JSON.
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"success\":true}") << false
                         << "解析更新信息失败：" << false;
    QTest::newRow("bad utf-8") << QByteArray("{\"success\":true,\"x\":\"\xFF\"}") << false
                               << "解析更新信息失败：" << false;
    QTest::newRow("array") << QByteArray("[1]") << false << "解析更新信息失败：" << false;
    QTest::newRow("data string") << QByteArray(R"({"success":true,"data":"x"})") << false
                                 << "解析更新信息失败：" << false;
}

void TestUpdater::check_answers() {
    QFETCH(QByteArray, body);
    QFETCH(bool, checked);
    QFETCH(QString, failure_prefix);
    QFETCH(bool, has_update);
    _server->route("/api/auth.php", HttpsReply{.body = body});
    UpdateService service;
    QSignalSpy ok(&service, &UpdateService::checked);
    QSignalSpy failed(&service, &UpdateService::check_failed);
    service.check();
    // Waits for whichever signal comes first, so a wrong outcome fails at the next line at once
    // instead of running into the time-out.
    QTRY_COMPARE(ok.size() + failed.size(), 1);
    QCOMPARE(ok.size(), checked ? 1 : 0);
    if (checked) {
        QCOMPARE(ok.at(0).at(0).value<UpdateInfo>().has_update, has_update);
    } else {
        const QString reason = failed.at(0).at(0).toString();
        QVERIFY2(reason.startsWith(failure_prefix), qPrintable(reason));
        if (!failure_prefix.endsWith(u'：'))
            QCOMPARE(reason, failure_prefix);
        else
            QVERIFY(reason.size() > failure_prefix.size());
    }
}

void TestUpdater::check_network_errors() {
    // The status decides before the body is looked at: "boom" is no JSON either, yet the reason
    // must be the network one and not the parsing one.
    _server->route("/api/auth.php", HttpsReply{.status = 500, .body = "boom"});
    UpdateService service;
    QSignalSpy failed(&service, &UpdateService::check_failed);
    service.check();
    QTRY_COMPARE(failed.size(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.startsWith("网络请求失败（") && reason.endsWith(u'）'), qPrintable(reason));
}

void TestUpdater::check_unconfigured() {
    // The deployment is read once per process: ask a fresh process with no address configured.
    if (qEnvironmentVariableIsSet("QORVEL_UPDATER_CHILD")) {
        UpdateService service;
        QSignalSpy failed(&service, &UpdateService::check_failed);
        service.check();
        // No event loop runs between check() and this line, so the signal must be emitted inside
        // the call. The spy is attached beforehand for the same reason.
        QCOMPARE(failed.size(), 1); // before check() returned
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("更新服务器地址未配置"));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QORVEL_UPDATER_CHILD", "1");
    // This file is never created, which leaves the child without an address.
    env.insert("QORVEL_DEPLOYMENT", _dir.filePath("missing.json"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"check_unconfigured"});
    QVERIFY(child.waitForFinished(30000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
}

void TestUpdater::usable_base_addresses_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("usable");
    QTest::newRow("http") << "http://updates.example/api" << true;
    QTest::newRow("https with a port") << "https://updates.example:8443" << true;
    // A usable address comes back exactly as configured, so the scheme is matched without regard
    // to case but not rewritten.
    QTest::newRow("upper-case scheme") << "HTTPS://updates.example" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("file") << "file:///var/lib/updates" << false;
    QTest::newRow("ftp") << "ftp://updates.example" << false;
    QTest::newRow("no scheme") << "updates.example/api" << false;
    QTest::newRow("blank inside") << "http://updates.example/a b" << false;
    // Blanks at the ends are not trimmed away; they make the address unusable just like blanks
    // inside it.
    QTest::newRow("blank around") << " http://updates.example" << false;
    QTest::newRow("ideographic space") << QStringLiteral("http://updates.example/\u3000") << false;
    QTest::newRow("tab") << "http://updates.example/\t" << false;
    QTest::newRow("line break") << "http://updates.example/\r\nX: 1" << false;
    // Neither this address nor the one-slash form below has a host: in the latter, updates.example
    // is part of the path.
    QTest::newRow("no host") << "http:///api" << false;
    QTest::newRow("one slash") << "http:/updates.example/api" << false;
}

void TestUpdater::usable_base_addresses() {
    QFETCH(QString, configured);
    QFETCH(bool, usable);
    // An unusable address gives an empty string, the same value as no address at all, so callers
    // have one case to handle.
    QCOMPARE(usable_base_url(configured), usable ? configured : QString());
}

void TestUpdater::unusable_base_is_never_asked_data() {
    QTest::addColumn<QString>("base"); // %1: a folder holding auth.php, %2: a server's port
    QTest::newRow("a local folder") << "file://%1";
    QTest::newRow("a blank in the path") << "http://127.0.0.1:%2/a b";
}

void TestUpdater::unusable_base_is_never_asked() {
    if (in_child()) {
        // A folder whose auth.php offers an update, and a server that would offer one too.
        QTemporaryDir folder;
        QFile answer(folder.filePath("auth.php"));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write(padded_offer(0));
        answer.close();
        qorvel::test::HttpTestServer server;
        server.set_route("/a%20b/auth.php", qorvel::test::HttpRoute::text(padded_offer(0)));
        server.set_route("/a b/auth.php", qorvel::test::HttpRoute::text(padded_offer(0)));
        const QString base =
            qEnvironmentVariable("QORVEL_TEST_BASE").arg(folder.path()).arg(server.port());
        write_deployment(_dir.filePath("deployment.json"), base);
        // Replaces the placeholder given by the parent, and must stay ahead of the UpdateService
        // below, as the deployment is read only once.
        qputenv("QORVEL_DEPLOYMENT", QFile::encodeName(_dir.filePath("deployment.json")));

        UpdateService service;
        // The service still reports the address as configured; it is check() that declines to use
        // it.
        QCOMPARE(service.api_base_url(), base);
        QSignalSpy ok(&service, &UpdateService::checked);
        QSignalSpy failed(&service, &UpdateService::check_failed);
        service.check();
        QCOMPARE(failed.size(), 1); // at once, like an empty address
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("更新服务器地址未配置"));
        // Leaves time for a late answer to arrive, so that the empty spy below means something.
        QTest::qWait(300);
        QCOMPARE(ok.size(), 0);
        QCOMPARE(server.request_count(), 0);
        return;
    }
    QFETCH(QString, base);
    run_child(QStringLiteral("unusable_base_is_never_asked:") + QTest::currentDataTag(),
              _dir.filePath("unused.json"), base);
}

void TestUpdater::check_answer_size_is_capped_data() {
    QTest::addColumn<bool>("announced");
    // A length in the header lets the client refuse early; without one it has to count the bytes
    // as they come. Both ways must end with the same reason.
    QTest::newRow("length announced") << true;
    QTest::newRow("length not announced") << false;
}

void TestUpdater::check_answer_size_is_capped() {
    // A valid answer padded far beyond the cap is not read to its end, let alone parsed.
    QFETCH(bool, announced);
    // Four times the cap, and still valid JSON, so size is the one ground for refusing it.
    _server->route("/api/auth.php", HttpsReply{.body = padded_offer(4 * MAX_ANSWER_BYTES),
                                               .announce_length = announced});
    UpdateService service;
    QSignalSpy ok(&service, &UpdateService::checked);
    QSignalSpy failed(&service, &UpdateService::check_failed);
    service.check();
    QTRY_COMPARE_WITH_TIMEOUT(ok.size() + failed.size(), 1, 30000);
    QCOMPARE(ok.size(), 0);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("网络请求失败（答复超过 1024 KiB，已中止）"));
}

void TestUpdater::trickling_answer_is_cut_at_its_whole_bound() {
    if (in_child()) {
        // Ten bytes every 100 ms keep each wait of 0.5 s short; the answer would take 20 s. A
        // 64 KiB cap allows (4 + 1) waits of 0.5 s in all.
        qorvel::test::HttpTestServer server;
        qorvel::test::HttpRoute route = qorvel::test::HttpRoute::text(padded_offer(2000));
        route.trickle_bytes = 10;
        route.trickle_interval_ms = 100;
        server.set_route("/api/auth.php", route);
        write_deployment(_dir.filePath("deployment.json"), server.url("/api"));
        qputenv("QORVEL_DEPLOYMENT", QFile::encodeName(_dir.filePath("deployment.json")));
        UpdateService service;
        // The first figure is the longest wait in milliseconds, the second the cap in bytes. The
        // 2000 bytes sent stay far below 64 KiB, so neither limit alone would stop this answer.
        service.set_check_limits(500, 64 * 1024);
        QSignalSpy ok(&service, &UpdateService::checked);
        QSignalSpy failed(&service, &UpdateService::check_failed);
        service.check();
        QTRY_COMPARE_WITH_TIMEOUT(ok.size() + failed.size(), 1, 60000);
        QCOMPARE(ok.size(), 0);
        // The whole bound is 5 × 0.5 s = 2.5 s, which the message gives in whole seconds as 2.
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("网络请求失败（传输超过 2 秒仍未完成，已中止）"));
        return;
    }
    run_child(QStringLiteral("trickling_answer_is_cut_at_its_whole_bound"),
              _dir.filePath("unused.json"));
}

void TestUpdater::long_answer_is_never_held_whole_data() {
    QTest::addColumn<int>("framing");
    QTest::newRow("chunked") << int(qorvel::test::HttpRoute::Framing::Chunked);
    QTest::newRow("ended by closing") << int(qorvel::test::HttpRoute::Framing::Close);
}

void TestUpdater::long_answer_is_never_held_whole() {
    // A fast answer far past the cap, with no length announced: the reply never holds more than
    // the cap and its read buffer unread, however much the server could send.
    if (in_child()) {
        // The child was started with the same row name, so it can fetch the row's data itself and
        // needs nothing passed through the environment.
        QFETCH(int, framing);
        qorvel::test::HttpTestServer server;
        qorvel::test::HttpRoute route = qorvel::test::HttpRoute::sized(256 * 1024 * 1024);
        route.framing = qorvel::test::HttpRoute::Framing(framing);
        server.set_route("/api/auth.php", route);
        write_deployment(_dir.filePath("deployment.json"), server.url("/api"));
        qputenv("QORVEL_DEPLOYMENT", QFile::encodeName(_dir.filePath("deployment.json")));
        UpdateService service;
        QSignalSpy failed(&service, &UpdateService::check_failed);
        service.check();
        // check() has already created the reply as a descendant of the service, and no event has
        // been handled yet, so it can be caught here before any data arrives.
        const QList<QNetworkReply*> replies = service.findChildren<QNetworkReply*>();
        QCOMPARE(replies.size(), 1);
        // The service may delete the reply once it has failed; the guarded pointer then turns null
        // and the sampling below stops touching it.
        QPointer<QNetworkReply> reply = replies.front();
        qint64 peak = 0;
        qint64 bound = 0;
        QTimer sample;
        // An interval of 0 fires on each pass of the event loop, so samples fall between the
        // arrivals of data.
        sample.setInterval(0);
        QObject::connect(&sample, &QTimer::timeout, [&] {
            if (!reply)
                return;
            peak = std::max(peak, reply->bytesAvailable());
            // Noted with each sample because the reply may be gone by the time the two are
            // compared. Qt treats a read buffer size of 0 as unlimited; the bound would then be
            // the cap alone.
            bound = MAX_ANSWER_BYTES + reply->readBufferSize();
        });
        sample.start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
        sample.stop();
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("网络请求失败（答复超过 1024 KiB，已中止）"));
        QVERIFY2(peak <= bound, qPrintable(QStringLiteral("%1 bytes held unread").arg(peak)));
        return;
    }
    run_child(QStringLiteral("long_answer_is_never_held_whole:") + QTest::currentDataTag(),
              _dir.filePath("unused.json"));
}

void TestUpdater::download_success_and_progress() {
    // 3 MiB and 17 bytes, 3145745 in all: large enough to arrive in several parts and not a round
    // size, so a lost tail would show.
    const QByteArray body(3 * 1024 * 1024 + 17, 'I');
    _server->route("/pkg/ok.bin", HttpsReply{.body = body});
    UpdateService service;
    QSignalSpy progress(&service, &UpdateService::download_progress);
    QSignalSpy finished(&service, &UpdateService::download_finished);
    // The folders new and sub do not exist yet; download() has to create them.
    const QString dest = _dir.filePath("new/sub/QORVEL-PLAYER_v2.0");
    QVERIFY(service.download(_server->base_url() + "/pkg/ok.bin", dest));
    QVERIFY(service.is_downloading());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!progress.isEmpty());
    // The last report must have both received and total equal to the full size, so a progress bar
    // ends at its end.
    QCOMPARE(progress.last().at(0).toLongLong(), body.size());
    QCOMPARE(progress.last().at(1).toLongLong(), body.size());
    QFile f(dest);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), body);
}

void TestUpdater::download_failures_keep_destination() {
    const QString dest = _dir.filePath("keep.bin");
    {
        QFile f(dest);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous installer");
    }
    const QByteArray body(512 * 1024, 'x');
    // The connection breaks after 100 of 512 KiB, so a part of the file has already come in when
    // the download fails.
    _server->route("/pkg/cut.bin", HttpsReply{.body = body, .cut_after = 100 * 1024});
    _server->route("/pkg/hang.bin", HttpsReply{.hang = true});
    UpdateService service;
    QSignalSpy finished(&service, &UpdateService::download_finished);

    QVERIFY(service.download(_server->base_url() + "/pkg/cut.bin", dest));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!finished.at(0).at(1).toString().isEmpty());

    QVERIFY(service.download(_server->base_url() + "/pkg/missing.bin", dest));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QCOMPARE(finished.at(1).at(0).toBool(), false);

    // A stalled server is given up by cancelling (the idle time-out works the same way).
    QVERIFY(service.download(_server->base_url() + "/pkg/hang.bin", dest));
    // Cancelling waits until the server has the request, so a transfer under way is stopped and
    // not one that has yet to begin.
    QTRY_VERIFY(requested(*_server, "/pkg/hang.bin"));
    service.cancel_download();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 20000);
    QCOMPARE(finished.at(2).at(1).toString(), QStringLiteral("下载已取消"));

    QFile f(dest);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("previous installer"));
    // The pattern also matches names that merely begin with keep.bin, so a partial file left
    // beside the destination by one of the three failures would be found.
    QCOMPARE(QDir(_dir.path()).entryList({"keep.bin*"}, QDir::Files), QStringList{"keep.bin"});
}

void TestUpdater::download_refuses_non_https() {
    HttpsTestServer plain(false);
    plain.route("/pkg/ok.bin", HttpsReply{.body = "installer"});
    UpdateService service;
    QSignalSpy finished(&service, &UpdateService::download_finished);
    const QStringList refused{plain.base_url() + "/pkg/ok.bin", "file:///etc/passwd",
                              "data:application/octet-stream,abc", ""};
    for (const QString& url : refused) {
        // Refusal is not told by the return value: download() accepts the call and reports the
        // failure through download_finished, as it does for other failures.
        QVERIFY(service.download(url, _dir.filePath("refused.bin")));
        // The index works as a counter because the four addresses differ. Waiting here also frees
        // the service, which takes one download at a time, for the next address.
        QTRY_COMPARE(finished.size(), refused.indexOf(url) + 1);
        QCOMPARE(finished.last().at(0).toBool(), false);
    }
    QCOMPARE(plain.requests().size(), 0);
    QVERIFY(!QFile::exists(_dir.filePath("refused.bin")));
}

void TestUpdater::download_busy_and_from_handler() {
    _server->route("/pkg/slow.bin", HttpsReply{.hang = true});
    _server->route("/pkg/next.bin", HttpsReply{.body = "next"});
    UpdateService service;
    QSignalSpy finished(&service, &UpdateService::download_finished);
    QVERIFY(service.download(_server->base_url() + "/pkg/slow.bin", _dir.filePath("a.bin")));
    // A second download while one is running is turned down with false and emits nothing; the
    // count of two signals below relies on that.
    QVERIFY(!service.download(_server->base_url() + "/pkg/next.bin", _dir.filePath("b.bin")));

    bool restarted = false;
    connect(&service, &UpdateService::download_finished, this, [&] {
        // The second download ends in this handler too; without the flag it would start a third,
        // and so on.
        if (!restarted)
            restarted =
                service.download(_server->base_url() + "/pkg/next.bin", _dir.filePath("b.bin"));
    });
    QTRY_VERIFY(requested(*_server, "/pkg/slow.bin"));
    service.cancel_download();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QVERIFY(restarted);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(!QFile::exists(_dir.filePath("a.bin")));
    QVERIFY(QFile::exists(_dir.filePath("b.bin")));
}

void TestUpdater::download_limits() {
    _server->route("/pkg/big.bin", HttpsReply{.body = QByteArray(256 * 1024, 'b')});
    _server->route("/pkg/big-unannounced.bin",
                   HttpsReply{.body = QByteArray(256 * 1024, 'b'), .announce_length = false});
    _server->route("/pkg/stall.bin", HttpsReply{.hang = true});
    UpdateService service;
    // With 60 s of allowed idling, longer than the 20 s waited below, the 64 KiB cap is what ends
    // these downloads of 256 KiB.
    service.set_download_limits(60000, 64 * 1024);
    QSignalSpy finished(&service, &UpdateService::download_finished);
    const QString dest = _dir.filePath("limits.bin");
    for (const char* path : {"/pkg/big.bin", "/pkg/big-unannounced.bin"}) {
        // Each download has to finish before the next starts, or the service would be busy and
        // return false.
        const qsizetype before = finished.size();
        QVERIFY(service.download(_server->base_url() + path, dest));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), before + 1, 20000);
    }
    QCOMPARE(finished.size(), 2);
    for (const auto& args : finished) {
        QCOMPARE(args.at(0).toBool(), false);
        QVERIFY2(args.at(1).toString().startsWith("安装包超过大小上限"),
                 qPrintable(args.at(1).toString()));
    }
    // A server that stops sending is given up after the idle time-out.
    UpdateService impatient;
    // The reverse of the case above: a generous size and half a second of idling, so the silence
    // of the server is what ends it.
    impatient.set_download_limits(500, MAX_INSTALLER_BYTES);
    QSignalSpy stalled(&impatient, &UpdateService::download_finished);
    QVERIFY(impatient.download(_server->base_url() + "/pkg/stall.bin", dest));
    QTRY_COMPARE_WITH_TIMEOUT(stalled.size(), 1, 30000);
    QCOMPARE(stalled.at(0).at(0).toBool(), false);
    // Covers both services, which were given the same path: neither an oversized nor a stalled
    // download may leave a file there.
    QVERIFY(!QFile::exists(dest));
}

// Provides an application object with an event loop but no display, which signals and network
// need. The moc file is included below because the class with Q_OBJECT is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
