/*
 * Types into the settings dialog, clicks it and sends it keys, then checks which addresses and
 * probe options it hands back and when stored settings change. init() empties the stored settings
 * and the probe cache before each row, while the playlist made by initTestCase() stays for the
 * whole run. File choosers are mostly replaced by the functions from answering(), which log the
 * request in a ChooserLog and return a fixed path; one test keeps the platform's choosers and
 * closes them through a ModalWatch. The last test renders a spin box and inspects its pixels.
 */
#include "core/app/app_settings.h"
#include "core/app/theme.h"
#include "core/probe/probe_cache.h"
#include "platform/file_names.h"
#include "platform/path_examples.h"
#include "support/byte_names.h"
#include "support/modal_watch.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/qt_dialogs.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;

namespace {

// Built during static initialisation, before main(), so path_examples() has to work without an
// application object.
const QString LAN_ERROR =
    QStringLiteral("地址格式不正确，应为") + platform::path_examples().lan_forms;
const QString WEB_ERROR = QStringLiteral("地址格式不正确，应为 http(s)://域名/路径 开头的网址");
const QString IPTV_ERROR = QStringLiteral(
    "地址格式不正确，应为 http(s):// 播放列表地址，或已存在的本地 .m3u/.m3u8/.txt 文件");

// isHidden() reports only what was hidden explicitly. isVisible() would be false for every child
// of a dialog that was never shown, and many tests here never show theirs.
bool shown(const QWidget* w) {
    return !w->isHidden();
}

// A chip carries its selected state in its object name.
bool selected(const Chip* chip) {
    return chip->objectName() == QStringLiteral("chipSelected");
}

// Records what the dialog asked its choosers and answers with a fixed path.
struct ChooserLog {
    QString caption;
    QString start;
    // Written by the file chooser alone; a folder request leaves the old value in place.
    QString filter;
    // Counts the requests to both choosers together.
    int calls = 0;
};

// The first function stands for the folder chooser, the second for the file chooser, which also
// gets a filter. Both keep the log pointer, so the log must live as long as the dialog may ask;
// the answer is copied. An empty answer plays a chooser that was cancelled.
SettingsDialog::Choosers answering(ChooserLog* log, const QString& answer) {
    return {
        [log, answer](QWidget*, const QString& caption, const QString& start) {
            ++log->calls;
            log->caption = caption;
            log->start = start;
            return answer;
        },
        [log, answer](QWidget*, const QString& caption, const QString& start,
                      const QString& filter) {
            ++log->calls;
            log->caption = caption;
            log->start = start;
            log->filter = filter;
            return answer;
        },
    };
}

} // namespace

// Each test builds its own dialogs, and what carries over between tests is the stored settings,
// which init() empties, and the folder below.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void validation_data();
    void validation();
    void mode_from_saved_address_data();
    void mode_from_saved_address();
    void mode_switch_keeps_text();
    void probe_options_data();
    void probe_options();
    void decimal_point_whatever_the_locale();
    void clear_links_act_at_once();
    void return_saves_when_valid();
    void window_and_closing_data();
    void window_and_closing();
    void browse_folder();
    void browse_iptv_start_data();
    void browse_iptv_start();
    void browse_iptv_name_not_utf8();
    void choosers_open_over_the_dialog_data();
    void choosers_open_over_the_dialog();
    void examples_are_forms_this_platform_takes();
    void spin_boxes_show_plus_and_minus_data();
    void spin_boxes_show_plus_and_minus();

private:
    // Lives as long as the test object and is deleted with its contents at the end of the run.
    QTemporaryDir _dir;
    QString _list_file;
};

