#include "core/app/theme.h"
#include "core/app/updater.h"
#include "platform/installer_launcher.h"
#include "platform/installer_verifier.h"
#include "support/https_test_server.h"
#include "support/markup_probe.h"
#include "support/modal_watch.h"
#include "ui/dialogs/safe_links.h"
#include "ui/dialogs/update_dialog.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;
using qorvel::test::HttpsReply;
using qorvel::test::HttpsTestServer;
using qorvel::test::ModalWatch;

namespace {

// Answers every file the same way and records the paths it was asked about. It leaves can_verify()
// to the base class, and with that answer a forced offer stays locked, as dismissal() expects.
class FakeVerifier final : public platform::InstallerVerifier {
public:
    explicit FakeVerifier(bool accept, QString reason = {})
        : _accept(accept)
        , _reason(std::move(reason)) {}
    platform::VerifyResult verify(const QString& path) const override {
        seen << path;
        // The reason is passed on only with a refusal; an accepting fake drops it.
        return {_accept, _accept ? QString() : _reason};
    }
    // Mutable because verify() is const in the interface, yet the tests need the record of calls.
    mutable QStringList seen;

private:
    bool _accept;
    QString _reason;
};

// Starts nothing: it reports success and keeps the path, so a test can tell which file would have
// been run and how often.
class FakeLauncher final : public platform::InstallerLauncher {
public:
    platform::LaunchResult launch(const QString& path) const override {
        seen << path;
        return {true, {}};
    }
    mutable QStringList seen;
};

// Hooks whose parts the test can look at afterwards.
struct Fakes {
    // Shared with the hooks handed to the dialog, so the test reads the same object the dialog
    // called, even after the dialog is gone.
    std::shared_ptr<FakeVerifier> verifier;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<int> quits = std::make_shared<int>(0);

    explicit Fakes(bool accept = true, const QString& reason = {})
        : verifier(std::make_shared<FakeVerifier>(accept, reason)) {}
    // Each call builds a new bundle around the same verifier, launcher and counter.
    InstallerHooks hooks() const {
        // The lambda holds its own share of the counter, so a quit call that comes after the
        // dialog was deleted still has a valid target.
        return {verifier, launcher, [q = quits] { ++*q; }};
    }
};

UpdateInfo offer(const QString& url, bool forced = false, const QString& changelog = {}) {
    UpdateInfo info;
    info.has_update = true;
    // Despite its name, this field carries the offered version: the dialog shows it as the new one
    // and builds the installer's file name from it, here QORVEL-PLAYER_v2.0.
    info.current_version = QStringLiteral("2.0");
    info.update_url = url;
    info.changelog = changelog;
    info.force_update = forced;
    return info;
}

// A file that can't be opened gives the same empty result as an empty file, so callers compare
// against content that is not empty.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks the first occurrence of the text as a user would, with a real mouse event, so the
// browser's own link handling runs. A failed check in here leaves only this helper; the calling
// test goes on, though it is marked as failed.
void click_text(QTextBrowser* browser, const QString& text) {
    QTextCursor cursor = browser->document()->find(text);
    QVERIFY2(!cursor.isNull(), qPrintable(text));
    // Aims at the middle of the match, since a click at its edge could land beside the link. For a
    // two-character word the cursor goes one character in.
    cursor.setPosition(cursor.selectionStart() + int(text.size() / 2));
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      browser->cursorRect(cursor).center());
}

} // namespace

// Qt Test runs the private slots in the order declared, feeds each test from the slot of the same
// name ending in _data, and calls init() and cleanup() around every data row.
class TestUpdateDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void installer_names_data();
    void installer_names();
    void progress_texts_data();
    void progress_texts();
    void offer_layout_data();
    void offer_layout();
    void download_verified_started_and_quit();
    void verification_refused_keeps_running();
    void platform_verifier_names_the_kept_file();
    void download_failure_and_retry();
    void non_https_address_is_not_fetched();
    void progress_of_own_download();
    void refused_dialog_ignores_other_download();
    void closed_during_download_starts_nothing();
    void closed_before_start_still_starts();
    void dismissal_data();
    void dismissal();
    void forced_offer_without_address_can_be_left();
    void forced_offer_that_can_never_install_can_be_left();
    void folder_that_is_a_link_is_refused();
    void release_notes_links_and_html();
    void release_notes_load_no_pictures();
    void info_box();
    void quit_ends_event_loop_under_forced_dialog();

