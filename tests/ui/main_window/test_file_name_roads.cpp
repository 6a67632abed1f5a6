// File names that are not UTF-8 on every road of the window: each name of the table lists,
// plays on the real back end, pairs and shows its subtitle, crosses the single-instance hand-off,
// comes back from the settings file as the remembered folder, is rescanned at start-up, dropped,
// named on the command line, and serves as an IPTV list file.

#include "core/app/app_settings.h"
#include "core/app/single_instance.h"
#include "core/playback/player_engine.h"
#include "core/playback/srt_parser.h"
#include "core/sources/iptv.h"
#include "platform/file_names.h"
#include "support/byte_names.h"
#include "support/media_fixtures.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_startup.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <unistd.h>

using namespace qorvel;

namespace {

constexpr int LONG_WAIT_MS = 30000;
constexpr char PRINT_ARG[] = "--print-stored-paths";

// What a fresh process reads back from the settings file: the remembered folder's and the IPTV
// source's bytes, in hexadecimal, one a line.
int print_stored_paths() {
    const std::unique_ptr<QSettings> store = app_settings();
    QTextStream out(stdout);
    out << platform::name_to_bytes(stored_path(*store, KEY_LAST_DIR)).toHex() << '\n'
        << platform::name_to_bytes(load_iptv()).toHex() << '\n';
    return 0;
}

QByteArrayList stored_paths_in_fresh_process() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PRINT_ARG)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {};
    QByteArrayList lines = child.readAllStandardOutput().split('\n');
    for (QByteArray& l : lines)
        l = QByteArray::fromHex(l);
    return lines;
}

QString unique_socket() {
    static int n = 0;
    return QStringLiteral("qorvel-names-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

} // namespace

class TestFileNameRoads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void roads_data();
    void roads();

private:
    std::unique_ptr<MainWindow> make_window(const QStringList& files = {});

    QTemporaryDir _dir;
    QTemporaryDir _runtime;
    QString _video;
    QStringList _warnings;
    std::unique_ptr<MainWindow> _win;
};

