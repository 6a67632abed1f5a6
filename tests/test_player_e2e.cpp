// The real player executable: a first start with files on the command line, then later starts
// that hand their files to it and end at once; file names that are not UTF-8 on that road; a
// start whose settings file is a FIFO; twenty starts in a row with a video on the command line,
// each of which shows a moving picture from its first opening; and a start without any sound
// server, whose song is reported as an error while the window stays.

#include "support/byte_names.h"
#include "support/media_fixtures.h"
#include "support/test_env.h"
#include "support/virtual_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <unistd.h>
#include <vector>

namespace {

QString player_exe() {
    return QDir::cleanPath(qorvel::test::fixture_cache_dir() +
                           QStringLiteral("/../src/qorvelplayer"));
}

// Reads what the process wrote to standard error until `text` shows up or `ms` pass.
bool wait_for_output(QProcess& p, QByteArray& seen, const QByteArray& text, int ms) {
    QDeadlineTimer deadline(ms);
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(200);
        seen += p.readAllStandardError();
    }
    return true;
}

constexpr char EXEC_ARG[] = "--exec-hex";

// QProcess hands arguments over as text, which cannot carry bytes that are not UTF-8; the test
// binary started with "--exec-hex PROGRAM HEX..." becomes PROGRAM with those bytes as arguments.
int exec_hex(int argc, char** argv) {
    std::vector<QByteArray> args;
    for (int i = 2; i < argc; ++i)
        args.push_back(i == 2 ? QByteArray(argv[i]) : QByteArray::fromHex(argv[i]));
    std::vector<char*> raw;
    for (QByteArray& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    return 127;
}

// Starts the player with raw byte arguments.
void start_with_bytes(QProcess& p, const QList<QByteArray>& args) {
    QStringList hex{QString::fromLatin1(EXEC_ARG), player_exe()};
    for (const QByteArray& a : args)
        hex << QString::fromLatin1(a.toHex());
    p.start(QCoreApplication::applicationFilePath(), hex);
}

QProcessEnvironment player_env(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "qorvel.window.info=true");
    return env;
}

bool make_home(const QTemporaryDir& home) {
    const QString runtime = home.filePath("runtime");
    return home.isValid() && QDir().mkpath(runtime) &&
           QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
           QDir().mkpath(home.filePath("config"));
}

void end_player(QProcess& p, QByteArray& seen) {
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(10000);
    }
    seen += p.readAllStandardError();
}

} // namespace

class TestPlayerE2e : public QObject {
    Q_OBJECT
private slots:
    void second_start_hands_files_over();
    void names_that_are_not_utf8();
    void settings_file_that_is_a_fifo();
    void twenty_starts_show_moving_video();
    void no_sound_server();
    void debug_lines_only_when_asked_for();
};