private:
    // Where the tests expect the dialog to put installers. It has to match the folder the dialog
    // derives from XDG_RUNTIME_DIR, which initTestCase() points at _runtime.
    QString update_dir() const { return _runtime.filePath(QStringLiteral("QorvelPlayerUpdate")); }

    // Removes the folder and all downloads in it when the test object is destroyed.
    QTemporaryDir _runtime;
    // One server for the whole run: a route added by one test stays in place for the later ones.
    std::unique_ptr<HttpsTestServer> _server;
    QByteArray _body;
    // Links the dialog passed to the opener during the current test; nothing reaches a real
    // browser.
    QList<QUrl> _opened;
    UrlOpener _previous_opener;
};

void TestUpdateDialog::initTestCase() {
    // The installer folder goes under this private runtime folder.
    QVERIFY(_runtime.isValid());
    // Has to be set before the first dialog is asked for its installer path, or downloads would go
    // to the real runtime folder of the user.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    QVERIFY(qorvel::test::trust_test_ca());
    _server = std::make_unique<HttpsTestServer>();
    QVERIFY(_server->listening());
    // 2097157 bytes: 2 MiB plus 5, so a copy made in even-sized blocks ends with a short one, and
    // a lost tail shows up in the comparison.
    _body = QByteArray(2 * 1024 * 1024 + 5, 'P');
    _server->route("/pkg/Setup-2.0.AppImage", HttpsReply{.body = _body});
    // A reply that does not complete, for tests that need a download to stay in progress.
    _server->route("/pkg/hang.bin", HttpsReply{.hang = true});
}

void TestUpdateDialog::init() {
    _opened.clear();
    // The opener is global to the process, so the one it replaces is kept and put back in
    // cleanup(), which Qt Test also calls after a failed test.
    _previous_opener = set_url_opener([this](const QUrl& url) { _opened << url; });
    // Files left by an earlier test would make the checks for a missing or complete installer
    // meaningless.
    QDir(update_dir()).removeRecursively();
}

void TestUpdateDialog::cleanup() {
    set_url_opener(_previous_opener);
}

void TestUpdateDialog::installer_names_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "2.0"
                           << "https://h/pkg/Setup.AppImage"
                           << "QORVEL-PLAYER_v2.0.AppImage";
    QTest::newRow("running version when none offered") << ""
                                                       << "https://h/a.run"
                                                       << "QORVEL-PLAYER_v0.0.0.run";
    // Slashes, backslashes, quotes and spaces each become one underscore, so a version from the
    // server can't lead out of the folder. The dots stay, but without separators they are just
    // part of a name.
    QTest::newRow("separators and quotes") << "../..\\x\"y z"
                                           << "https://h/a.bin"
                                           << "QORVEL-PLAYER_v.._.._x_y_z.bin";
    // The emoji takes two UTF-16 units but gives one underscore: two Chinese characters and one
    // emoji make three. Replacing unit by unit would give four.
    QTest::newRow("non-ASCII, one per character") << u"2.0-测试😀"_s << "https://h/a"
                                                  << "QORVEL-PLAYER_v2.0-___";
    // The cap counts the version alone, without the prefix: 200 digits are cut to
    // MAX_VERSION_IN_NAME.
    QTest::newRow("capped") << QString(200, u'9') << "https://h/a"
                            << "QORVEL-PLAYER_v" + QString(MAX_VERSION_IN_NAME, u'9');
    QTest::newRow("last suffix only") << "1"
                                      << "https://h/a.tar.gz"
                                      << "QORVEL-PLAYER_v1.gz";
    // The hyphen makes the whole suffix unusable, so it is dropped rather than cleaned up.
    QTest::newRow("suffix with other characters") << "1"
                                                  << "https://h/a.b-c"
                                                  << "QORVEL-PLAYER_v1";
    // A leading dot marks a hidden file, not a suffix, so nothing is appended.
    QTest::newRow("name that only starts with a dot") << "1"
                                                      << "https://h/.hidden"
                                                      << "QORVEL-PLAYER_v1";
    QTest::newRow("suffix in the query is not the file's") << "1"
                                                           << "https://h/get?f=x.exe"
                                                           << "QORVEL-PLAYER_v1";
    // Decoded, the path would hold slashes after the last dot. Neither they nor the "s" before
    // them may end up in the file name.
    QTest::newRow("encoded slash stays out") << "1"
                                             << "https://h/a%2F..%2Fb.s%2Fh"
                                             << "QORVEL-PLAYER_v1";
}