void TestSettingsDialog::initTestCase() {
    QVERIFY(_dir.isValid());
    // The name has a space, non-ASCII letters and an extension outside the chooser's filter, and
    // the rows that use it still expect it to be accepted.
    _list_file = _dir.filePath(QStringLiteral("频道 list.dat"));
    QFile f(_list_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\n");
}

// Runs before each data row too, so an address saved by one row or test cannot show up in the
// next.
void TestSettingsDialog::init() {
    app_settings()->clear();
    clear_probe_cache();
}

// The last two columns are what address() and iptv_source() return after the attempt to save, not
// what gets stored. They are filled for some refused input too: "nas" is refused in LAN mode, yet
// address() gives \\nas.
void TestSettingsDialog::validation_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("address_text");
    QTest::addColumn<QString>("iptv_text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error"); // "", "address" or "iptv"
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("iptv");
    const QString lan = MODE_LAN;
    const QString web = MODE_WEB;
    // Blank fields mean that no source is set, which is valid; the two spaces count as blank.
    QTest::newRow("both blank") << lan << "  "
                                << "" << true << ""
                                << ""
                                << "";
    QTest::newRow("lan host and share") << lan << "nas\\media"
                                        << "" << true << ""
                                        << "\\\\nas\\media"
                                        << "";
    // A host alone is brought into share form but refused, since no share follows it.
    QTest::newRow("lan bare host") << lan << "nas"
                                   << "" << false << "address"
                                   << "\\\\nas"
                                   << "";
    // Slashes become backslashes and the last one goes: Z:/movies/ turns into Z:\movies.
    QTest::newRow("lan drive with slashes") << lan << "Z:/movies/"
                                            << "" << true << ""
                                            << "Z:\\movies"
                                            << "";
    QTest::newRow("lan smb") << lan << "smb://nas/media"
                             << "" << true << ""
                             << "\\\\nas\\media"
                             << "";
    QTest::newRow("lan mounted share") << lan << "/mnt/nas/媒体"
                                       << "" << true << ""
                                       << "/mnt/nas/媒体"
                                       << "";
    // A web address is taken in LAN mode too. Its scheme is put in lower case, and its final slash
    // stays, unlike the one of a drive path.
    QTest::newRow("lan web address") << lan << "HTTPS://files.example/m/"
                                     << "" << true << ""
                                     << "https://files.example/m/"
                                     << "";
    QTest::newRow("web without scheme") << web << "files.example/media"
                                        << "" << true << ""
                                        << "http://files.example/media"
                                        << "";
    // An address with no path gets "/" as its path.
    QTest::newRow("web host only") << web << "files.example"
                                   << "" << true << ""
                                   << "http://files.example/"
                                   << "";
    // The part from "#" on is dropped, while the query stays.
    QTest::newRow("web fragment dropped") << web << "https://files.example/a?x=1#top"
                                          << "" << true << ""
                                          << "https://files.example/a?x=1"
                                          << "";
    QTest::newRow("web other scheme") << web << "ftp://files.example/x"
                                      << "" << false << "address"
                                      << ""
                                      << "";
    // The bracket of the IPv6 host is never closed, so the address cannot be split into its parts
    // and comes back empty.
    QTest::newRow("web unsplittable") << web << "http://[::1/x"
                                      << "" << false << "address"
                                      << ""
                                      << "";
    // A port with no host in front of it: refused here, not first when the folder is opened.
    QTest::newRow("web port without host") << web << "http://:8801/x/"
                                           << "" << false << "address"
                                           << "http://:8801/x/"
                                           << "";
    QTest::newRow("lan port without host") << lan << "http://:8801/x/"
                                           << "" << false << "address"
                                           << "http://:8801/x/"
                                           << "";
    // A web scheme without its "//" names no host: refused in either mode, never saved as the
    // address of a host named "http" or as the share \\http:\127.0.0.1:8080\x.
    QTest::newRow("web one slash") << web << "http:/127.0.0.1:8080/x"
                                   << "" << false << "address"
                                   << ""
                                   << "";
    QTest::newRow("lan one slash") << lan << "http:/127.0.0.1:8080/x"
                                   << "" << false << "address"
                                   << ""
                                   << "";
    QTest::newRow("iptv one slash") << lan << ""
                                    << "http:/127.0.0.1:8080/l.m3u" << false << "iptv"
                                    << ""
                                    << "";
    QTest::newRow("iptv www") << lan << ""
                              << "www.tv.example/live.m3u" << true << ""
                              << ""
                              << "http://www.tv.example/live.m3u";
    QTest::newRow("iptv file in double quotes") << lan << ""
                                                << "\"$FILE\"" << true << ""
                                                << ""
                                                << "$FILE";
    // The blanks outside the quotes have to go first, or the quotes would not be at the ends of
    // the text.
    QTest::newRow("iptv file in single quotes") << lan << ""
                                                << " '$FILE' " << true << ""
                                                << ""
                                                << "$FILE";
    // Unlike a malformed web address, a path to a missing file is still returned after the
    // refusal.
    QTest::newRow("iptv missing file") << lan << ""
                                       << "/nonexistent/tv.m3u" << false << "iptv"
                                       << ""
                                       << "/nonexistent/tv.m3u";
    QTest::newRow("iptv no host") << lan << ""
                                  << "http://" << false << "iptv"
                                  << ""
                                  << "";
    // Both fields are wrong, but a single message is expected: the address is checked first and
    // the playlist only once that passes.
    QTest::newRow("both wrong: address first") << web << "ftp://x/y"
                                               << "/nonexistent/tv.m3u" << false << "address"
                                               << ""
                                               << "/nonexistent/tv.m3u";
    QTest::newRow("both right") << web << "https://files.example/media/"
                                << "http://tv.example/l.m3u" << true << ""
                                << "https://files.example/media/"
                                << "http://tv.example/l.m3u";
}

