/*
 * Tests how the outcome of an update check reaches the user: a silent check stays quiet on failure
 * or when there is no update, a menu check shows a box for both, and an available update opens its
 * dialog either way. The tests put an UpdateRoads on a bare window, set up a ModalWatch, run
 * check() and compare the dialogs recorded. Because check() itself fails and may already have
 * shown a box, the tests that inject a further answer count from the number seen before it.
 */
#include "core/app/updater.h"
#include "platform/installer_launcher.h"
#include "platform/installer_verifier.h"
#include "support/modal_watch.h"
#include "ui/dialogs/update_dialog.h"
#include "ui/dialogs/update_roads.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;
using qorvel::test::ModalWatch;

// The test deployment configures no update service, so every check fails at once with
// "更新服务器地址未配置", which the menu road shows as a failed check.
class TestUpdateRoads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_unconfigured_data();
    void check_unconfigured();
    void handlers_hooked_once();
    void answers_data();
    void answers();
    void failure_on_each_road_data();
    void failure_on_each_road();
};

void TestUpdateRoads::check_unconfigured_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("silent check after start") << true;
    QTest::newRow("menu check") << false;
}

void TestUpdateRoads::check_unconfigured() {
    QFETCH(bool, silent);
    QWidget window;
    UpdateRoads roads(&window, updater());
    // Has to exist before check(): the menu row reads the record right after the call, with no
    // wait.
    ModalWatch watch;
    roads.check(silent);
    QVERIFY(roads.update_hooked());
    QCOMPARE(roads.check_silent(), silent);
    if (silent) {
        QTest::qWait(200); // a box would have come up by now
        QVERIFY(watch.seen().isEmpty());
        return;
    }
    QCOMPARE(watch.seen().size(), 1);
    QCOMPARE(watch.seen()[0].class_name, u"qorvel::InfoBox"_s);
    QCOMPARE(watch.seen()[0].texts,
             (QStringList{u"检查更新"_s, u"检查更新失败：\n更新服务器地址未配置"_s}));
}

void TestUpdateRoads::handlers_hooked_once() {
    QWidget window;
    UpdateRoads roads(&window, updater());
    ModalWatch watch;
    roads.check(false);
    // If a second check hooked the handlers again, this failure would show two boxes and the total
    // would be 3, not 2.
    roads.check(false);
    roads.check(true); // the latest request decides: silent
    QCOMPARE(watch.seen().size(), 2);
}

void TestUpdateRoads::answers_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("has_update");
    QTest::addColumn<QString>("shown"); // class of the dialog shown, empty for none
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("silent, no update") << true << false << QString() << QStringList();
    QTest::newRow("menu, no update") << false << false << u"qorvel::InfoBox"_s
                                     << QStringList{u"检查更新"_s, u"当前已是最新版本！"_s};
    // The empty text list makes answers() look only for the headline instead of comparing every
    // text.
    QTest::newRow("silent, update") << true << true << u"qorvel::UpdateDialog"_s << QStringList();
    QTest::newRow("menu, update") << false << true << u"qorvel::UpdateDialog"_s << QStringList();
}

void TestUpdateRoads::answers() {
    QFETCH(bool, silent);
    QFETCH(bool, has_update);
    QFETCH(QString, shown);
    QFETCH(QStringList, texts);
    QWidget window;
    UpdateService service;
    UpdateRoads roads(&window, service);
    ModalWatch watch;
    roads.check(silent); // fails at once (no service configured), silently or not
    // 1 for the menu rows, whose failed check showed a box, and 0 for the silent ones; mid(before)
    // then leaves only what the emitted answer brought up.
    const qsizetype before = watch.seen().size();

    UpdateInfo info;
    info.has_update = has_update;
    // The version the dialog announces: 3.1 is expected back as "v3.1" in its headline.
    info.current_version = u"3.1"_s;
    info.update_url = u"https://h/x.run"_s;
    Q_EMIT service.checked(info);
    const QList<qorvel::test::SeenDialog> seen = watch.seen().mid(before);
    if (shown.isEmpty()) {
        QTest::qWait(200);
        // Asks the watch again, since the copy in seen was taken before the wait and would miss a
        // late dialog.
        QVERIFY(watch.seen().size() == before);
        return;
    }
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].class_name, shown);
    if (!texts.isEmpty())
        QCOMPARE(seen[0].texts, texts);
    else
        QVERIFY(seen[0].texts.contains(u"发现新版本 v3.1"_s));
}

void TestUpdateRoads::failure_on_each_road_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("silent") << true;
    QTest::newRow("menu") << false;
}

void TestUpdateRoads::failure_on_each_road() {
    QFETCH(bool, silent);
    QWidget window;
    UpdateRoads roads(&window);
    ModalWatch watch;
    roads.check(silent);
    const qsizetype before = watch.seen().size();
    // Calls the handler directly, so the message is the test's own and not the
    // unconfigured-service text.
    roads.on_check_failed(u"网络请求失败（Connection refused）"_s);
    if (silent) {
        QTest::qWait(200);
        QCOMPARE(watch.seen().size(), before);
    } else {
        QCOMPARE(watch.seen().size(), before + 1);
        QCOMPARE(
            watch.seen().last().texts,
            (QStringList{u"检查更新"_s, u"检查更新失败：\n网络请求失败（Connection refused）"_s}));
    }
}

QTEST_MAIN(TestUpdateRoads)
#include "test_update_roads.moc"