void TestUpdateDialog::installer_names() {
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(installer_file_name(version, url), name);
}

void TestUpdateDialog::progress_texts_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    // One MB here is 1048576 bytes: 1572864 / 1048576 = 1.5 and 10485760 / 1048576 = 10.0.
    QTest::newRow("known size") << qint64(1572864) << qint64(10485760)
                                << u"正在下载更新包… 1.5 / 10.0 MB"_s;
    QTest::newRow("unknown size") << qint64(1572864) << qint64(-1) << u"正在下载更新包… 1.5 MB"_s;
    // A total of zero is treated like an unknown one, so no "/ 0.0" appears.
    QTest::newRow("zero total") << qint64(0) << qint64(0) << u"正在下载更新包… 0.0 MB"_s;
    // 262144 / 1048576 is exactly 0.25, which prints as 0.2; rounding halves up would give 0.3.
    QTest::newRow("exact half goes to even")
        << qint64(262144) << qint64(-1) << u"正在下载更新包… 0.2 MB"_s;
}

void TestUpdateDialog::progress_texts() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(progress_text(received, total), text);
}

void TestUpdateDialog::offer_layout_data() {
    QTest::addColumn<bool>("forced");
    QTest::newRow("optional") << false;
    QTest::newRow("forced") << true;
}

void TestUpdateDialog::offer_layout() {
    QFETCH(bool, forced);
    Fakes fakes;
    UpdateService service;
    UpdateInfo info = offer(QStringLiteral("https://h/x"), forced);
    // Markup in the version must show up letter for letter in the heading, not as bold text.
    info.current_version = QStringLiteral("<b>3</b>");
    UpdateDialog dialog(nullptr, info, fakes.hooks(), service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
             Qt::Dialog | Qt::FramelessWindowHint);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(R::px(430), R::px(470)));
    const QStringList texts = qorvel::test::label_texts(&dialog);
    // Only the first five labels are compared, in the order label_texts() returns them. The
    // offered version is in the third, the running one in the fourth.
    QCOMPARE(texts.mid(0, 5), (QStringList{u"软件更新"_s, u"⬇"_s, u"发现新版本 v<b>3</b>"_s,
                                           u"当前版本 v0.0.0"_s, u"更新说明"_s}));
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText); // the offered version is outside text
    QCOMPARE(dialog.notes->toPlainText(), u"（暂无更新说明）"_s);
    QVERIFY(!dialog.progress->isVisible());
    QVERIFY(!dialog.status->isVisible());
    QCOMPARE(dialog.btn_update->text(), u"立即更新"_s);
    QVERIFY(dialog.btn_update->isEnabled());
    QCOMPARE(dialog.btn_update->height(), R::px(38));
    QCOMPARE(dialog.btn_update->focusPolicy(), Qt::NoFocus);
    // The close button exists in both cases and is merely hidden for a forced offer, whereas the
    // "later" button is not created at all.
    QCOMPARE(dialog.btn_close->isVisible(), !forced);
    if (forced) {
        QVERIFY(!dialog.btn_later);
    } else {
        QVERIFY(dialog.btn_later);
        QCOMPARE(dialog.btn_later->text(), u"稍后再说"_s);
        QVERIFY(dialog.btn_later->isEnabled());
    }
}

