// The test runner (tests/support/lsan-retry.sh) against child tests.
//
// A child whose every check passes and which is then killed by SIGSEGV at exit in a thread that
// blocks every signal, as the audio library's threads do: the crash counts at once, the crashed
// process's threads are printed from its core dump, and the child is not run a second time. A
// child that passes runs once and passes.
//
// Which crash at exit runs a second time is read from the core dump's stacks: exactly Qt
// Multimedia's PulseAudio teardown at exit on one thread while a PulseAudio main loop crashes
// handling a reply on another, in nothing but libpulse and the system's libraries, or aborts there
// on one of libpulse's own assertions (with QtTest's crash handler, if any, above it). The stacks
// below are made after what gdb prints of this system's libraries; the runner is run on some of
// them through a stand-in for gdb (the child's real crash is then read as those stacks), and its
// classifier on each of them by itself.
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mman.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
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
// exist yet), crashes at exit (SIGSEGV) or aborts (SIGABRT). A runner that ran it a second time
// would see it pass.
// A child asked to hang runs the hanging test instead, until it is stopped.
int child_main(int argc, char** argv) {
    const QByteArray mode(argv[2]);
    const QString marker = QString::fromLocal8Bit(argv[3]);
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        if (mode == "hang") {
            HangingTest test;
            return QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0])});
        }
        PassingTest test;
        code = QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0])});
    }
    if ((mode == "crash" || mode == "abort") && !QFile::exists(marker)) {
        QFile(marker).open(QIODevice::WriteOnly);
        if (mode == "abort")
            std::thread([] { std::abort(); }).join();
        std::thread(crash_in_blocked_thread).join();
    }
    return code;
}

// Stacks of threads as gdb's "thread apply all bt" prints them from a core dump.

// Qt Multimedia's device list disconnects its PulseAudio context from its static destructor at
// exit (libraries without debug symbols).
constexpr char QT_DISCONNECTS_AT_EXIT[] =
    R"(#0  0x00007f0a9154a3a8 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#1  0x00007f0a9154a3f1 in pa_context_disconnect () at /lib/x86_64-linux-gnu/libpulse.so.0
#2  0x00007f0a91f5b30e in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#3  0x00007f0a91f5d5a8 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#4  0x00007f0a91f369f1 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#5  0x00007f0a9065bff7 in __cxa_finalize () at /lib/x86_64-linux-gnu/libc.so.6
#6  0x00007f0a91f10667 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#7  0x00007f0a91fc0750 in  ()
#8  0x00007f0a91fcb12a in  () at /lib64/ld-linux-x86-64.so.2
#9  0x00007f0a91fce86e in  () at /lib64/ld-linux-x86-64.so.2
#10 0x00007f0a9065c55d in  () at /lib/x86_64-linux-gnu/libc.so.6
#11 0x00007f0a9065c69a in  () at /lib/x86_64-linux-gnu/libc.so.6
#12 0x00007f0a90645251 in  () at /lib/x86_64-linux-gnu/libc.so.6
#13 0x00007f0a90645305 in __libc_start_main () at /lib/x86_64-linux-gnu/libc.so.6
#14 0x000055d1c6a5b321 in _start ()
)";

// The same teardown a moment later, stopping the main loop while its thread holds the loop's lock
// (libc's debug symbols installed).
constexpr char QT_STOPS_LOOP_AT_EXIT[] =
    R"(#0  futex_wait (private=0, expected=2, futex_word=0x6040000a1b10) at ../sysdeps/nptl/futex-internal.h:146
#1  __GI___lll_lock_wait (futex=futex@entry=0x6040000a1b10, private=0) at ./nptl/lowlevellock.c:49
#2  0x00007f0a906a9e51 in lll_mutex_lock_optimized (mutex=0x6040000a1b10) at ./nptl/pthread_mutex_lock.c:48
#3  ___pthread_mutex_lock (mutex=0x6040000a1b10) at ./nptl/pthread_mutex_lock.c:93
#4  0x00007f0a8f64a3d4 in pa_mutex_lock () from /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#5  0x00007f0a9156c64b in pa_threaded_mainloop_stop () from /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f0a91f5b32d in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#7  0x00007f0a91f5d5a8 in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#8  0x00007f0a91f369f1 in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#9  0x00007f0a9065bff7 in __cxa_finalize (d=0x7f0a91fac000) at ./stdlib/cxa_finalize.c:83
#10 0x00007f0a91f10667 in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#11 0x00007f0a91fc0750 in ?? ()
#12 0x00007f0a91fcb12a in _dl_call_fini (closure_map=0x7ffd2e5c1fd0, closure_map@entry=0x7f0a91fc0750) at ./elf/dl-call_fini.c:43
#13 0x00007f0a91fce86e in _dl_fini () at ./elf/dl-fini.c:114
#14 0x00007f0a9065c55d in __run_exit_handlers (status=0, listp=0x7f0a907f1820 <__exit_funcs>, run_list_atexit=run_list_atexit@entry=true, run_dtors=run_dtors@entry=true) at ./stdlib/exit.c:116
#15 0x00007f0a9065c69a in __GI_exit (status=<optimized out>) at ./stdlib/exit.c:146
#16 0x00007f0a90645251 in __libc_start_call_main (main=main@entry=0x55d1c6a5b3e9 <main(int, char**)>, argc=argc@entry=1, argv=argv@entry=0x7ffd2e5c25e8) at ../sysdeps/nptl/libc_start_call_main.h:74
#17 0x00007f0a90645305 in __libc_start_main_impl (main=0x55d1c6a5b3e9 <main(int, char**)>, argc=1, argv=0x7ffd2e5c25e8, init=<optimized out>, fini=<optimized out>, rtld_fini=<optimized out>, stack_end=0x7ffd2e5c25d8) at ../csu/libc-start.c:360
#18 0x000055d1c6a5b321 in _start ()
)";