void TestSettingsDialog::validation() {
    QFETCH(QString, mode);
    QFETCH(QString, address_text);
    QFETCH(QString, iptv_text);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QFETCH(QString, address);
    QFETCH(QString, iptv);
    // The rows write $FILE for the list file, whose folder gets a new name on every run.
    iptv_text.replace(QStringLiteral("$FILE"), _list_file);
    iptv.replace(QStringLiteral("$FILE"), _list_file);

    SettingsDialog dlg(nullptr);
    (mode == MODE_WEB ? dlg.chip_web() : dlg.chip_lan())->click();
    QCOMPARE(dlg.mode(), mode);
    dlg.edit()->setText(address_text);
    dlg.edit_iptv()->setText(iptv_text);
    dlg.b_save()->click();

    // A dialog that was never run starts with the result Rejected, so a refused save leaves it
    // there and an accepted one changes it.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    // Together with the next check this shows that the two messages never appear at once, not even
    // when both fields are wrong.
    QCOMPARE(shown(dlg.err()), error == QStringLiteral("address"));
    QCOMPARE(shown(dlg.iptv_err()), error == QStringLiteral("iptv"));
    if (error == QStringLiteral("address"))
        QCOMPARE(dlg.err()->text(), mode == MODE_WEB ? WEB_ERROR : LAN_ERROR);
    if (error == QStringLiteral("iptv"))
        QCOMPARE(dlg.iptv_err()->text(), IPTV_ERROR);
    QCOMPARE(dlg.address(), address);
    QCOMPARE(dlg.iptv_source(), iptv);
    // The text stays as typed.
    QCOMPARE(dlg.edit()->text(), address_text);

    // Once the address is put right, the next save reaches the IPTV field.
    if (QTest::currentDataTag() == QByteArray("both wrong: address first")) {
        // The playlist field still holds the missing file from the first attempt, so this save is
        // refused for that reason now.
        dlg.edit()->setText(QStringLiteral("https://files.example/"));
        dlg.b_save()->click();
        QVERIFY(!shown(dlg.err()));
        QVERIFY(shown(dlg.iptv_err()));
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
}

// Only an http or https scheme selects web mode. A host and path without one opens in LAN mode,
// although web mode would accept the same text.
void TestSettingsDialog::mode_from_saved_address_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("mode");
    QTest::newRow("none") << "" << MODE_LAN;
    QTest::newRow("https") << "https://files.example/media/" << MODE_WEB;
    // The scheme is recognised despite the blanks in front and the capitals.
    QTest::newRow("upper-case scheme, blanks") << "  HTTP://files.example/m " << MODE_WEB;
    QTest::newRow("host and path without scheme") << "files.example/media" << MODE_LAN;
    QTest::newRow("share") << "\\\\nas\\media" << MODE_LAN;
    QTest::newRow("drive") << "Z:\\movies" << MODE_LAN;
    QTest::newRow("mounted share") << "/mnt/nas" << MODE_LAN;
}

void TestSettingsDialog::mode_from_saved_address() {
    QFETCH(QString, current);
    QFETCH(QString, mode);
    SettingsDialog dlg(nullptr, current);
    const bool web = mode == MODE_WEB;
    QCOMPARE(dlg.mode(), mode);
    QCOMPARE(selected(dlg.chip_web()), web);
    QCOMPARE(selected(dlg.chip_lan()), !web);
    QCOMPARE(shown(dlg.b_browse()), !web);
    QCOMPARE(dlg.hint()->text(), web ? QStringLiteral("自动读取目录列表页里的媒体文件")
                                     : platform::path_examples().lan_hint);
    QVERIFY(dlg.edit()->placeholderText().contains(
        web ? QStringLiteral("https://") : platform::path_examples().lan_addresses.first()));
    // The saved text is shown untouched, blanks included: in the upper-case row all 25 characters
    // stay and the cursor stands at 25.
    QCOMPARE(dlg.edit()->text(), current);
    QCOMPARE(dlg.edit()->cursorPosition(), current.size());
    // The link for clearing a field appears only when there is text to clear.
    QCOMPARE(shown(dlg.btn_clear()), !current.isEmpty());
    QVERIFY(!shown(dlg.btn_clear_iptv()));
    QVERIFY(!shown(dlg.err()) && !shown(dlg.iptv_err()));
}