void TestUpdateDialog::download_verified_started_and_quit() {
    Fakes fakes;
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                        fakes.hooks(), service);
    dialog.show();
    // Set up before the click so that no finish signal can be missed.
    QSignalSpy finished(&service, &UpdateService::download_finished);
    dialog.btn_update->click();

    QCOMPARE(dialog.btn_update->text(), u"下载中…"_s);
    QVERIFY(!dialog.btn_update->isEnabled());
    QVERIFY(!dialog.btn_later->isEnabled());
    QVERIFY(dialog.status->isVisible());
    QCOMPARE(dialog.status->text(), u"正在下载更新包…"_s);
    QVERIFY(dialog.progress->isVisible());
    const QString path = update_dir() + u"/QORVEL-PLAYER_v2.0.AppImage"_s;
    // The name comes from the offered version and the suffix of the address; the "Setup-2.0" in
    // the address is not used.
    QCOMPARE(dialog.installer_path(), path);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(dialog.status->text(), u"下载完成，正在启动安装程序…"_s);
    QCOMPARE(dialog.progress->value(), dialog.progress->maximum());
    // The range is in bytes, so it ends at the full 2097157 rather than at 100.
    QCOMPARE(dialog.progress->maximum(), int(_body.size()));
    QCOMPARE(read_all(path), _body);
    QVERIFY(fakes.launcher->seen.isEmpty()); // only after the pause

    // The quit comes last, so once it is counted the verifier and launcher records are complete
    // and can be compared without another wait.
    QTRY_COMPARE_WITH_TIMEOUT(*fakes.quits, 1, 30000);
    QCOMPARE(fakes.verifier->seen, QStringList{path});
    QCOMPARE(fakes.launcher->seen, QStringList{path});
    // Quitting for the installer: even this dialog would now let itself be closed.
    dialog.reject();
    QVERIFY(!dialog.isVisible());
}

void TestUpdateDialog::verification_refused_keeps_running() {
    Fakes fakes(false, u"签名无效"_s);
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                        fakes.hooks(), service);
    dialog.show();
    dialog.btn_update->click();
    QTRY_COMPARE_WITH_TIMEOUT(fakes.verifier->seen.size(), 1, 30000);
    // The verifier's reason is shown word for word after the dialog's own prefix.
    QCOMPARE(dialog.status->text(), u"启动安装程序失败：签名无效"_s);
    QVERIFY(fakes.launcher->seen.isEmpty());
    QCOMPARE(*fakes.quits, 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.btn_update->text(), u"重新下载"_s);
    QVERIFY(dialog.btn_update->isEnabled());
    // Differs from a failed download, after which "later" can be used again: see
    // download_failure_and_retry().
    QVERIFY(!dialog.btn_later->isEnabled());
    // The downloaded file stays where it is.
    QCOMPARE(read_all(dialog.installer_path()), _body);
}

void TestUpdateDialog::platform_verifier_names_the_kept_file() {
    Fakes fakes;
    InstallerHooks hooks = fakes.hooks();
    // Only the verifier is the real one; launcher and quit stay fake, so nothing is run whatever
    // it answers.
    hooks.verifier = platform::make_installer_verifier();
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"), hooks,
                        service);
    dialog.show();
    dialog.btn_update->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.status->text().startsWith(u"启动安装程序失败："_s), 30000);
    // The message must contain the full path, so that the user can find the file that was kept.
    QVERIFY2(dialog.status->text().contains(dialog.installer_path()),
             qPrintable(dialog.status->text()));
    QVERIFY(QFile::exists(dialog.installer_path()));
    QVERIFY(fakes.launcher->seen.isEmpty());
    QCOMPARE(*fakes.quits, 0);
}

