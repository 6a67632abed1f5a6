// The test runner (tests/support/lsan-retry.sh) against child tests.
//
// A child whose every check passes and which is then killed by SIGSEGV at exit in a thread that
// blocks every signal, as the audio library's threads do: the crash counts at once, the crashed
// process's threads are printed from its core dump, and the child is not run a second time. A
// child that passes runs once and passes.
//
// A child that hangs in a test function: what it wrote reaches the runner's output while it is
// still running (so a test that CTest kills at its limit still shows how far it got), and QtTest's
// watchdog, set as ./scripts/test sets it but shorter, stops it with the hung function's name and
// the stack of the thread that hangs.

#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mman.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace qorvel;

namespace {

constexpr char CHILD_FLAG[] = "--child";

// The child's own test: one check that passes.
class PassingTest : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
};

// The child's test that hangs in its second function.
class HangingTest : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
    void hangs();
};

// Waits for nothing, for ever; a frame of its own, so that its name shows in a stack.
[[gnu::noinline]] void hang_here() {
    for (;;)
        ::pause();
}

void HangingTest::hangs() {
    hang_here();
}

// Writes to a page that allows no access, from a thread that blocks every signal: the kernel ends
// the process with SIGSEGV, and no handler of the sanitizers runs.
[[noreturn]] void crash_in_blocked_thread() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    *static_cast<volatile int*>(page) = 1;
    std::abort(); // not reached
}

// The child: runs its test, then, when asked to and only the first time (the marker file does not
// exist yet), crashes at exit. A runner that ran it a second time would see it pass.
// A child asked to hang runs the hanging test instead, until it is stopped.
int child_main(int argc, char** argv) {
    const bool crash = QByteArray(argv[2]) == "crash";
    const QString marker = QString::fromLocal8Bit(argv[3]);
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        if (QByteArray(argv[2]) == "hang") {
            HangingTest test;
            return QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0])});
        }
        PassingTest test;
        code = QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0])});
    }
    if (crash && !QFile::exists(marker)) {
        QFile(marker).open(QIODevice::WriteOnly);
        std::thread(crash_in_blocked_thread).join();
    }
    return code;
}

bool cores_by_pipe() {
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    return pattern.open(QIODevice::ReadOnly) && pattern.readAll().startsWith('|');
}

// Starts the runner on this executable as a child in `mode`, with the child's private home in
// `dir` and QtTest's watchdog at `watchdog_ms`, in a process group of its own (as CTest runs it),
// so that the runner, the child and everything they started can be stopped together.
void start_runner(QProcess& runner, const QTemporaryDir& dir, const QString& mode,
                  int watchdog_ms = 0) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path()); // the child's private home goes there
    if (watchdog_ms > 0)
        env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QString::number(watchdog_ms));
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::MergedChannels);
    runner.setChildProcessModifier([] { ::setpgid(0, 0); });
    runner.start(QStringLiteral("bash"),
                 {test::source_dir() + QStringLiteral("/tests/support/lsan-retry.sh"),
                  QCoreApplication::applicationFilePath(), QString::fromLatin1(CHILD_FLAG), mode,
                  dir.filePath(QStringLiteral("crashed"))});
}

} // namespace

class TestLsanRetry : public QObject {
    Q_OBJECT
private slots:
    void runs_the_test_data();
    void runs_the_test();
    void output_reaches_the_log_as_written();
    void watchdog_names_the_hung_function();
};

void TestLsanRetry::runs_the_test_data() {
    QTest::addColumn<bool>("crash");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("passes") << false << 0;
    QTest::newRow("crashes at exit in a thread that blocks signals") << true << 128 + SIGSEGV;
}

void TestLsanRetry::runs_the_test() {
    QFETCH(bool, crash);
    QFETCH(int, exit_code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess runner;
    start_runner(runner, dir, crash ? QStringLiteral("crash") : QStringLiteral("pass"));
    QVERIFY(runner.waitForFinished(240000));
    const QString output = QString::fromUtf8(runner.readAll());
    qInfo().noquote() << output;
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), exit_code);
    // The child ran once.
    QCOMPARE(output.count(QStringLiteral("Start testing of PassingTest")), 1);
    QVERIFY(!output.contains(QStringLiteral("running again")));
    if (crash && !cores_by_pipe()) {
        // The core dump was found and read: the crashing thread's own frame is named.
        QVERIFY(output.contains(QStringLiteral("the threads of the crashed process")));
        QVERIFY(output.contains(QStringLiteral("crash_in_blocked_thread")));
    }
}

void TestLsanRetry::output_reaches_the_log_as_written() {
    // The child passes its first function and then hangs, with a watchdog that will not fire
    // before it is stopped: its report of the first function reaches the runner's output while
    // it is still running. Then the whole group is killed, as CTest kills a test at its limit.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess runner;
    start_runner(runner, dir, QStringLiteral("hang"), 3600000);
    QVERIFY(runner.waitForStarted());
    const auto stop = qScopeGuard([&runner] {
        ::kill(-pid_t(runner.processId()), SIGKILL);
        runner.waitForFinished();
    });
    const QString passed = QStringLiteral("PASS   : HangingTest::passes()");
    QString output;
    QDeadlineTimer deadline(std::chrono::seconds(120)); // bounds a runner that holds it back
    while (!output.contains(passed) && !deadline.hasExpired() &&
           runner.state() == QProcess::Running) {
        runner.waitForReadyRead(500);
        output += QString::fromUtf8(runner.readAll());
    }
    QVERIFY2(output.contains(passed), qPrintable(output));
    QCOMPARE(runner.state(), QProcess::Running);
    QVERIFY(!output.contains(QStringLiteral("Totals:")));
}

void TestLsanRetry::watchdog_names_the_hung_function() {
    // The watchdog stops the hung child: the runner's output names the function, holds the stack
    // of the thread that hangs (through gdb), and the child is not run a second time.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess runner;
    start_runner(runner, dir, QStringLiteral("hang"), 2000);
    QVERIFY(runner.waitForFinished(240000));
    const QString output = QString::fromUtf8(runner.readAll());
    qInfo().noquote() << output;
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 128 + SIGABRT);
    QVERIFY(output.contains(QStringLiteral("PASS   : HangingTest::passes()")));
    QVERIFY(output.contains(QStringLiteral("HangingTest::hangs() Test function timed out")));
    QVERIFY(output.contains(QStringLiteral("hang_here")));
    QCOMPARE(output.count(QStringLiteral("Start testing of HangingTest")), 1);
    QVERIFY(!output.contains(QStringLiteral("running again")));
}

int main(int argc, char** argv) {
    if (argc > 3 && QByteArray(argv[1]) == CHILD_FLAG)
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    TestLsanRetry test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lsan_retry.moc"