void TestSettingsDialog::mode_switch_keeps_text() {
    SettingsDialog dlg(nullptr);
    dlg.edit()->setText(QStringLiteral("nas"));
    dlg.edit_iptv()->setText(QStringLiteral("/nonexistent/a.m3u"));
    dlg.b_save()->click();
    QVERIFY(shown(dlg.err()));
    // A click on the chip already selected still hides the address message.
    dlg.chip_lan()->click();
    QVERIFY(!shown(dlg.err()));
    // A valid address is needed here, or the save would stop at it and never reach the playlist.
    dlg.edit()->setText(QStringLiteral("nas\\media"));
    dlg.b_save()->click();
    QVERIFY(shown(dlg.iptv_err()));
    // Changing the mode leaves both the typed text and the playlist message alone, since the
    // playlist does not depend on the mode.
    dlg.chip_web()->click();
    QCOMPARE(dlg.mode(), MODE_WEB);
    QCOMPARE(dlg.edit()->text(), QStringLiteral("nas\\media"));
    QVERIFY(shown(dlg.iptv_err()));
    // A folder can be browsed for only in LAN mode; the playlist has its button in both.
    QVERIFY(!shown(dlg.b_browse()));
    QVERIFY(shown(dlg.b_browse_iptv()));
}

// The first four columns go into the dialog and the last three come out. The rows fix the ranges:
// 4 to 128 workers, a timeout of 1.0 to 30.0 and a slow limit of 20 to 5000.
void TestSettingsDialog::probe_options_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<double>("slow");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<int>("out_workers");
    QTest::addColumn<double>("out_timeout");
    QTest::addColumn<double>("out_slow");
    QTest::newRow("defaults") << 32 << 3.0 << 400.0 << true << 32 << 3.0 << 400.0;
    // The slow limit is a whole number, and an exact half goes to the even neighbour: 412.5 gives
    // 412 and, in the next row, 413.5 gives 414. Plain rounding up would give 413 here.
    QTest::newRow("half down to even") << 8 << 2.5 << 412.5 << false << 8 << 2.5 << 412.0;
    QTest::newRow("half up to even") << 8 << 2.5 << 413.5 << true << 8 << 2.5 << 414.0;
    QTest::newRow("above the ranges") << 200 << 99.0 << 9000.0 << true << 128 << 30.0 << 5000.0;
    QTest::newRow("below the ranges") << 1 << 0.5 << 5.0 << true << 4 << 1.0 << 20.0;
    QTest::newRow("timeout to one decimal") << 16 << 2.26 << 400.0 << true << 16 << 2.3 << 400.0;
}

void TestSettingsDialog::probe_options() {
    QFETCH(int, workers);
    QFETCH(double, timeout);
    QFETCH(double, slow);
    QFETCH(bool, merge);
    QFETCH(int, out_workers);
    QFETCH(double, out_timeout);
    QFETCH(double, out_slow);
    SettingsDialog dlg(nullptr, {}, {}, ProbeOptions{workers, timeout, slow, merge});
    QCOMPARE(dlg.spin_timeout()->decimals(), 1);
    // Nothing was typed, so each change to the values comes from putting them into the spin boxes
    // and reading them back.
    const ProbeOptions out = dlg.probe_options();
    QCOMPARE(out.workers, out_workers);
    QCOMPARE(out.timeout, out_timeout);
    QCOMPARE(out.slow_kbps, out_slow);
    QCOMPARE(out.merge_duplicates, merge);

    SettingsDialog plain(nullptr);
    // The type's own defaults must survive the trip through the boxes, so each has to lie within
    // its range and step.
    QCOMPARE(plain.probe_options(), ProbeOptions{});
    QVERIFY(plain.chk_merge()->isChecked());
}