void TestFileNameRoads::initTestCase() {
    QVERIFY(_dir.isValid());
    QVERIFY(_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    _video = test::fixture_h264_aac_mp4();
    QVERIFY(!_video.isEmpty());
}

void TestFileNameRoads::init() {
    const std::unique_ptr<QSettings> store = app_settings();
    store->clear();
    store->sync();
    _warnings.clear();
}

void TestFileNameRoads::cleanup() {
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
}

std::unique_ptr<MainWindow> TestFileNameRoads::make_window(const QStringList& files) {
    auto w = std::make_unique<MainWindow>(files);
    w->warn = [this](const QString& title, const QString& text) {
        _warnings << title + u'|' + text;
    };
    w->show();
    return w;
}

void TestFileNameRoads::roads_data() {
    QTest::addColumn<QByteArray>("name");
    for (const test::ByteName& n : test::byte_names())
        QTest::newRow(n.label) << n.bytes;
}

void TestFileNameRoads::roads() {
    QFETCH(QByteArray, name);
    // <root>/<name>/<name>.mp4 with <name>.srt beside it, and <name>.m3u for the IPTV road.
    const QByteArray folder_bytes = QFile::encodeName(_dir.path()) + '/' + name;
    const QByteArray video_bytes = folder_bytes + '/' + name + ".mp4";
    QVERIFY(test::make_folder(folder_bytes));
    QVERIFY(test::copy_file(_video, video_bytes));
    QVERIFY(test::write_bytes(folder_bytes + '/' + name + ".srt",
                              "1\n00:00:00,000 --> 00:00:30,000\n字幕 " + name + "\n"));
    QVERIFY(test::write_bytes(folder_bytes + '/' + name + ".m3u",
                              "#EXTM3U\n#EXTINF:-1,频道\nhttp://127.0.0.1:9/live.ts\n"));
    const QString folder = platform::name_from_bytes(folder_bytes);
    const QString video = platform::name_from_bytes(video_bytes);
    const QString shown_name = platform::display_name(platform::base_name(video));
    const QString cue = detail::decode_subtitle_text("字幕 " + name);

    // Hand-off: a second start's message crosses a real socket to the window, which lists the
    // file's folder and plays the file on the real back end with its paired subtitle.
    _win = make_window();
    SingleInstance primary(unique_socket());
    QVERIFY(primary.become_primary());
    connect(&primary, &SingleInstance::request_received, _win.get(),
            &MainWindow::handle_external_open);
    SingleInstance second(primary.socket_path());
    QVERIFY(!second.become_primary(0.5));
    // The sender waits for the window's answer, which this thread's event loop gives: it sends
    // from a thread of its own, as a second process would.
    std::future<bool> sent =
        std::async(std::launch::async, [&second, &video] { return second.forward({video}); });
    QTRY_VERIFY_WITH_TIMEOUT(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             LONG_WAIT_MS);
    QVERIFY(sent.get());
    QTRY_VERIFY_WITH_TIMEOUT(_win->browse_path() == folder, LONG_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(_win->current_entry() && _win->current_entry()->path == video,
                             LONG_WAIT_MS);
    QCOMPARE(_win->current_entry()->name, shown_name);
    QCOMPARE(_win->playlist->entries().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(engine().position() > 500, LONG_WAIT_MS);
    QLabel* strip = _win->player_area->video_view->subtitle_lbl;
    QTRY_COMPARE_WITH_TIMEOUT(strip->text(), cue, LONG_WAIT_MS);
    QVERIFY(_warnings.isEmpty());

    // The remembered folder and an IPTV list file of that name come back from the settings file
    // in a fresh process as the same bytes.
    QCOMPARE(stored_path(_win->settings(), KEY_LAST_DIR), folder);
    _win->settings().sync();
    const QString list = platform::name_from_bytes(folder_bytes + '/' + name + ".m3u");
    QVERIFY(is_iptv_source(list));
    save_iptv(list);
    QCOMPARE(load_iptv(), list);
    QCOMPARE(stored_paths_in_fresh_process(),
             QByteArrayList({folder_bytes, folder_bytes + '/' + name + ".m3u", QByteArray()}));
    const IptvLoad loaded = load_source(load_iptv());
    QCOMPARE(loaded.entries.size(), 1);
    QCOMPARE(loaded.entries[0].name, QStringLiteral("频道"));
    cleanup();

    // The start-up rescan of the remembered folder finds the file.
    _win = make_window();
    QTRY_VERIFY_WITH_TIMEOUT(_win->playlist->entries().size() == 1, LONG_WAIT_MS);
    QCOMPARE(_win->playlist->entries()[0].path, video);
    QCOMPARE(_win->playlist->entries()[0].subtitle_path.value_or(QString()),
             platform::name_from_bytes(folder_bytes + '/' + name + ".srt"));
    cleanup();

    // A drop of the file's URL as a file manager sends it (percent-encoded bytes) plays it.
    app_settings()->remove(KEY_LAST_DIR);
    _win = make_window();
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 "file://" + video_bytes.toPercentEncoding("/") + "\r\n");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(_win.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(_win.get(), &drop);
    QVERIFY(_win->current_entry());
    QCOMPARE(_win->current_entry()->path, video);
    QTRY_VERIFY_WITH_TIMEOUT(engine().position() > 500, LONG_WAIT_MS);
    cleanup();

    // The command line: the argument's bytes, absolute or relative to a working folder that
    // carries the name itself.
    const QString before = platform::current_folder();
    QVERIFY(::chdir(folder_bytes.constData()) == 0);
    const QByteArray relative = name + ".mp4";
    const char* argv[] = {"qorvelplayer", video_bytes.constData(), relative.constData(),
                          "missing\xff.mp4"};
    const QStringList files = arg_files(process_arguments(4, argv));
    QVERIFY(::chdir(platform::name_to_bytes(before).constData()) == 0);
    QCOMPARE(files, QStringList({video, video}));
}

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], PRINT_ARG) == 0) {
        QCoreApplication app(argc, argv);
        return print_stored_paths();
    }
    QApplication app(argc, argv);
    TestFileNameRoads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_file_name_roads.moc"