// The same teardown, where the disconnect left the stack by a tail call: the frame that Qt
// Multimedia called is libpulse's and has no name.
constexpr char QT_UNLINKS_AT_EXIT[] =
    R"(#0  __GI___libc_write (nbytes=1, buf=0x7ffcfb650297, fd=32) at ../sysdeps/unix/sysv/linux/write.c:26
#1  __GI___libc_write (fd=32, buf=0x7ffcfb650297, nbytes=1) at ../sysdeps/unix/sysv/linux/write.c:24
#2  0x00007f1b1664c81f in __interceptor_write(int, void*, SIZE_T) (fd=<optimized out>, ptr=0x7ffcfb650297, count=<optimized out>) at ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:1141
#3  0x00007f1b123a1412 in pa_write () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#4  0x00007f1b16571e3a in pa_mainloop_wakeup () at /lib/x86_64-linux-gnu/libpulse.so.0
#5  0x00007f1b123ab5c9 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#6  0x00007f1b123abbfe in pa_iochannel_free () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#7  0x00007f1b123c286d in pa_pstream_unlink () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#8  0x00007f1b1655cba5 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007f1b1655d408 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#10 0x00007f1b15dab30e in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#11 0x00007f1b15dad5a8 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#12 0x00007f1b15d869f1 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#13 0x00007f1b11a5bff7 in __cxa_finalize (d=0x7f1b15dfc000) at ./stdlib/cxa_finalize.c:83
#14 0x00007f1b15d60667 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#15 0x00007f1b165a1540 in  ()
#16 0x00007f1b16d2712a in _dl_call_fini (closure_map=0x7ffcfb6503c0, closure_map@entry=0x7f1b165a1540) at ./elf/dl-call_fini.c:43
#17 0x00007f1b16d2a86e in _dl_fini () at ./elf/dl-fini.c:114
#18 0x00007f1b11a5c55d in __run_exit_handlers (status=0, listp=0x7f1b11bf1820 <__exit_funcs>, run_list_atexit=run_list_atexit@entry=true, run_dtors=run_dtors@entry=true) at ./stdlib/exit.c:116
#19 0x00007f1b11a5c69a in __GI_exit (status=<optimized out>) at ./stdlib/exit.c:146
)";

// Qt Multimedia calls a named libpulse function other than those of its teardown at exit.
constexpr char QT_CALLS_OTHER_PULSE_FUNCTION_AT_EXIT[] =
    R"(#0  0x00007f1b123a1412 in pa_write () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#1  0x00007f1b1655d408 in pa_stream_write () at /lib/x86_64-linux-gnu/libpulse.so.0
#2  0x00007f1b15dab30e in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#3  0x00007f1b11a5bff7 in __cxa_finalize (d=0x7f1b15dfc000) at ./stdlib/cxa_finalize.c:83
#4  0x00007f1b16d2a86e in _dl_fini () at ./elf/dl-fini.c:114
)";

// The teardown as it shows with Qt's debug symbols installed.
constexpr char QT_RELEASES_ENGINE_AT_EXIT[] =
    R"(#0  0x00007f0a9154a350 in pa_context_unref () at /lib/x86_64-linux-gnu/libpulse.so.0