void TestSettingsDialog::decimal_point_whatever_the_locale() {
    const QLocale saved;
    // German writes a comma before decimals and a dot between thousands, so a box that followed it
    // would show "2,5" and "1.500".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SettingsDialog dlg(nullptr, {}, {}, ProbeOptions{32, 2.5, 1500, true});
    // Put back before the first check, because a failing check leaves the function and the later
    // tests would then run in German.
    QLocale::setDefault(saved);
    QCOMPARE(dlg.spin_timeout()->text(), QStringLiteral("2.5 秒"));
    QCOMPARE(dlg.spin_slow()->text(), QStringLiteral("1500 KB/s"));
    // Typed text is read the same way.
    dlg.spin_timeout()->selectAll();
    // The selection leaves out the unit after the number, so typing replaces the number alone.
    QTest::keyClicks(dlg.spin_timeout(), QStringLiteral("7.5"));
    // Makes the box read its text now, without waiting for Return or a change of focus.
    dlg.spin_timeout()->interpretText();
    QCOMPARE(dlg.spin_timeout()->value(), 7.5);
}

void TestSettingsDialog::clear_links_act_at_once() {
    save_net_dir(QStringLiteral("\\\\nas\\media"));
    save_iptv(QStringLiteral("http://tv.example/l.m3u"));
    // The cache is stored under the playlist's address, so the test can see whether clearing that
    // playlist takes its cache along.
    QVERIFY(save_probe_cache(
        QStringLiteral("http://tv.example/l.m3u"),
        {MediaEntry{.path = QStringLiteral("http://tv.example/1"), .name = QStringLiteral("一")}}));
    {
        SettingsDialog dlg(nullptr, load_net_dir(), load_iptv());
        QVERIFY(shown(dlg.btn_clear()) && shown(dlg.btn_clear_iptv()));
        // An invalid address brings up the message, so that the click below has something to hide.
        dlg.edit()->setText(QStringLiteral("nas"));
        dlg.b_save()->click();
        QVERIFY(shown(dlg.err()));

        // Clearing the address goes straight to the stored settings, without a save, and leaves
        // the playlist and its cache alone.
        dlg.btn_clear()->click();
        QVERIFY(load_net_dir().isEmpty());
        QCOMPARE(load_iptv(), QStringLiteral("http://tv.example/l.m3u"));
        QVERIFY(load_probe_cache(QStringLiteral("http://tv.example/l.m3u")));
        QVERIFY(dlg.edit()->text().isEmpty());
        QVERIFY(!shown(dlg.btn_clear()) && !shown(dlg.err()));

        // Clearing the playlist also removes the probe cache kept for it.
        dlg.btn_clear_iptv()->click();
        QVERIFY(load_iptv().isEmpty());
        QVERIFY(!load_probe_cache(QStringLiteral("http://tv.example/l.m3u")));
        QVERIFY(dlg.edit_iptv()->text().isEmpty());
        QVERIFY(!shown(dlg.btn_clear_iptv()));

        dlg.b_cancel()->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    // "取消" undoes nothing.
    QVERIFY(load_net_dir().isEmpty());
    QVERIFY(load_iptv().isEmpty());
}

void TestSettingsDialog::return_saves_when_valid() {
    SettingsDialog dlg(nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.edit()->setText(QStringLiteral("nas"));
    // A QDialog passes Return on to its default button, which is the save button here; refused
    // text therefore keeps the window open, just as a click would.
    QTest::keyClick(dlg.edit(), Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QVERIFY(shown(dlg.err()));

    dlg.edit()->setText(QStringLiteral("nas\\media"));
    dlg.edit_iptv()->setText(_list_file);
    // Return works from the playlist field as well, and this time both fields are valid.
    QTest::keyClick(dlg.edit_iptv(), Qt::Key_Return);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.address(), QStringLiteral("\\\\nas\\media"));
    QCOMPARE(dlg.iptv_source(), _list_file);
}

void TestSettingsDialog::window_and_closing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("escape") << "escape";
}

void TestSettingsDialog::window_and_closing() {
    QFETCH(QString, how);
    // Stored first, so that the end of the test can tell a discarded edit from one that was saved.
    save_net_dir(QStringLiteral("\\\\nas\\media"));
    SettingsDialog dlg(nullptr, load_net_dir());
    QVERIFY(dlg.isModal());
    QVERIFY(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Equal limits mean that the window cannot be resized.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QCOMPARE(dlg.width(), R::px(560));
    QVERIFY(dlg.height() >= R::px(640));
    QVERIFY(dlg.b_save()->isDefault());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The address field has the keyboard from the start, so the user can type without clicking.
    QCOMPARE(QApplication::focusWidget(), dlg.edit());
    // A valid share, so only the way of closing can keep it from being saved.
    dlg.edit()->setText(QStringLiteral("\\\\other\\share"));
    if (how == QStringLiteral("close")) {
        // The close button has no accessor, so it is looked up by type; findChild() gives null
        // when there is none.
        auto* close = dlg.findChild<WindowButton*>();
        QVERIFY(close);
        close->click();
    } else if (how == QStringLiteral("cancel")) {
        dlg.b_cancel()->click();
    } else {
        QTest::keyClick(&dlg, Qt::Key_Escape);
    }
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(load_net_dir(), QStringLiteral("\\\\nas\\media"));
}

void TestSettingsDialog::browse_folder() {
    SettingsDialog dlg(nullptr);
    ChooserLog log;
    // An empty answer is a cancelled chooser: the field must stay as it was.
    dlg.set_choosers(answering(&log, QString()));
    dlg.b_browse()->click();
    QCOMPARE(log.calls, 1);
    QCOMPARE(log.caption, QStringLiteral("选择网络文件夹"));
    // With an empty field the chooser starts in the home folder.
    QCOMPARE(log.start, QDir::homePath());
    QVERIFY(dlg.edit()->text().isEmpty());

    // The chosen folder is kept as chosen, and it passes in LAN mode.
    const QString chosen = QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=media");
    dlg.edit()->setText(QStringLiteral("  nas  "));
    // Brings up the message, to show that choosing a folder hides it.
    dlg.b_save()->click();
    QVERIFY(shown(dlg.err()));
    dlg.set_choosers(answering(&log, chosen));
    dlg.b_browse()->click();
    // The start is the typed text without its blanks, not the \\nas form that address() would
    // give.
    QCOMPARE(log.start, QStringLiteral("nas"));
    QCOMPARE(dlg.edit()->text(), chosen);
    QVERIFY(!shown(dlg.err()));
    dlg.b_save()->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.address(), chosen);
}

// from_text tells whether the chooser should start at the typed path or in the home folder.
void TestSettingsDialog::browse_iptv_start_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("from_text");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("web address") << "http://tv.example/live.m3u" << false;
    // The file itself does not exist; its folder does, and that is enough to start there with the
    // file name kept.
    QTest::newRow("file in an existing folder") << "$DIR/new.m3u" << true;
    QTest::newRow("missing folder") << "/nonexistent/dir/a.m3u" << false;
}

