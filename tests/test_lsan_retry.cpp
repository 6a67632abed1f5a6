// The test runner (tests/support/lsan-retry.sh) against a child test whose every check passes and
// which is then killed by SIGSEGV at exit in a thread that blocks every signal, as the audio
// library's threads do: the crash counts at once, the crashed process's threads are printed from
// its core dump, and the child is not run a second time. A child that passes runs once and passes.

#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mman.h>

#include <csignal>
#include <pthread.h>
#include <thread>

using namespace qorvel;

namespace {

constexpr char CHILD_FLAG[] = "--child";

// The child's own test: one check that passes.
class PassingTest : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
};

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
int child_main(int argc, char** argv) {
    const bool crash = QByteArray(argv[2]) == "crash";
    const QString marker = QString::fromLocal8Bit(argv[3]);
    int code = 0;
    {
        QCoreApplication app(argc, argv);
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

} // namespace

class TestLsanRetry : public QObject {
    Q_OBJECT
private slots:
    void runs_the_test_data();
    void runs_the_test();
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path()); // the child's private home goes there
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::MergedChannels);
    runner.start(QStringLiteral("bash"),
                 {test::source_dir() + QStringLiteral("/tests/support/lsan-retry.sh"),
                  QCoreApplication::applicationFilePath(), QString::fromLatin1(CHILD_FLAG),
                  crash ? QStringLiteral("crash") : QStringLiteral("pass"),
                  dir.filePath(QStringLiteral("crashed"))});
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

int main(int argc, char** argv) {
    if (argc > 3 && QByteArray(argv[1]) == CHILD_FLAG)
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    TestLsanRetry test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lsan_retry.moc"