void TestUpdateDialog::download_failure_and_retry() {
    Fakes fakes;
    UpdateService service;
    // The first attempt gets a 404; the route is replaced further down so that the same address
    // then succeeds.
    _server->route("/pkg/later.run", HttpsReply{.status = 404, .body = "not yet"});
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/later.run"), fakes.hooks(),
                        service);
    dialog.show();
    QSignalSpy finished(&service, &UpdateService::download_finished);
    dialog.btn_update->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY2(dialog.status->text().startsWith(u"下载失败："_s), qPrintable(dialog.status->text()));
    // The prefix is five characters long, so anything beyond that is the actual reason.
    QVERIFY(dialog.status->text().size() > 5);
    QCOMPARE(dialog.btn_update->text(), u"重新下载"_s);
    QVERIFY(dialog.btn_update->isEnabled());
    QVERIFY(dialog.btn_later->isEnabled());
    QVERIFY(dialog.progress->isVisible());
    // Back to an empty bar of 0 to 100, whatever byte range or busy state the attempt had set.
    QCOMPARE(dialog.progress->maximum(), 100);
    QCOMPARE(dialog.progress->value(), 0);
    QVERIFY(!QFile::exists(dialog.installer_path()));

    // "重新下载" downloads again, to the same file.
    const QString path = dialog.installer_path();
    _server->route("/pkg/later.run", HttpsReply{.body = "RUN"});
    dialog.btn_update->click();
    QTRY_COMPARE_WITH_TIMEOUT(*fakes.quits, 1, 30000);
    QCOMPARE(dialog.installer_path(), path);
    QCOMPARE(read_all(path), QByteArray("RUN"));
}

void TestUpdateDialog::non_https_address_is_not_fetched() {
    Fakes fakes;
    UpdateService service;
    HttpsTestServer plain(false);
    plain.route("/pkg/x.run", HttpsReply{.body = "RUN"});
    // Both addresses could deliver something: the plain server has the route, and the file exists
    // on a usual Linux system. The failure must therefore come from refusing the scheme.
    for (const QString& url : {plain.base_url() + "/pkg/x.run", u"file:///bin/true"_s}) {
        UpdateDialog dialog(nullptr, offer(url), fakes.hooks(), service);
        dialog.show();
        // A new spy for each address, so the count starts at zero although the service is shared
        // by both rounds.
        QSignalSpy finished(&service, &UpdateService::download_finished);
        dialog.btn_update->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(dialog.status->text().startsWith(u"下载失败："_s), qPrintable(url));
        QCOMPARE(dialog.btn_update->text(), u"重新下载"_s);
    }
    // Not even a request reached the server, so the refusal comes before any connection is used.
    QVERIFY(plain.requests().isEmpty());
    QVERIFY(fakes.verifier->seen.isEmpty());
}

void TestUpdateDialog::progress_of_own_download() {
    Fakes fakes;
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/hang.bin"), fakes.hooks(),
                        service);
    dialog.show();
    dialog.btn_update->click();
    // The emitted progress only counts for a dialog whose own download is running, which the
    // hanging reply makes certain.
    QVERIFY(service.is_downloading());

    // Emitting the service's signal by hand gives exact numbers without depending on how the
    // network splits the data.
    Q_EMIT service.download_progress(1572864, 10485760);
    QCOMPARE(dialog.status->text(), u"正在下载更新包… 1.5 / 10.0 MB"_s);
    QCOMPARE(dialog.progress->maximum(), 10485760);
    QCOMPARE(dialog.progress->value(), 1572864);
    Q_EMIT service.download_progress(1572864, -1);
    QCOMPARE(dialog.status->text(), u"正在下载更新包… 1.5 MB"_s);
    // With minimum and maximum both 0, QProgressBar shows a moving indicator instead of a share.
    QCOMPARE(dialog.progress->maximum(), 0); // the busy indicator

    QSignalSpy finished(&service, &UpdateService::download_finished);
    // Cancelling also ends in download_finished, and the dialog reports it as a failed download.
    service.cancel_download();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(dialog.status->text().startsWith(u"下载失败："_s));
}