void TestSettingsDialog::browse_iptv_start() {
    QFETCH(QString, text);
    QFETCH(bool, from_text);
    text.replace(QStringLiteral("$DIR"), _dir.path());
    SettingsDialog dlg(nullptr);
    dlg.edit_iptv()->setText(text);
    // A missing file brings up the message that a successful choice has to hide; the row's own
    // text goes back in afterwards.
    dlg.edit_iptv()->setText(QStringLiteral("/nonexistent/x.m3u"));
    dlg.b_save()->click();
    QVERIFY(shown(dlg.iptv_err()));
    dlg.edit_iptv()->setText(text);

    ChooserLog log;
    dlg.set_choosers(answering(&log, _list_file));
    dlg.b_browse_iptv()->click();
    QCOMPARE(log.caption, QStringLiteral("选择 IPTV 播放列表"));
    QCOMPARE(log.filter, QStringLiteral("IPTV 播放列表 (*.m3u *.m3u8 *.txt);;所有文件 (*.*)"));
    QCOMPARE(log.start, from_text ? text : QDir::homePath());
    QCOMPARE(dlg.edit_iptv()->text(), _list_file);
    QVERIFY(!shown(dlg.iptv_err()));
}

void TestSettingsDialog::browse_iptv_name_not_utf8() {
    // A list file whose name is in GBK: the chosen path is kept whole, checked and saved as the
    // very file.
    const QByteArray bytes = QFile::encodeName(_dir.path()) + "/\xc6\xb5\xb5\xc0.m3u";
    // The file has to exist, because a local playlist is accepted only when it is there.
    QVERIFY(test::write_bytes(bytes, "#EXTM3U\n"));
    const QString chosen = platform::name_from_bytes(bytes);
    SettingsDialog dlg(nullptr);
    ChooserLog log;
    dlg.set_choosers(answering(&log, chosen));
    dlg.b_browse_iptv()->click();
    QCOMPARE(dlg.iptv_source(), chosen);
    dlg.b_save()->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!shown(dlg.iptv_err()));
    save_iptv(dlg.iptv_source());
    // Compared as bytes, since those are what names the file on disk; this covers the way into the
    // settings and back.
    QCOMPARE(platform::name_to_bytes(load_iptv()), bytes);
}