#1  0x00007f0a91f5b31b in QPulseAudioEngine::release() (this=0x60b000031f40) at ./src/multimedia/pulseaudio/qpulseaudioengine.cpp:353
#2  0x00007f0a91f5d5a8 in QPulseAudioEngine::~QPulseAudioEngine() (this=0x60b000031f40) at ./src/multimedia/pulseaudio/qpulseaudioengine.cpp:312
#3  0x00007f0a91f369f1 in QPulseAudioMediaDevices::~QPulseAudioMediaDevices() (this=0x6040000a0a10) at ./src/multimedia/pulseaudio/qpulseaudiomediadevices.cpp:32
#4  0x00007f0a9065bff7 in __cxa_finalize () at /lib/x86_64-linux-gnu/libc.so.6
#5  0x00007f0a91f10667 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#6  0x00007f0a91fcb12a in  () at /lib64/ld-linux-x86-64.so.2
#7  0x00007f0a91fce86e in  () at /lib64/ld-linux-x86-64.so.2
#8  0x00007f0a9065c55d in  () at /lib/x86_64-linux-gnu/libc.so.6
)";

// Qt Multimedia's static destructor at exit, but not in its PulseAudio teardown (libc's debug
// symbols installed).
constexpr char QT_OTHER_DESTRUCTOR_AT_EXIT[] =
    R"(#0  0x00007f0a906ab2a6 in __GI___libc_free (mem=0x60b000031f40) at ./malloc/malloc.c:3368
#1  0x00007f0a91f41c8d in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#2  0x00007f0a9065bff7 in __cxa_finalize (d=0x7f0a91fac000) at ./stdlib/cxa_finalize.c:83
#3  0x00007f0a91f10667 in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#4  0x00007f0a91fcb12a in _dl_call_fini (closure_map=0x7ffd2e5c1fd0, closure_map@entry=0x7f0a91fc0750) at ./elf/dl-call_fini.c:43
#5  0x00007f0a91fce86e in _dl_fini () at ./elf/dl-fini.c:114
#6  0x00007f0a9065c55d in __run_exit_handlers (status=0, listp=0x7f0a907f1820 <__exit_funcs>, run_list_atexit=run_list_atexit@entry=true, run_dtors=run_dtors@entry=true) at ./stdlib/exit.c:116
)";

// Qt Multimedia drops its PulseAudio context while the program runs (not at exit).
constexpr char QT_DISCONNECTS_WHILE_RUNNING[] =
    R"(#0  0x00007f0a9154a350 in pa_context_disconnect () at /lib/x86_64-linux-gnu/libpulse.so.0
#1  0x00007f0a91f5b30e in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#2  0x00007f0a91f5d5a8 in  () at /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#3  0x00007f0a91b1ad2b in QObject::event(QEvent*) () at /lib/x86_64-linux-gnu/libQt6Core.so.6
#4  0x00007f0a91aec6a8 in QCoreApplication::exec() () at /lib/x86_64-linux-gnu/libQt6Core.so.6
#5  0x000055d1c6a5b87b in main(int, char**) (argc=1, argv=0x7ffd2e5c25e8) at ../tests/test_some_module.cpp:40
)";

// GStreamer's PulseAudio sink disconnects its context at exit, as Qt Multimedia's static
// destructor takes its pipeline down (not Qt Multimedia's device list; libc's debug symbols
// installed).
constexpr char GST_SINK_DISCONNECTS_AT_EXIT[] =
    R"(#0  0x00007f0a9154a350 in pa_context_disconnect () from /lib/x86_64-linux-gnu/libpulse.so.0
#1  0x00007f0a8c3bd051 in ?? () from /lib/x86_64-linux-gnu/gstreamer-1.0/libgstpulseaudio.so
#2  0x00007f0a8c3bd107 in ?? () from /lib/x86_64-linux-gnu/gstreamer-1.0/libgstpulseaudio.so
#3  0x00007f0a919d0a78 in gst_audio_ring_buffer_close_device () from /lib/x86_64-linux-gnu/libgstaudio-1.0.so.0
#4  0x00007f0a8c71bff0 in gst_element_change_state () from /lib/x86_64-linux-gnu/libgstreamer-1.0.so.0
#5  0x00007f0a92143fbb in QGstreamerMediaPlayer::~QGstreamerMediaPlayer() () from /usr/lib/x86_64-linux-gnu/qt6/plugins/multimedia/libgstreamermediaplugin.so
#6  0x00007f0a91f38f10 in ?? () from /lib/x86_64-linux-gnu/libQt6Multimedia.so.6
#7  0x00007f0a9065bff7 in __cxa_finalize (d=0x7f0a91fac000) at ./stdlib/cxa_finalize.c:83
#8  0x00007f0a91fce86e in _dl_fini () at ./elf/dl-fini.c:114
#9  0x00007f0a9065c55d in __run_exit_handlers (status=0, listp=0x7f0a907f1820 <__exit_funcs>, run_list_atexit=run_list_atexit@entry=true, run_dtors=run_dtors@entry=true) at ./stdlib/exit.c:116
)";