void TestPlayerE2e::second_start_hands_files_over() {
    QVERIFY2(QFile::exists(player_exe()), qPrintable(player_exe()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString runtime = home.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(home.filePath("config")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "qorvel.window.info=true");

    const auto copy = [&](const QString& from, const QString& name) {
        const QString to = home.filePath(name);
        return QFile::copy(from, to) ? to : QString();
    };
    const QString a = copy(qorvel::test::fixture_mp3(), "a.mp3");
    const QString b = copy(qorvel::test::fixture_h264_aac_mp4(), "b.mp4");
    const QString c = copy(qorvel::test::fixture_mp3(), "c 第三.mp3");
    const QString d = copy(qorvel::test::fixture_mp3(), "d.mp3");
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty() && !d.isEmpty());

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(home.path());
    // Relative arguments, a folder and a missing file on the command line.
    first.start(player_exe(), {"a.mp3", "./b.mp4", home.path(), "missing.mp4"});
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(wait_for_output(first, seen, "playlist 2 entries", 60000), seen.constData());
    QVERIFY2(wait_for_output(first, seen, "播放 [a.mp3] 源数=1", 10000), seen.constData());

    // A second start hands its files over and ends with status 0.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(player_exe(), {c, d, a});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!second.readAllStandardError().contains("window shown"));
    QVERIFY2(wait_for_output(first, seen, "playlist 4 entries", 30000), seen.constData());
    QVERIFY2(wait_for_output(first, seen, "播放 [c 第三.mp3] 源数=1", 10000), seen.constData());

    // A start without files only brings the window forward.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(player_exe(), {});
    QVERIFY(third.waitForFinished(60000));
    QCOMPARE(third.exitCode(), 0);

    // The diagnostic log went to the private runtime folder.
    QFile log(runtime + "/qorvelplayer_srcswitch.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY(text.contains("播放 [a.mp3] 源数=1"));
    QVERIFY(text.contains("播放 [c 第三.mp3] 源数=1"));

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(10000);
    }
    seen += first.readAllStandardError();
    QVERIFY2(!seen.contains("ERROR: AddressSanitizer"), seen.constData());
}

void TestPlayerE2e::names_that_are_not_utf8() {
    // 电影 in GBK on the command line plays; a second start hands over a name with a lone 0xFF,
    // which plays too. The log shows the names with U+FFFD.
    QTemporaryDir home;
    QVERIFY(make_home(home));
    const QByteArray folder = QFile::encodeName(home.path()) + "/media\xb5\xe7";
    QVERIFY(qorvel::test::make_folder(folder));
    const QByteArray gbk = folder + "/film\xb5\xe7\xd3\xb0.mp3";
    const QByteArray lone = folder + "/bad\xff.mp3";
    QVERIFY(qorvel::test::copy_file(qorvel::test::fixture_mp3(), gbk));
    QVERIFY(qorvel::test::copy_file(qorvel::test::fixture_mp3(), lone));
    QVERIFY(qorvel::test::copy_file(qorvel::test::fixture_mp3(), folder + "/ok.mp3"));

    QProcess first;
    first.setProcessEnvironment(player_env(home));
    start_with_bytes(first, {gbk});
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(wait_for_output(first, seen, "playlist 3 entries", 60000), seen.constData());
    QVERIFY2(wait_for_output(first, seen, "播放 [film\xef\xbf\xbd\xef\xbf\xbd\xd3\xb0.mp3] 源数=1",
                             10000),
             seen.constData());

    QProcess second;
    second.setProcessEnvironment(player_env(home));
    start_with_bytes(second, {lone});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(wait_for_output(first, seen, "播放 [bad\xef\xbf\xbd.mp3] 源数=1", 30000),
             seen.constData());
    end_player(first, seen);
    QVERIFY2(!seen.contains("ERROR: AddressSanitizer"), seen.constData());
}

void TestPlayerE2e::settings_file_that_is_a_fifo() {
    // A FIFO in the settings file's place: the first start still shows its window (it already
    // owns the single-instance socket), so a second start's file is played there.
    QTemporaryDir home;
    QVERIFY(make_home(home));
    QVERIFY(QDir().mkpath(home.filePath("config/QORVEL-PLAYER")));
    const QString settings = home.filePath("config/QORVEL-PLAYER/Qorvel Player.conf");
    QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
    const QString song = home.filePath("song.mp3");
    QVERIFY(QFile::copy(qorvel::test::fixture_mp3(), song));

    QProcess first;
    first.setProcessEnvironment(player_env(home));
    first.start(player_exe(), {});
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(wait_for_output(first, seen, "window shown", 60000), seen.constData());
    QVERIFY(seen.contains("neither read nor written"));

    QProcess second;
    second.setProcessEnvironment(player_env(home));
    second.start(player_exe(), {song});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(wait_for_output(first, seen, "播放 [song.mp3] 源数=1", 30000), seen.constData());
    QVERIFY(!QDir(home.filePath("runtime"))
                 .entryList({QStringLiteral("qorvel-settings-*")}, QDir::Dirs)
                 .isEmpty());
    // Ended by SIGTERM, the player ends as when its window is closed: the folder of the run's
    // settings goes with it.
    end_player(first, seen);
    QCOMPARE(QDir(home.filePath("runtime"))
                 .entryList({QStringLiteral("qorvel-settings-*")}, QDir::Dirs | QDir::Hidden),
             QStringList());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    struct stat st {};
    QVERIFY(::lstat(QFile::encodeName(settings).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QVERIFY2(!seen.contains("ERROR: AddressSanitizer"), seen.constData());
}

void TestPlayerE2e::debug_lines_only_when_asked_for() {
    // Started from a terminal, the player prints no debug lines of its own categories unless the
    // logging rules ask for them; the diagnostic log's lines stay.
    const QString song_src = qorvel::test::fixture_mp3();
    for (const bool asked : {false, true}) {
        QTemporaryDir home;
        QVERIFY(make_home(home));
        const QString song = home.filePath("song.mp3");
        QVERIFY(QFile::copy(song_src, song));
        QProcessEnvironment env = player_env(home);
        env.remove("QT_LOGGING_RULES");
        if (asked)
            env.insert("QT_LOGGING_RULES", "qorvel.*.debug=true");
        env.insert("QT_MESSAGE_PATTERN", "%{type} %{category}: %{message}");
        QProcess player;
        player.setProcessEnvironment(env);
        player.start(player_exe(), {song});
        QVERIFY(player.waitForStarted());
        QByteArray seen;
        QVERIFY2(wait_for_output(player, seen, "播放 [song.mp3] 源数=1", 60000), seen.constData());
        end_player(player, seen);
        const bool debug_lines =
            seen.startsWith("debug qorvel.") || seen.contains("\ndebug qorvel.");
        QVERIFY2(debug_lines == asked, seen.constData());
        QFile log(home.filePath("runtime/qorvelplayer_srcswitch.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("播放 [song.mp3] 源数=1"));
        QVERIFY2(!seen.contains("ERROR: AddressSanitizer"), seen.constData());
    }
}

void TestPlayerE2e::twenty_starts_show_moving_video() {
    QVERIFY2(QFile::exists(player_exe()), qPrintable(player_exe()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString runtime = home.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(home.filePath("media")));
    const QString film = home.filePath("media/film.mp4");
    QVERIFY(QFile::copy(qorvel::test::fixture_h264_aac_mp4(), film));

    // A real X display of its own: the offscreen platform shows no native video surface, and the
    // start-up order that left the picture black needs the real one.
    qorvel::test::VirtualDisplay xvfb;
    QVERIFY2(xvfb.start(QSize(1280, 800)), "Xvfb did not start");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", xvfb.name());
    // Sanitizer options for the player on X: libxkbcommon-x11 copies the keymap's atom names
    // with strndup() and a length longer than some of the names' buffers (the copy stops at their
    // end, but the strict string checks read the whole length); and each start is killed, so no
    // leak check runs, while full stacks for every allocation slow the GUI thread past the video
    // sink's one-second wait for it ("Failed to start video surface due to main thread blocked").
    env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") +
                                   ":strict_string_checks=0:fast_unwind_on_malloc=1");
    // The engine reports its video sink's first frames (the tenth: the picture moves).
    env.insert("QT_LOGGING_RULES", "qorvel.frames.info=true");
    for (int start = 0; start < 20; ++start) {
        QProcess player;
        player.setProcessEnvironment(env);
        player.start(player_exe(), {film});
        QVERIFY(player.waitForStarted());
        QByteArray seen;
        const bool moving = wait_for_output(player, seen, "video moving", 30000);
        player.kill();
        player.waitForFinished(10000);
        QVERIFY2(moving, qPrintable(QStringLiteral("start %1:\n").arg(start + 1) +
                                    QString::fromUtf8(seen)));
        // Moving from the first opening: a black start that a second opening mended counts.
        QVERIFY2(!seen.contains("opening it again"),
                 qPrintable(QStringLiteral("start %1 needed a second opening:\n").arg(start + 1) +
                            QString::fromUtf8(seen)));
    }
}

void TestPlayerE2e::no_sound_server() {
    QVERIFY2(QFile::exists(player_exe()), qPrintable(player_exe()));
    QTemporaryDir home;
    QVERIFY(make_home(home));
    QVERIFY(QDir().mkpath(home.filePath("media")));
    const QString song = home.filePath("media/song.mp3");
    QVERIFY(QFile::copy(qorvel::test::fixture_mp3(), song));
    QProcessEnvironment env = player_env(home);
    // A server address where nothing listens: no sound server at all.
    env.insert("PULSE_SERVER", "unix:" + home.filePath("runtime/no-such-server"));
    env.insert("QT_LOGGING_RULES", "qorvel.window.info=true;qorvel.engine.info=true");
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(player_exe(), {song});
    QVERIFY(player.waitForStarted());
    QByteArray seen;
    QVERIFY2(wait_for_output(player, seen, "window shown", 30000), seen.constData());
    QVERIFY2(wait_for_output(player, seen, "playback error: 没有可用的音频输出设备", 30000),
             seen.constData());
    // The window stays.
    QTest::qWait(1000);
    QCOMPARE(player.state(), QProcess::Running);
    end_player(player, seen);
    QVERIFY2(!seen.contains("ERROR: AddressSanitizer"), seen.constData());
}

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], EXEC_ARG) == 0)
        return exec_hex(argc, argv);
    QCoreApplication app(argc, argv);
    TestPlayerE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_player_e2e.moc"