void TestSettingsDialog::choosers_open_over_the_dialog_data() {
    QTest::addColumn<bool>("iptv");
    QTest::newRow("network folder") << false;
    QTest::newRow("IPTV list") << true;
}

void TestSettingsDialog::choosers_open_over_the_dialog() {
    // The platform's file choosers, with Qt's dialogs as the program sets them up: each belongs
    // to the settings dialog and opens centred over it, whatever position the window system last
    // reported for the dialog's window.
    QFETCH(bool, iptv);
    // Applies to the whole application, so the choosers opened below are the dialogs the program
    // itself would use.
    install_dialog_look(*qApp);
    QWidget window;
    window.setGeometry(40, 30, 700, 520);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SettingsDialog dlg(&window, _dir.path(), _list_file);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.move(dlg.pos() + QPoint(37, 23)); // anywhere but where Qt put it

    QWidget* parent = nullptr;
    QRect chooser;
    // Parent and position are noted while the chooser is open, because it may be gone once the
    // click returns. Rejecting it is what lets the click return.
    test::ModalWatch watch([&parent, &chooser](QDialog* d) {
        parent = d->parentWidget();
        chooser = d->geometry();
        d->reject();
    });
    (iptv ? dlg.b_browse_iptv() : dlg.b_browse())->click();
    QCOMPARE(watch.seen().size(), 1);
    QCOMPARE(watch.seen()[0].class_name, QStringLiteral("QFileDialog"));
    QCOMPARE(parent, &dlg);
    // Centred over the dialog, then moved inside the screen (a chooser wider than the test's
    // screen starts at its left edge); the offscreen platform adds a frame margin of 2 px.
    const QRect area = dlg.screen()->availableGeometry();
    QRect expected(QPoint(), chooser.size());
    expected.moveCenter(dlg.geometry().center());
    // right() is the last column inside the rectangle, hence the + 1. On a screen from 0 to 799, a
    // chooser 300 wide that wants to start at 600 is moved to 800 - 300 = 500. One 900 wide gives
    // -100, and the outer max() brings it back to 0.
    expected.moveLeft(
        std::max(std::min(expected.left(), area.right() + 1 - expected.width()), area.left()));
    expected.moveTop(
        std::max(std::min(expected.top(), area.bottom() + 1 - expected.height()), area.top()));
    const QPoint off = chooser.topLeft() - expected.topLeft();
    QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
             qPrintable(QStringLiteral("chooser at %1,%2, expected at %3,%4")
                            .arg(chooser.x())
                            .arg(chooser.y())
                            .arg(expected.x())
                            .arg(expected.y())));
}

void TestSettingsDialog::examples_are_forms_this_platform_takes() {
    const platform::PathExamples& examples = platform::path_examples();
    SettingsDialog dlg(nullptr);
    QCOMPARE(dlg.edit()->placeholderText(),
             QStringLiteral("例如：") + examples.lan_addresses.join(QStringLiteral(" 或 ")));
    QCOMPARE(dlg.hint()->text(), examples.lan_hint);
    QCOMPARE(dlg.b_browse()->toolTip(), examples.lan_browse_tip);
    QVERIFY(
        dlg.edit_iptv()->placeholderText().endsWith(QStringLiteral(" 或 ") + examples.iptv_file));
    // A bare host is refused in LAN mode, which puts the message with the allowed forms on screen
    // for the checks below.
    dlg.edit()->setText(QStringLiteral("nas"));
    dlg.b_save()->click();
    QCOMPARE(dlg.err()->text(), LAN_ERROR);
    // No drive-letter form ("Z:\", "D:\...") is offered where there are no drive letters.
    for (const QString& text : {dlg.edit()->placeholderText(), dlg.hint()->text(),
                                dlg.err()->text(), dlg.edit_iptv()->placeholderText()})
        QVERIFY2(!text.contains(QStringLiteral(":\\")), qPrintable(text));

    // Every example is an address that the dialog takes.
    for (const QString& address : examples.lan_addresses) {
        // A new dialog for each example, so neither text nor result is left over from the one
        // before.
        SettingsDialog d(nullptr);
        d.edit()->setText(address);
        d.b_save()->click();
        QVERIFY2(d.result() == QDialog::Accepted, qPrintable(address));
    }
    // A list file where the example puts one is taken too.
    const QString list = _dir.path() + examples.iptv_file;
    QVERIFY(QDir().mkpath(QFileInfo(list).path()));
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\n");
    // Closing writes the content out before the dialog looks at the file.
    f.close();
    SettingsDialog d(nullptr);
    d.edit_iptv()->setText(list);
    d.b_save()->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.iptv_source(), list);
}