// The main thread in its event loop.
constexpr char MAIN_THREAD_RUNNING[] =
    R"(#0  0x00007f0a9071a26f in __GI___poll (fds=0x6030000918a0, nfds=2, timeout=-1) at ../sysdeps/unix/sysv/linux/poll.c:29
#1  0x00007f0a918755b2 in __interceptor_poll(__sanitizer::__sanitizer_pollfd*, __sanitizer::__sanitizer_nfds_t, int) (fds=0x6030000918a0, nfds=2, timeout=-1) at ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4044
#2  0x00007f0a919d998e in  () at /lib/x86_64-linux-gnu/libglib-2.0.so.0
#3  0x00007f0a919d9ccf in g_main_context_iteration () at /lib/x86_64-linux-gnu/libglib-2.0.so.0
#4  0x00007f0a91aec6a8 in QCoreApplication::exec() () at /lib/x86_64-linux-gnu/libQt6Core.so.6
#5  0x000055d1c6a5b87b in main(int, char**) (argc=1, argv=0x7ffd2e5c25e8) at ../tests/test_some_module.cpp:40
)";

// A PulseAudio main loop that crashed handling a reply, in libpulse alone.
constexpr char PULSE_LOOP_CRASHED_IN_DISPATCH[] =
    R"(#0  0x00007f0a8f6320a1 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#1  0x00007f0a8f63240c in pa_pdispatch_run () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#2  0x00007f0a91548cee in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#3  0x00007f0a8f634d13 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#4  0x00007f0a8f637b77 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#5  0x00007f0a9155e308 in pa_mainloop_dispatch () at /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f0a9155e614 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f0a9155e6b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#8  0x00007f0a9156c3b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007f0a8f64a33f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#10 0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#11 0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// The same crash, freeing through the sanitizer runtime, as gdb prints a live process's frames.
constexpr char PULSE_LOOP_CRASHED_FREEING[] =
    R"(#0  0x00007f0a918b4e11 in __asan::Allocator::Deallocate(void*, unsigned long, unsigned long, __sanitizer::BufferedStackTrace*, __asan::AllocType) () from /lib/x86_64-linux-gnu/libasan.so.8
#1  0x00007f0a918e7ec8 in __interceptor_free () from /lib/x86_64-linux-gnu/libasan.so.8
#2  0x00007f0a8f633a2b in ?? () from /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#3  0x00007f0a91548cee in ?? () from /lib/x86_64-linux-gnu/libpulse.so.0
#4  0x00007f0a8f637b77 in ?? () from /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#5  0x00007f0a9155e308 in pa_mainloop_dispatch () from /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f0a9155e614 in pa_mainloop_iterate () from /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f0a9155e6b0 in pa_mainloop_run () from /lib/x86_64-linux-gnu/libpulse.so.0
#8  0x00007f0a9156c3b9 in ?? () from /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007f0a8f64a33f in ?? () from /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#10 0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#11 0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// A PulseAudio main loop that crashed while it waited for the server (not handling a reply).
constexpr char PULSE_LOOP_CRASHED_IN_POLL[] =
    R"(#0  0x00007f0a9071a26f in __GI___poll (fds=0x603000087880, nfds=2, timeout=-1) at ../sysdeps/unix/sysv/linux/poll.c:29
#1  0x00007f0a918755b2 in __interceptor_poll(__sanitizer::__sanitizer_pollfd*, __sanitizer::__sanitizer_nfds_t, int) (fds=0x603000087880, nfds=2, timeout=-1) at ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4044
#2  0x00007f0a9156c2e1 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#3  0x00007f0a9155dfa4 in pa_mainloop_poll () at /lib/x86_64-linux-gnu/libpulse.so.0
#4  0x00007f0a9155e606 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#5  0x00007f0a9155e6b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f0a9156c3b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f0a8f64a33f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#8  0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#9  0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// A PulseAudio main loop whose own assertion failed on the state Qt's teardown freed, preparing its
// next wait: it aborted, and QtTest's crash handler (which prints the stacks) is still on its
// stack.
constexpr char PULSE_LOOP_ABORTED_IN_PREPARE[] =
    R"(#0  0x00007f7e606f1c17 in __GI___wait4 (pid=28322, stat_loc=0x0, options=0, usage=0x0) at ../sysdeps/unix/sysv/linux/wait4.c:30
