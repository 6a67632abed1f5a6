// The player's shut-down is bounded. Each case runs in a child process of this test, which closes
// its window and reports how it ended:
//  - a window whose close blocks (as stopping the back end does when the sound server has stopped
//    answering) still ends its process soon after the guard's limit, with exit code 0;
//  - a close that does not block ends the orderly way, not cut short by the guard;
//  - the main window playing a file while its sound server is frozen ends within the player's
//    limit.

#include "core/app/exit_guard.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"
#include "ui/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace qorvel;
using namespace std::chrono_literals;

namespace {

constexpr char CHILD_FLAG[] = "--exit-guard-child";
// What a child returns when its event loop ended the orderly way.
constexpr int ORDERLY_EXIT = 7;
constexpr auto SHORT_LIMIT = 500ms;
// A close that does not block must end the orderly way however busy the machine is: its guard's
// limit is far beyond any orderly shut-down, yet well below the blocking window's minute.
constexpr auto LONG_LIMIT = 30s;
// Ended in time: the blocked window's close alone would last a minute.
constexpr int BOUNDED_MS = 20000;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A window whose close never returns by itself, like a back end waiting on a frozen server.
class BlockingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        std::mutex m;
        std::condition_variable never;
        std::unique_lock lock(m);
        never.wait_for(lock, 60s, [] { return false; });
        QWidget::closeEvent(event);
    }
};

int child_main(int argc, char** argv, const QByteArray& mode) {
    QApplication app(argc, argv);
    if (mode == "blocked" || mode == "quick") {
        std::unique_ptr<QWidget> window =
            mode == "blocked" ? std::make_unique<BlockingWindow>() : std::make_unique<QWidget>();
        const ExitGuard guard(window.get(), mode == "blocked" ? SHORT_LIMIT : LONG_LIMIT);
        window->show();
        QTimer::singleShot(0, window.get(), [&] {
            say("closing");
            window->close();
        });
        app.exec();
        return ORDERLY_EXIT;
    }
    // "frozen": the main window plays a file; once it plays, the parent freezes the sound server
    // and answers on standard input, and the window is closed.
    MainWindow window;
    window.warn = [](const QString&, const QString&) {};
    const ExitGuard guard(&window);
    window.show();
    engine().open_url(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (engine().position() > 300) {
            poll.stop();
            say("playing");
            char answer[8];
            if (std::fgets(answer, sizeof answer, stdin)) {
                say("closing");
                window.close();
            }
        }
    });
    poll.start(20);
    app.exec();
    return ORDERLY_EXIT;
}

} // namespace

class TestExitGuard : public QObject {
    Q_OBJECT
private slots:
    void shut_down_is_bounded_data();
    void shut_down_is_bounded();
};

void TestExitGuard::shut_down_is_bounded_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<int>("within_ms");
    const int limit = int(std::chrono::milliseconds(ExitGuard::LIMIT).count());
    QTest::newRow("close blocks") << QByteArray("blocked") << 0 << BOUNDED_MS;
    QTest::newRow("close returns") << QByteArray("quick") << ORDERLY_EXIT
                                   << int(std::chrono::milliseconds(LONG_LIMIT).count());
    QTest::newRow("playing on a frozen server") << QByteArray("frozen") << 0 << limit + BOUNDED_MS;
}

void TestExitGuard::shut_down_is_bounded() {
    QFETCH(QByteArray, mode);
    QFETCH(int, exit_code);
    QFETCH(int, within_ms);

    test::PulseDaemon server;
    QVERIFY(server.start());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QString media;
    if (mode == "frozen") {
        media = test::fixture_sine_wav(440, 0.5, 48000, 2, 60);
        QVERIFY(!media.isEmpty());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server.server());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // A process ended by the guard never reaches the leak check; the others are not what this
    // test is about.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(CHILD_FLAG), QString::fromLatin1(mode), media});
    QVERIFY(child.waitForStarted());
    const auto wait_line = [&child](const QByteArray& line) {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && child.state() == QProcess::Running) {
            if (child.canReadLine())
                return child.readLine().trimmed() == line;
            child.waitForReadyRead(50);
        }
        return false;
    };
    if (mode == "frozen") {
        QVERIFY(wait_line("playing"));
        server.freeze();
        child.write("go\n");
    }
    QVERIFY(wait_line("closing"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.waitForFinished(60000));
    qInfo() << mode << "ended after" << clock.elapsed() << "ms";
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exit_code);
    QVERIFY2(clock.elapsed() < within_ms, qPrintable(QString::number(clock.elapsed())));
}

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == CHILD_FLAG)
        return child_main(argc, argv, argv[2]);
    QApplication app(argc, argv);
    TestExitGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_exit_guard.moc"