// 128 and 4 are the ends of the worker range, where one of the two buttons can go no further.
void TestSettingsDialog::spin_boxes_show_plus_and_minus_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<bool>("plus_on");
    QTest::addColumn<bool>("minus_on");
    QTest::newRow("inside the range") << 32 << true << true;
    QTest::newRow("at the top") << 128 << false << true;
    QTest::newRow("at the bottom") << 4 << true << false;
}

void TestSettingsDialog::spin_boxes_show_plus_and_minus() {
    QFETCH(int, workers);
    QFETCH(bool, plus_on);
    QFETCH(bool, minus_on);
    register_font_substitutions();
    qApp->setStyleSheet(global_qss());
    // The style sheet belongs to the whole application, so it is emptied again even when a check
    // leaves early. The guard is declared before the dialog and so runs after the dialog is gone.
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    ProbeOptions probe;
    probe.workers = workers;
    SettingsDialog dlg(nullptr, {}, {}, probe);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSpinBox* box = dlg.spin_workers();
    QCOMPARE(box->size(), QSize(R::px(124), R::px(36)));
    // From here on the name means this picture, not the helper function above. Box coordinates are
    // used directly as its pixels, which fits a device pixel ratio of 1.
    const QImage shown = box->grab().toImage();

    // The two step buttons are the right R.px(14) of the box, one above the other.
    const int w = R::px(14);
    // One pixel is left out at the outer edges for the frame. In a box of 124 by 36 with w = 14,
    // the upper area covers columns 110 to 122 and rows 1 to 17, and the lower one rows 18 to 34.
    const QRect up(box->width() - w, 1, w - 1, box->height() / 2 - 1);
    const QRect down(box->width() - w, box->height() / 2, w - 1, box->height() / 2 - 1);
    const auto bright = [](const QColor& c) {
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    // Up to 23 steps away in each channel still counts, so slightly blended pixels are included.
    const auto dim = [](const QColor& c) {
        return std::abs(c.red() - TEXT_DIM.red()) < 24 &&
               std::abs(c.green() - TEXT_DIM.green()) < 24 &&
               std::abs(c.blue() - TEXT_DIM.blue()) < 24;
    };
    // Returns the smallest rectangle around the matching pixels and their number. Uniting with an
    // empty rectangle gives the other one, so the first match sets it; with no match its width and
    // height are 0, and the size checks below fail.
    const auto ink_in = [&](const QRect& area, auto match) {
        QRect found;
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (match(shown.pixelColor(x, y))) {
                    found |= QRect(x, y, 1, 1);
                    ++count;
                }
            }
        }
        return std::pair{found, count};
    };
    // No light bevel: the buttons lie on the box's own surface.
    const auto [_, light] = ink_in(up.united(down), bright);
    // Bright pixels of both buttons together must stay under a quarter of one button's area: for
    // 13 by 17 that is 221 / 4 = 55. The signs themselves fit in that, a light surface does not.
    QVERIFY2(light < up.width() * up.height() / 4, qPrintable(QString::number(light)));
    // A pixel near the corner, away from the sign, must have exactly the surface colour.
    QCOMPARE(shown.pixelColor(up.left() + 1, up.top() + 1), SURFACE_HI);

    // A plus above (as high as it is wide), a minus below (a flat bar), each bright when it can
    // step and dim at its end of the range.
    const auto [plus, plus_n] = ink_in(up, plus_on ? bright : dim);
    const auto [minus, minus_n] = ink_in(down, minus_on ? bright : dim);
    QVERIFY2(plus.width() >= 5 && plus.height() >= 5 && std::abs(plus.width() - plus.height()) <= 1,
             qPrintable(QStringLiteral("plus %1 x %2").arg(plus.width()).arg(plus.height())));
    QVERIFY2(minus.width() >= 5 && minus.height() <= 3,
             qPrintable(QStringLiteral("minus %1 x %2").arg(minus.width()).arg(minus.height())));
    // The opposite colour may appear only in traces, such as blended edges: for a plus of 20
    // pixels, fewer than 5. This rules out a sign that mixes both states.
    QVERIFY(ink_in(up, plus_on ? dim : bright).second < plus_n / 4);
    QVERIFY(ink_in(down, minus_on ? dim : bright).second < minus_n / 4);
}

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