#1  0x00007f7e6527d6ff in __interceptor_waitpid(int, int*, int) (pid=<optimized out>, status=0x0, options=<optimized out>) at ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:2518
#2  0x00007f7e651cb045 in  () at /lib/x86_64-linux-gnu/libQt6Test.so.6
#3  0x00007f7e651c61d5 in  () at /lib/x86_64-linux-gnu/libQt6Test.so.6
#4  <signal handler called>
#5  __pthread_kill_implementation (threadid=<optimized out>, signo=signo@entry=6, no_tid=no_tid@entry=0) at ./nptl/pthread_kill.c:44
#6  0x00007f7e606a8f4f in __pthread_kill_internal (signo=6, threadid=<optimized out>) at ./nptl/pthread_kill.c:78
#7  0x00007f7e60659fb2 in __GI_raise (sig=sig@entry=6) at ../sysdeps/posix/raise.c:26
#8  0x00007f7e60644472 in __GI_abort () at ./stdlib/abort.c:79
#9  0x00007f7e65173575 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#10 0x00007f7e65174c5a in pa_mainloop_prepare () at /lib/x86_64-linux-gnu/libpulse.so.0
#11 0x00007f7e651755f8 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#12 0x00007f7e651756b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#13 0x00007f7e651833b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#14 0x00007f7e6379833f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#15 0x00007f7e606a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#16 0x00007f7e607278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// The same abort handling a reply (the dispatcher's reference count), without a crash handler.
constexpr char PULSE_LOOP_ABORTED_IN_DISPATCH[] =
    R"(#0  __pthread_kill_implementation (threadid=<optimized out>, signo=signo@entry=6, no_tid=no_tid@entry=0) at ./nptl/pthread_kill.c:44
#1  0x00007fd0848a8f4f in __pthread_kill_internal (signo=6, threadid=<optimized out>) at ./nptl/pthread_kill.c:78
#2  0x00007fd084859fb2 in __GI_raise (sig=sig@entry=6) at ../sysdeps/posix/raise.c:26
#3  0x00007fd084844472 in __GI_abort () at ./stdlib/abort.c:79
#4  0x00007fd0851bd455 in pa_pdispatch_run () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#5  0x00007fd08935fcee in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007fd0851bfd13 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#7  0x00007fd0851c2b77 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#8  0x00007fd089375308 in pa_mainloop_dispatch () at /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007fd089375614 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#10 0x00007fd0893756b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#11 0x00007fd0893833b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#12 0x00007fd0851d533f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#13 0x00007fd0848a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#14 0x00007fd0849278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// A PulseAudio main loop that aborted, with a signal handler of the test's own code on its stack.
constexpr char PULSE_LOOP_ABORTED_UNDER_OUR_HANDLER[] =
    R"(#0  0x000055d1c6a352a2 in (anonymous namespace)::on_fatal_signal(int) () at ../tests/test_some_module.cpp:68
#1  <signal handler called>
#2  __pthread_kill_implementation (threadid=<optimized out>, signo=signo@entry=6, no_tid=no_tid@entry=0) at ./nptl/pthread_kill.c:44
#3  0x00007f7e60659fb2 in __GI_raise (sig=sig@entry=6) at ../sysdeps/posix/raise.c:26
#4  0x00007f7e60644472 in __GI_abort () at ./stdlib/abort.c:79
#5  0x00007f7e65173575 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f7e65174c5a in pa_mainloop_prepare () at /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f7e651755f8 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#8  0x00007f7e651756b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007f7e651833b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#10 0x00007f7e606a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
)";

// GStreamer's PulseAudio sink crashed in its stream callback on its own main loop.
constexpr char GST_SINK_LOOP_CRASHED[] =
    R"(#0  0x00007f0a91564df0 in pa_stream_get_state () at /lib/x86_64-linux-gnu/libpulse.so.0
#1  0x00007f0a8c44b237 in  () at /lib/x86_64-linux-gnu/gstreamer-1.0/libgstpulseaudio.so
#2  0x00007f0a9156506f in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#3  0x00007f0a915681c8 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#4  0x00007f0a8f6320a1 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#5  0x00007f0a8f63240c in pa_pdispatch_run () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#6  0x00007f0a91548cee in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f0a8f634d13 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#8  0x00007f0a8f637b77 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#9  0x00007f0a9155e308 in pa_mainloop_dispatch () at /lib/x86_64-linux-gnu/libpulse.so.0
#10 0x00007f0a9155e614 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#11 0x00007f0a9155e6b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#12 0x00007f0a9156c3b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#13 0x00007f0a8f64a33f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#14 0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#15 0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// Our capture crashed in its read callback on its PulseAudio main loop.
constexpr char CAPTURE_LOOP_CRASHED[] =
    R"(#0  0x000055d1c6b1e2a4 in qorvel::platform::(anonymous namespace)::PulseStream::on_read(pa_stream*, unsigned long, void*) (stream=0x611000012340, self=0x60c000044f80) at ../src/platform/loopback_pulse.cpp:330