void TestUpdateDialog::refused_dialog_ignores_other_download() {
    Fakes mine;
    Fakes theirs;
    UpdateService service;
    UpdateDialog first(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                       theirs.hooks(), service);
    UpdateInfo other = offer(_server->base_url() + "/pkg/Setup-2.0.AppImage");
    // A version of its own gives the second dialog another file name, so the last check can tell
    // its file from the one the first dialog downloads.
    other.current_version = QStringLiteral("9.9");
    UpdateDialog second(nullptr, other, mine.hooks(), service);
    first.show();
    second.show();
    QSignalSpy finished(&service, &UpdateService::download_finished);

    first.btn_update->click();
    // The service handles one download at a time, so this click is turned down at once. The button
    // stays ready for another try.
    second.btn_update->click();
    QCOMPARE(second.status->text(), u"已有下载任务进行中"_s);
    QCOMPARE(second.btn_update->text(), u"立即更新"_s);
    QVERIFY(second.btn_update->isEnabled());
    QVERIFY(!second.btn_later->isEnabled());
    QVERIFY(second.progress->isVisible());
    QCOMPARE(second.progress->value(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(*theirs.quits, 1, 30000);
    // The refused request must not add a finish signal of its own; the one counted belongs to the
    // first dialog.
    QCOMPARE(finished.size(), 1);
    // The refused dialog saw none of it and starts nothing, not even its own file name.
    QCOMPARE(second.status->text(), u"已有下载任务进行中"_s);
    QVERIFY(mine.verifier->seen.isEmpty());
    QVERIFY(mine.launcher->seen.isEmpty());
    QCOMPARE(*mine.quits, 0);
    QVERIFY(!QFile::exists(second.installer_path()));
}

void TestUpdateDialog::closed_during_download_starts_nothing() {
    Fakes fakes;
    UpdateService service;
    QSignalSpy finished(&service, &UpdateService::download_finished);
    QString path;
    {
        // The inner block destroys the dialog while the service is still downloading. Only the
        // service and the copied path are used after it.
        UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                            fakes.hooks(), service);
        dialog.show();
        dialog.btn_update->click();
        path = dialog.installer_path();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(service.is_downloading()); // the download goes on
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(read_all(path), _body);
    // Past the pause: still nothing started.
    QTest::qWait(LAUNCH_DELAY_MS + 400);
    QVERIFY(fakes.verifier->seen.isEmpty());
    QCOMPARE(*fakes.quits, 0);
}

void TestUpdateDialog::closed_before_start_still_starts() {
    Fakes fakes;
    UpdateService service;
    QSignalSpy finished(&service, &UpdateService::download_finished);
    // On the heap so that it can be deleted in the middle of the pause, at a moment the test
    // chooses.
    auto* dialog = new UpdateDialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                                    fakes.hooks(), service);
    dialog->show();
    dialog->btn_update->click();
    const QString path = dialog->installer_path();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    dialog->reject();
    QVERIFY(!dialog->isVisible());
    delete dialog; // closed and gone within the pause
    // Once the download has finished, the start no longer depends on the dialog: it has to run
    // from the hooks alone. Closing during the download, as in the test before, prevents it
    // instead.
    QTRY_COMPARE_WITH_TIMEOUT(*fakes.quits, 1, 30000);
    QCOMPARE(fakes.launcher->seen, QStringList{path});
}

void TestUpdateDialog::dismissal_data() {
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("how");
    // Two kinds of offer times four ways to leave give eight rows, with names such as "forced,
    // escape".
    for (const bool forced : {false, true}) {
        for (const char* how : {"escape", "close request", "reject", "buttons"}) {
            QTest::addRow("%s, %s", forced ? "forced" : "optional", how) << forced << how;
        }
    }
}

void TestUpdateDialog::dismissal() {
    QFETCH(bool, forced);
    QFETCH(QString, how);
    Fakes fakes;
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(u"https://h/x"_s, forced), fakes.hooks(), service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (how == u"escape") {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else if (how == u"close request") {
        dialog.close();
    } else if (how == u"reject") {
        dialog.reject();
    } else if (forced) {
        QVERIFY(!dialog.btn_later);
        QVERIFY(!dialog.btn_close->isVisible());
        // A forced offer has no button to click, so there is nothing left to try.
        return;
    } else {
        dialog.btn_later->click();
    }
    // An optional offer must be gone and a forced one still showing, so the expected visibility
    // equals the flag.
    QCOMPARE(dialog.isVisible(), forced);
    // The close button of an optional offer closes it too.
    if (!forced && how == u"reject") {
        // Needs a second dialog because the first is already closed. Tied to one row so that it
        // runs once rather than for each way.
        UpdateDialog again(nullptr, offer(u"https://h/x"_s), fakes.hooks(), service);
        again.show();
        again.btn_close->click();
        QVERIFY(!again.isVisible());
    }
}

void TestUpdateDialog::forced_offer_without_address_can_be_left() {
    Fakes fakes;
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(QString(), true), fakes.hooks(), service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no address there is nothing to download. The click shows where to get the player
    // instead, and the close button and Escape work from then on even though the offer is forced.
    dialog.btn_update->click();
    QCOMPARE(dialog.status->text(),
             u"服务器未提供下载地址，请到官网 http://www.qorvel.example 获取"_s);
    QVERIFY(dialog.status->isVisible());
    QVERIFY(!dialog.btn_update->isEnabled());
    QVERIFY(!service.is_downloading());
    QVERIFY(dialog.btn_close->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void TestUpdateDialog::forced_offer_that_can_never_install_can_be_left() {
    // This platform's verifier refuses every installer: a forced offer would lock the player for
    // good. It says why and may be closed; the download stays possible.
    Fakes fakes;
    InstallerHooks hooks = fakes.hooks();
    hooks.verifier = platform::make_installer_verifier();
    // The precondition of this test: it only makes sense where the platform's verifier says it
    // can't verify.
    QVERIFY(!hooks.verifier->can_verify());
    UpdateService service;
    UpdateDialog dialog(nullptr, offer(u"https://h/x"_s, true), hooks, service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.btn_later);
    // Unlike the offer without an address, the way out is there from the start, before any click.
    QVERIFY(dialog.btn_close->isVisible());
    QVERIFY(dialog.status->isVisible());
    QCOMPARE(dialog.status->text(), CANNOT_INSTALL_HERE.toString());
    QVERIFY(dialog.btn_update->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());

    UpdateDialog again(nullptr, offer(u"https://h/x"_s, true), hooks, service);
    again.show();
    again.btn_close->click();
    QVERIFY(!again.isVisible());
}

void TestUpdateDialog::folder_that_is_a_link_is_refused() {
    Fakes fakes;
    UpdateService service;
    QTemporaryDir elsewhere;
    // init() has removed the folder, so the link can take its name. A dialog that followed it
    // would write the installer into a place of someone else's choosing.
    QVERIFY(QFile::link(elsewhere.path(), update_dir()));
    UpdateDialog dialog(nullptr, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage"),
                        fakes.hooks(), service);
    dialog.show();
    dialog.btn_update->click();
    // Checked without waiting: the folder is examined during the click, before a download starts.
    QVERIFY2(dialog.status->text().startsWith(u"下载失败："_s), qPrintable(dialog.status->text()));
    QVERIFY(!service.is_downloading());
    QCOMPARE(dialog.btn_update->text(), u"重新下载"_s);
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // Removes the link itself, not the folder it points to, so the next test starts without it.
    QFile::remove(update_dir());
}

void TestUpdateDialog::release_notes_links_and_html() {
    Fakes fakes;
    UpdateService service;
    // The notes are read as Markdown, but HTML tags in them stay visible text. Of the three links
    // only the https one may reach the opener; the file and data links must do nothing when
    // clicked.
    UpdateDialog dialog(
        nullptr,
        offer(u"https://h/x"_s, false,
              u"## 新功能\n\n* <b>加粗</b>\n* [本地](file:///etc/passwd)\n"
              "* [数据](data:text/html,hi)\n* [说明](https://www.example.org/n)\n"_s),
        fakes.hooks(), service);
    dialog.show();
    // The clicks need a laid-out, visible browser, since their position comes from the text
    // cursor's rectangle.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.notes->toPlainText().contains(u"<b>加粗</b>"_s));
    click_text(dialog.notes, u"本地"_s);
    click_text(dialog.notes, u"数据"_s);
    QVERIFY(_opened.isEmpty());
    click_text(dialog.notes, u"说明"_s);
    QCOMPARE(_opened, QList<QUrl>{QUrl(u"https://www.example.org/n"_s)});
}

// A change log naming local pictures (the update service's answer is outside text): the dialog
// shows it without ever opening them, also when the silent check opens it at start.
void TestUpdateDialog::release_notes_load_no_pictures() {
    QTemporaryDir dir;
    // Watches a real path, so that any attempt to open the picture is noticed. It has to be in
    // place before the dialog parses the notes.
    test::OpenWatch picture(dir.filePath(u"changelog-picture.png"_s));
    QVERIFY(picture.valid());
    Fakes fakes;
    UpdateService service;
    UpdateDialog dialog(
        nullptr,
        offer(u"https://h/x"_s, false,
              u"## 新功能\n\n![图](%1)\n\n* ![图](file://%1) 说明\n"_s.arg(picture.path())),
        fakes.hooks(), service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Paints at once instead of at the next event loop pass, because a picture may be fetched only
    // when it is drawn.
    dialog.notes->viewport()->repaint();
    // Proves that the notes were really rendered; otherwise an empty browser would pass the check
    // below.
    QVERIFY(dialog.notes->toPlainText().contains(u"说明"_s));
    QVERIFY(!picture.opened());
}

void TestUpdateDialog::info_box() {
    InfoBox box(nullptr, u"检查更新"_s, u"检查更新失败：\n<i>x</i>"_s);
    QCOMPARE(box.size(), QSize(R::px(340), R::px(170)));
    QCOMPARE(box.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QCOMPARE(box.title_label->text(), u"检查更新"_s);
    QCOMPARE(box.text_label->text(), u"检查更新失败：\n<i>x</i>"_s);
    QCOMPARE(box.text_label->textFormat(), Qt::PlainText);
    QVERIFY(box.text_label->wordWrap());
    QCOMPARE(box.ok_button->text(), u"确定"_s);
    QCOMPARE(box.ok_button->width(), R::px(120));

    for (const bool by_key : {false, true}) {
        // show_info_dialog() blocks until the box closes, so the watch must exist beforehand to
        // act on the box from inside its event loop. One round closes it with Escape, the other
        // with the button.
        ModalWatch watch([by_key](QDialog* d) {
            if (by_key)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                qobject_cast<InfoBox*>(d)->ok_button->click();
        });
        show_info_dialog(nullptr, u"检查更新"_s, u"当前已是最新版本！"_s);
        QCOMPARE(watch.seen().size(), 1);
        QCOMPARE(watch.seen()[0].texts, (QStringList{u"检查更新"_s, u"当前已是最新版本！"_s}));
    }
}

// With the real quit, the application's event loop ends although the forced dialog, run by
// exec() inside it, would refuse every other way to close.
void TestUpdateDialog::quit_ends_event_loop_under_forced_dialog() {
    Fakes fakes;
    InstallerHooks hooks = fakes.hooks();
    // The real quit replaces the counting one, so success shows in the loop's exit code and not in
    // fakes.quits.
    hooks.quit = quit_for_installer;
    UpdateService service;
    QWidget window;
    window.show();
    bool dialog_returned = false;
    // Runs once the application's loop has started, so the dialog's exec() is nested in it as in
    // the real program. The locals captured by reference outlive that loop.
    QTimer::singleShot(0, &window, [&] {
        UpdateDialog dialog(&window, offer(_server->base_url() + "/pkg/Setup-2.0.AppImage", true),
                            hooks, service);
        // Queued before exec(), which blocks; the click then happens inside the dialog's own loop.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.btn_update->click(); });
        dialog.exec();
        dialog_returned = true;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the quit gets stuck, the loop ends after 60 seconds with 99, and the test fails on the
    // comparison with 0 instead of hanging.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    QCOMPARE(QApplication::exec(), 0);
    // The outer loop can only return after the nested one, so the dialog's exec() must have ended
    // and its stack frame unwound.
    QVERIFY(dialog_returned);
    QCOMPARE(fakes.launcher->seen.size(), 1);
    QVERIFY(!window.isVisible()); // the windows were closed as at any exit
}

QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