#1  0x00007f0a915681c8 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#2  0x00007f0a8f6320a1 in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#3  0x00007f0a8f63240c in pa_pdispatch_run () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#4  0x00007f0a91548cee in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#5  0x00007f0a9155e308 in pa_mainloop_dispatch () at /lib/x86_64-linux-gnu/libpulse.so.0
#6  0x00007f0a9155e614 in pa_mainloop_iterate () at /lib/x86_64-linux-gnu/libpulse.so.0
#7  0x00007f0a9155e6b0 in pa_mainloop_run () at /lib/x86_64-linux-gnu/libpulse.so.0
#8  0x00007f0a9156c3b9 in  () at /lib/x86_64-linux-gnu/libpulse.so.0
#9  0x00007f0a8f64a33f in  () at /usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so
#10 0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#11 0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// A thread of the test crashed in our code.
constexpr char OUR_THREAD_CRASHED[] =
    R"(#0  0x000055d1c6a352a2 in (anonymous namespace)::crash_in_blocked_thread() () at ../tests/test_lsan_retry.cpp:68
#1  0x000055d1c6a4f370 in std::__invoke_impl<void, void (*)()>(std::__invoke_other, void (*&&)()) (__f=@0x6020000064d8: 0x55d1c6a35168 <(anonymous namespace)::crash_in_blocked_thread()>) at /usr/include/c++/12/bits/invoke.h:61
#2  0x000055d1c6a4f04b in std::thread::_State_impl<std::thread::_Invoker<std::tuple<void (*)()> > >::_M_run() (this=0x6020000064d0) at /usr/include/c++/12/bits/std_thread.h:210
#3  0x00007f0a906d44a3 in  () at /lib/x86_64-linux-gnu/libstdc++.so.6
#4  0x00007f0a906a71f5 in start_thread (arg=<optimized out>) at ./nptl/pthread_create.c:442
#5  0x00007f0a907278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81
)";

// One thread of a core dump: its id and name (gdb names threads only in a live process) and its
// stack.
struct ThreadStack {
    int lwp;
    const char* frames;
    const char* name = nullptr;
};

// What "thread apply all bt" prints of a process that crashed on thread `crashed`.
QByteArray core_stacks(int crashed, std::initializer_list<ThreadStack> threads) {
    QByteArray text = "Program terminated with signal SIGSEGV, Segmentation fault.\n";
    text += "#0  0x00007f0a8f6320a1 in ?? ()\n";
    text +=
        "[Current thread is 1 (Thread 0x7f0a8e5ff6c0 (LWP " + QByteArray::number(crashed) + "))]\n";
    int number = int(threads.size());
    for (const ThreadStack& t : threads) {
        text += "\nThread " + QByteArray::number(number--) + " (Thread 0x7f0a8e5ff6c0 (LWP " +
                QByteArray::number(t.lwp) + ")" +
                (t.name ? " \"" + QByteArray(t.name) + '"' : QByteArray()) + "):\n";
        text += t.frames;
    }
    return text;
}

constexpr int MAIN = 4000;
constexpr int LOOP = 4001;
constexpr int OTHER_LOOP = 4002;

// Qt's teardown on the main thread while its PulseAudio loop crashes handling a reply, with
// GStreamer's sink loop idle beside them.
QByteArray qt_teardown_crash() {
    return core_stacks(LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                              {OTHER_LOOP, PULSE_LOOP_CRASHED_IN_POLL},
                              {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}});
}

// GStreamer's sink crashes on its loop while Qt's teardown runs.
QByteArray sink_loop_crash() {
    return core_stacks(OTHER_LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                                    {OTHER_LOOP, GST_SINK_LOOP_CRASHED},
                                    {LOOP, PULSE_LOOP_CRASHED_IN_POLL}});
}

// Our capture crashes on its loop while Qt's teardown runs.
QByteArray capture_loop_crash() {
    return core_stacks(OTHER_LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                                    {OTHER_LOOP, CAPTURE_LOOP_CRASHED},
                                    {LOOP, PULSE_LOOP_CRASHED_IN_POLL}});
}

// Qt's teardown on the main thread while its PulseAudio loop aborts on a failed assertion of its
// own.
QByteArray qt_teardown_abort() {
    return core_stacks(LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                              {OTHER_LOOP, PULSE_LOOP_CRASHED_IN_POLL},
                              {LOOP, PULSE_LOOP_ABORTED_IN_PREPARE}});
}

// Runs the runner's classifier on `stacks`; its exit code (0: Qt Multimedia's teardown crash).
int classify(const QByteArray& stacks) {
    QProcess awk;
    awk.start(QStringLiteral("awk"),
              {QStringLiteral("-f"),
               test::source_dir() + QStringLiteral("/tests/support/qt-pulse-teardown.awk")});
    if (!awk.waitForStarted())
        return -1;
    awk.write(stacks);
    awk.closeWriteChannel();
    if (!awk.waitForFinished(30000) || awk.exitStatus() != QProcess::NormalExit)
        return -1;
    const QByteArray errors = awk.readAllStandardError();
    if (!errors.isEmpty())
        qWarning().noquote() << errors;
    return awk.exitCode();
}

// Writes a stand-in for gdb into `dir` that says every core is the test's and prints `stacks` as
// its threads; returns its path.
QString write_gdb_stand_in(const QTemporaryDir& dir, const QByteArray& stacks) {
    QFile stacks_file(dir.filePath(QStringLiteral("stacks.txt")));
    if (!stacks_file.open(QIODevice::WriteOnly) || stacks_file.write(stacks) != stacks.size())
        return {};
    stacks_file.close();
    const QString path = dir.filePath(QStringLiteral("gdb"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The executable is the argument before the core, the last one.
    const QByteArray text = "#!/bin/sh\n"
                            "exe=; prev=\n"
                            "for arg; do exe=$prev; prev=$arg; done\n"
                            "echo \"Core was generated by \\`$exe --child'.\"\n"
                            "cat '" +
                            stacks_file.fileName().toLocal8Bit() + "'\n";
    if (script.write(text) != text.size())
        return {};
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool cores_by_pipe() {
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    return pattern.open(QIODevice::ReadOnly) && pattern.readAll().startsWith('|');
}

// Starts the runner on this executable as a child in `mode`, with the child's private home in
// `dir` and QtTest's watchdog at `watchdog_ms`, in a process group of its own (as CTest runs it),
// so that the runner, the child and everything they started can be stopped together.
void start_runner(QProcess& runner, const QTemporaryDir& dir, const QString& mode,
                  int watchdog_ms = 0, const QString& gdb = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path()); // the child's private home goes there
    if (!gdb.isEmpty())
        env.insert(QStringLiteral("LSAN_RETRY_GDB"), gdb);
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
    void classifies_crash_stacks_data();
    void classifies_crash_stacks();
    void output_reaches_the_log_as_written();
    void watchdog_names_the_hung_function();
};

void TestLsanRetry::runs_the_test_data() {
    // mode: how the child ends ("pass"; "crash": SIGSEGV at exit; "abort": SIGABRT at exit)
    // stacks: what the core dump's threads show (empty: the real core dump, read by gdb)
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("stacks");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<int>("runs");
    QTest::newRow("passes") << "pass" << QByteArray() << 0 << 1;
    QTest::newRow("crashes at exit in a thread that blocks signals")
        << "crash" << QByteArray() << 128 + SIGSEGV << 1;
    QTest::newRow("aborts at exit") << "abort" << QByteArray() << 128 + SIGABRT << 1;
    QTest::newRow("Qt Multimedia's PulseAudio teardown crashed")
        << "crash" << qt_teardown_crash() << 0 << 2;
    QTest::newRow("Qt Multimedia's PulseAudio teardown failed libpulse's assertion")
        << "abort" << qt_teardown_abort() << 0 << 2;
    QTest::newRow("GStreamer's sink crashed on its PulseAudio thread")
        << "crash" << sink_loop_crash() << 128 + SIGSEGV << 1;
    QTest::newRow("our capture crashed on its PulseAudio thread")
        << "crash" << capture_loop_crash() << 128 + SIGSEGV << 1;
}

void TestLsanRetry::runs_the_test() {
    QFETCH(QString, mode);
    QFETCH(QByteArray, stacks);
    QFETCH(int, exit_code);
    QFETCH(int, runs);
    if (!stacks.isEmpty() && cores_by_pipe() &&
        QStandardPaths::findExecutable(QStringLiteral("coredumpctl")).isEmpty())
        QSKIP("core dumps go to a program the runner cannot ask (no coredumpctl)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString gdb;
    if (!stacks.isEmpty()) {
        gdb = write_gdb_stand_in(dir, stacks);
        QVERIFY(!gdb.isEmpty());
    }
    QProcess runner;
    start_runner(runner, dir, mode, 0, gdb);
    QVERIFY(runner.waitForFinished(240000));
    const QString output = QString::fromUtf8(runner.readAll());
    qInfo().noquote() << output;
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), exit_code);
    QCOMPARE(output.count(QStringLiteral("Start testing of PassingTest")), runs);
    QCOMPARE(output.contains(QStringLiteral(
                 "Qt Multimedia's PulseAudio teardown crashed at exit after every check passed; "
                 "running again")),
             runs == 2);
    if (mode != QLatin1String("pass") && !cores_by_pipe()) {
        // The core dump was found and read: the threads it shows are printed.
        QVERIFY(output.contains(QStringLiteral("the threads of the crashed process")));
        if (stacks.isEmpty())
            QVERIFY(output.contains(mode == QLatin1String("crash")
                                        ? QStringLiteral("crash_in_blocked_thread")
                                        : QStringLiteral("abort")));
        else
            QVERIFY(output.contains(QString::fromUtf8(stacks.left(stacks.indexOf('\n')))));
    }
}

void TestLsanRetry::classifies_crash_stacks_data() {
    QTest::addColumn<QByteArray>("stacks");
    QTest::addColumn<bool>("retried");
    QTest::newRow("Qt's teardown stops the loop; the loop crashes in a reply")
        << qt_teardown_crash() << true;
    QTest::newRow("Qt's teardown disconnects; the loop crashes in a reply (no libc symbols)")
        << core_stacks(LOOP,
                       {{MAIN, QT_DISCONNECTS_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << true;
    QTest::newRow("Qt's teardown; the loop crashes freeing, in the sanitizer's frames")
        << core_stacks(LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_FREEING}})
        << true;
    QTest::newRow("Qt's teardown with Qt's debug symbols")
        << core_stacks(LOOP,
                       {{LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}, {MAIN, QT_RELEASES_ENGINE_AT_EXIT}})
        << true;
    QTest::newRow("Qt's teardown leaves the disconnect by a tail call; the loop crashes in a reply")
        << core_stacks(LOOP, {{MAIN, QT_UNLINKS_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << true;
    QTest::newRow("Qt Multimedia writes a stream at exit; the loop crashes in a reply")
        << core_stacks(LOOP, {{MAIN, QT_CALLS_OTHER_PULSE_FUNCTION_AT_EXIT},
                              {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << false;
    QTest::newRow("Qt's teardown; the loop aborts preparing, under QtTest's crash handler")
        << qt_teardown_abort() << true;
    QTest::newRow("Qt's teardown; the loop aborts in a reply")
        << core_stacks(LOOP,
                       {{MAIN, QT_STOPS_LOOP_AT_EXIT}, {LOOP, PULSE_LOOP_ABORTED_IN_DISPATCH}})
        << true;
    QTest::newRow("a PulseAudio loop aborts under a handler of ours during Qt's teardown")
        << core_stacks(
               LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT}, {LOOP, PULSE_LOOP_ABORTED_UNDER_OUR_HANDLER}})
        << false;
    QTest::newRow("a PulseAudio loop aborts in a reply while the program runs")
        << core_stacks(LOOP, {{MAIN, MAIN_THREAD_RUNNING}, {LOOP, PULSE_LOOP_ABORTED_IN_DISPATCH}})
        << false;
    QTest::newRow("GStreamer's sink crashes on its PulseAudio thread during Qt's teardown")
        << sink_loop_crash() << false;
    QTest::newRow("our capture crashes on its PulseAudio thread during Qt's teardown")
        << capture_loop_crash() << false;
    QTest::newRow("our capture's PulseAudio thread crashes in libpulse during Qt's teardown")
        << core_stacks(LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                              {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH, "qorvel-capture"}})
        << false;
    QTest::newRow("a thread of ours crashes during Qt's teardown")
        << core_stacks(OTHER_LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT},
                                    {OTHER_LOOP, OUR_THREAD_CRASHED},
                                    {LOOP, PULSE_LOOP_CRASHED_IN_POLL}})
        << false;
    QTest::newRow("a PulseAudio loop crashes waiting for the server during Qt's teardown")
        << core_stacks(LOOP, {{MAIN, QT_STOPS_LOOP_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_IN_POLL}})
        << false;
    QTest::newRow("a PulseAudio loop crashes in a reply while the program runs")
        << core_stacks(LOOP, {{MAIN, MAIN_THREAD_RUNNING}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << false;
    QTest::newRow("a PulseAudio loop crashes in a reply; Qt drops its context while running")
        << core_stacks(
               LOOP, {{MAIN, QT_DISCONNECTS_WHILE_RUNNING}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << false;
    QTest::newRow("a PulseAudio loop crashes in a reply; Qt Multimedia at exit elsewhere")
        << core_stacks(
               LOOP, {{MAIN, QT_OTHER_DESTRUCTOR_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << false;
    QTest::newRow("a PulseAudio loop crashes in a reply; GStreamer's sink disconnects at exit")
        << core_stacks(
               LOOP, {{MAIN, GST_SINK_DISCONNECTS_AT_EXIT}, {LOOP, PULSE_LOOP_CRASHED_IN_DISPATCH}})
        << false;
}

void TestLsanRetry::classifies_crash_stacks() {
    QFETCH(QByteArray, stacks);
    QFETCH(bool, retried);
    QCOMPARE(classify(stacks), retried ? 0 : 1);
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
    // The watchdog's abort is no crash at exit: its core dump is not read.
    QVERIFY(!output.contains(QStringLiteral("the threads of the crashed process")));
}

int main(int argc, char** argv) {
    if (argc > 3 && QByteArray(argv[1]) == CHILD_FLAG)
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    TestLsanRetry test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lsan_retry.moc"
