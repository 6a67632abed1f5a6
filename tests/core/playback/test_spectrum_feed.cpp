/*
 * Runs the spectrum feed against a scripted audio backend, so no sound server or device is needed
 * and the timing is under control. A FakeSetup describes the machine; the backend copies it into
 * each instance, and every stream opened there plays its buffer into the feed's callback. The
 * feed's own thread answers through a Probe, which records lines and pauses under a lock and holds
 * the feed in each pause. A test waits for a given pause count, then checks state that stands
 * still. The Probe is declared before the feed, and the guard that opens the gate after it, so
 * scope exit opens the gate first, then destroys the feed, then the Probe.
 */
#include "core/playback/spectrum_feed.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <unistd.h>

using namespace qorvel;
using platform::LoopbackDevice;

namespace {

// One chunk of mono 16-bit samples holding `bin` full cycles. With a whole number of cycles the
// buffer can be repeated without a jump at the seam. `amp` is a fraction of full scale and must
// stay within -1 to 1 to fit a qint16: 0.1 scales to about 3277.
QByteArray sine_buffer(double bin, double amp) {
    QByteArray raw(CHUNK * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(raw.data());
    for (int m = 0; m < CHUNK; ++m)
        s[m] = static_cast<qint16>(
            std::lround(amp * 32767.0 * std::sin(2.0 * std::numbers::pi * bin * m / CHUNK)));
    return raw;
}

// A capture stream that hands its buffer over every 40 ms on a thread of its own, as the audio
// library would, until it is stopped. With no buffer it stays silent.
class FakeStream : public platform::LoopbackStream {
public:
    FakeStream(platform::LoopbackCallback callback, QByteArray buffer) {
        // Null, not merely empty: an empty buffer that is not null would still start the thread.
        if (buffer.isNull())
            return;
        // The callback and buffer belong to the thread, but `_stop` is reached through `this`, so
        // the thread must end before the object does.
        _thread = std::thread([this, callback = std::move(callback), buffer] {
            while (!_stop.load()) {
                // The first buffer comes at once, before any sleep.
                callback(buffer);
                std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the audio pace
            }
        });
    }
    // Destroying a std::thread that is still joinable would terminate the program.
    ~FakeStream() override { stop(); }
    // Once this returns no further callback runs. It can take up to one 40 ms sleep plus a
    // callback in progress. A second call, or one on a silent stream, finds nothing to join. It
    // must not be called from the callback, which would have the thread join itself.
    void stop() override {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    void close() override {}

private:
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Copied by value into the backend and again into each instance, so later changes to a test's own
// setup do not reach a running feed. `unplugged` is the exception: the copies share one flag. Left
// at its defaults, this is a machine with no devices.
struct FakeSetup {
    std::optional<LoopbackDevice> default_device;
    // Makes the lookup throw, a separate case from a lookup that answers with no device.
    bool default_lookup_fails = false;
    QString output_name;
    QList<LoopbackDevice> devices;
    QByteArray buffer; // delivered by every opened stream; null: silent streams
    // When set, instances made from then on have no device at all.
    std::shared_ptr<std::atomic<bool>> unplugged = std::make_shared<std::atomic<bool>>(false);
};

class FakeInstance : public platform::LoopbackInstance {
public:
    explicit FakeInstance(FakeSetup setup)
        : _setup(std::move(setup)) {}
    std::optional<LoopbackDevice> default_loopback_device() override {
        if (_setup.default_lookup_fails)
            throw platform::LoopbackError("lookup failed");
        return _setup.default_device;
    }
    QString default_output_name() override { return _setup.output_name; }
    QList<LoopbackDevice> loopback_devices() override { return _setup.devices; }
    // The requested format is ignored, so the buffer in the setup must already suit the device it
    // is played for.
    std::unique_ptr<platform::LoopbackStream> open(const LoopbackDevice&, int, int, int,
                                                   platform::LoopbackCallback cb) override {
        return std::make_unique<FakeStream>(std::move(cb), _setup.buffer);
    }

private:
    FakeSetup _setup;
};

class FakeBackend : public platform::LoopbackBackend {
public:
    explicit FakeBackend(FakeSetup setup)
        : _setup(std::move(setup)) {}
    std::unique_ptr<platform::LoopbackInstance> make_instance() override {
        // Read each time an instance is made: a run under way keeps its device, and the next run
        // finds none.
        if (_setup.unplugged->load())
            return std::make_unique<FakeInstance>(FakeSetup{});
        return std::make_unique<FakeInstance>(_setup);
    }

private:
    FakeSetup _setup;
};

// One channel at 48000 Hz, to match the mono samples of sine_buffer.
const LoopbackDevice DEVICE{0, "speakers.monitor", 48000.0, 1};

// What the capture thread reports, and a gate that holds it in each pause until the test lets
// it go on.
struct Probe {
    // Guards `lines` and `pauses`, which the feed's thread appends to while the test reads them.
    QMutex lock;
    QStringList lines;
    QList<double> pauses;
    QSemaphore gate;

    // The callbacks hold a pointer to this Probe, so it has to outlive the feed that gets the
    // options.
    SpectrumFeedOptions options(FakeSetup setup) {
        SpectrumFeedOptions o;
        o.backend = std::make_shared<FakeBackend>(std::move(setup));
        o.report = [this](const QString& line) {
            const QMutexLocker guard(&lock);
            lines << line;
        };
        o.pause = [this](double seconds) {
            {
                const QMutexLocker guard(&lock);
                pauses << seconds;
            }
            // Waits after the lock is released; otherwise the test would block in pause_count()
            // and never get to release the gate. The seconds are only recorded, so a 10 s pause
            // costs no real time.
            gate.acquire();
        };
        return o;
    }
    // The pause is recorded before the wait, so once this reaches n the feed cannot get past pause
    // n without another permit.
    qsizetype pause_count() {
        const QMutexLocker guard(&lock);
        return pauses.size();
    }
    // Returns a copy made under the lock, so the caller can go through it while the feed keeps
    // reporting.
    QStringList lines_now() {
        const QMutexLocker guard(&lock);
        return lines;
    }
    QList<double> pauses_now() {
        const QMutexLocker guard(&lock);
        return pauses;
    }
    // Lets every pause to come pass (before the feed goes away).
    void open_gate() { gate.release(1000); }
};

QString line_of(const char* text) {
    return QString::fromUtf8(SPECTRUM_FAILURE_PREFIX) + QString::fromUtf8(text);
}

} // namespace

class TestSpectrumFeed : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unavailable_feed_does_nothing();
    void device_choice();
    void no_device_backs_off();
    void silent_device_ends_the_run();
    void audio_publishes_and_switching_off_is_quiet();
    void malformed_buffer_fails_without_publishing();
    void published_arrays_are_immutable();
    void default_report_goes_to_stderr();
};

// Without a backend, activate(true) has no effect, and levels() must still give an array that can
// be read.
void TestSpectrumFeed::unavailable_feed_does_nothing() {
    SpectrumFeed feed{SpectrumFeedOptions{}};
    QVERIFY(!feed.available());
    feed.activate(true);
    QVERIFY(!feed.active());
    QVERIFY(!feed.ready());
    QCOMPARE(*feed.levels(), SpectrumLevels{});
}

// Asks for the device directly, with no feed running. The default lookup comes first; if it throws
// or answers none, the output name is matched against the loopback names, which carry an extra
// suffix.
void TestSpectrumFeed::device_choice() {
    const LoopbackDevice other{1, "HDMI Output.monitor", 48000, 2};
    const LoopbackDevice mine{2, "Speakers (Realtek) [Loopback]", 44100, 2};
    FakeSetup setup;
    setup.default_device = mine;
    FakeInstance lookup_answers(setup);
    QCOMPARE(SpectrumFeed::loopback_device(lookup_answers)->index, 2);

    setup.default_lookup_fails = true;
    setup.output_name = "Speakers (Realtek)";
    // The wanted device comes second, so simply taking the first in the list would give index 1
    // and fail.
    setup.devices = {other, mine};
    FakeInstance by_name(setup);
    QCOMPARE(SpectrumFeed::loopback_device(by_name)->index, 2);

    setup.output_name = "speakers (realtek)"; // letter case differs: no match
    FakeInstance wrong_case(setup);
    QVERIFY(!SpectrumFeed::loopback_device(wrong_case));

    setup.default_lookup_fails = false;
    setup.default_device.reset(); // the lookup answers none: the name rule still applies
    setup.output_name = "HDMI Output";
    FakeInstance none_by_lookup(setup);
    QCOMPARE(SpectrumFeed::loopback_device(none_by_lookup)->index, 1);
}

void TestSpectrumFeed::no_device_backs_off() {
    Probe probe;
    {
        SpectrumFeed feed(probe.options(FakeSetup{}));
        // Also covers a failed check that returns early while the feed's thread is held at the
        // gate. The thousand permits let later pauses pass as well.
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        QVERIFY(feed.available());
        feed.activate(false); // never on: nothing happens
        QVERIFY(!feed.active());
        feed.activate(true);
        for (int i = 1; i <= 8; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(i), 10000);
            // The eighth pause is left held, so neither list can grow while both are compared
            // below.
            if (i < 8)
                probe.gate.release();
        }
        // Each pause doubles the one before, up to 10: after 8 would come 16, which is cut to 10.
        QCOMPARE(probe.pauses_now(), (QList<double>{0.5, 1, 2, 4, 8, 10, 10, 10}));
        const QStringList lines = probe.lines_now();
        QCOMPARE(lines.size(), 8);
        for (const QString& line : lines)
            QCOMPARE(line, line_of("未找到可用的 WASAPI 环回设备"));
        QVERIFY(!feed.ready());

        // Switched off and on again within a pause: the pause runs to its end and the runs go
        // on with the longest pause.
        feed.activate(false);
        feed.activate(true);
        probe.gate.release();
        // Had the switching reset the pauses, the ninth would be 0.5.
        QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(9), 10000);
        QCOMPARE(probe.pauses_now().last(), 10.0);
        feed.activate(false);
    }
}

void TestSpectrumFeed::silent_device_ends_the_run() {
    Probe probe;
    FakeSetup setup;
    setup.default_device = DEVICE; // a device whose stream never delivers
    {
        SpectrumFeed feed(probe.options(setup));
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        feed.activate(true);
        // Only the pauses are faked. The wait for missing data runs in real time, hence the longer
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(1), 20000);
        QCOMPARE(probe.lines_now(), QStringList{line_of("环回流无数据，重开设备")});
        QVERIFY(!feed.ready());
        feed.activate(false);
    }
}

void TestSpectrumFeed::audio_publishes_and_switching_off_is_quiet() {
    Probe probe;
    FakeSetup setup;
    setup.default_device = DEVICE;
    setup.buffer = sine_buffer(100, 0.1);
    {
        SpectrumFeed feed(probe.options(setup));
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        feed.activate(true);
        QTRY_VERIFY_WITH_TIMEOUT(feed.ready(), 10000);
        const auto levels = feed.levels();
        // Bin 100 lies in band 24, and amplitude 0.1 is -20 dB. The samples reach the feed
        // unaltered, so the level can be held to a tight 0.003.
        QCOMPARE(std::max_element(levels->begin(), levels->end()) - levels->begin(), 24);
        QVERIFY(std::abs((*levels)[24] - 0.887) < 0.003);

        feed.activate(false);
        // The run ends on the feed's thread some time after activate(false), so this has to be
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!feed.ready(), 10000);
        QVERIFY(probe.lines_now().isEmpty());
        // Switching off does not count as a failure: no line and no pause.
        QCOMPARE(probe.pause_count(), qsizetype(0));
        // The last levels stay published after the run.
        QCOMPARE((*feed.levels())[24] > 0.8, true);

        // Switching on again clears the levels until the next buffer.
        feed.activate(true);
        QVERIFY(!feed.ready());
        QCOMPARE(*feed.levels(), SpectrumLevels{});
        QTRY_VERIFY_WITH_TIMEOUT(feed.ready(), 10000);

        // A run that received audio leaves the pauses starting again at 0.5 s.
        feed.activate(false);
        // The old run must be over before the flag is set, as the flag acts only on instances made
        // afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!feed.ready(), 10000);
        *setup.unplugged = true;
        feed.activate(true);
        QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(1), 10000);
        QCOMPARE(probe.pauses_now(), QList<double>{0.5});
        QCOMPARE(probe.lines_now(), QStringList{line_of("未找到可用的 WASAPI 环回设备")});
        feed.activate(false);
    }
}

void TestSpectrumFeed::malformed_buffer_fails_without_publishing() {
    Probe probe;
    FakeSetup setup;
    setup.default_device = DEVICE;
    setup.buffer = QByteArray(CHUNK * 2 - 1, '\0'); // not whole 16-bit samples
    {
        SpectrumFeed feed(probe.options(setup));
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        feed.activate(true);
        QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(1), 10000);
        const QStringList lines = probe.lines_now();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QString::fromUtf8(SPECTRUM_FAILURE_PREFIX)) &&
                     lines[0].contains("not whole 16-bit samples"),
                 qPrintable(lines[0]));
        QVERIFY(!feed.ready());
        QCOMPARE(*feed.levels(), SpectrumLevels{});
        feed.activate(false);
    }
}

// Calls publish() from the test itself. The setup has no device, so the feed's own runs only fail
// and wait at the gate, and no captured audio replaces the levels under test.
void TestSpectrumFeed::published_arrays_are_immutable() {
    Probe probe;
    {
        SpectrumFeed feed(probe.options(FakeSetup{}));
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        feed.activate(true);
        const BandTable bands = band_bins(48000);
        feed.publish(sine_buffer(100, 0.1), 1, bands);
        QVERIFY(feed.ready());
        const auto first = feed.levels();
        // A copy of the values, not of the pointer: it shows later whether a new publish wrote
        // into the array a reader still holds.
        const SpectrumLevels copy = *first;
        feed.activate(true); // already on: the levels are not cleared
        QCOMPARE(feed.levels(), first);
        feed.publish(sine_buffer(300, 0.5), 1, bands);
        QVERIFY(feed.levels() != first);
        QCOMPARE(*first, copy);
        // Three bytes are one and a half samples. The throw must leave the last good levels in
        // place.
        QVERIFY_THROWS_EXCEPTION(SpectrumError, feed.publish(QByteArray(3, '\0'), 1, bands));
        QVERIFY(feed.levels() != first);
        // The array is still the one from bin 300, whose tone leaves band 24 at zero; the first
        // array had about 0.887 there.
        QCOMPARE((*feed.levels())[24], 0.0);
        feed.activate(false);
    }
}

void TestSpectrumFeed::default_report_goes_to_stderr() {
    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Text written earlier goes to the real standard error before the descriptor is switched.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(dup2(capture.handle(), STDERR_FILENO) >= 0);
    // Flushes first, so that leftover text goes to the file and not to the restored descriptor.
    // Being declared before the feed, it runs after the feed is gone.
    const auto restore = qScopeGuard([saved] {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    });
    Probe probe;
    {
        SpectrumFeedOptions options = probe.options(FakeSetup{});
        options.report = nullptr; // the default: one line on standard error
        SpectrumFeed feed(std::move(options));
        const auto release = qScopeGuard([&] { probe.open_gate(); });
        feed.activate(true);
        // The line is reported before the pause starts, so it has been written by the time the
        // pause is counted.
        QTRY_COMPARE_WITH_TIMEOUT(probe.pause_count(), qsizetype(1), 10000);
        feed.activate(false);
    }
    std::fflush(stderr);
    // The duplicated descriptor shares its file offset with `capture`, and the writes have moved
    // it past the text.
    capture.seek(0);
    const QString written = QString::fromUtf8(capture.readAll());
    // Looks for the line within the output, as other text may reach standard error too. The
    // newline comes from the default report, not from line_of.
    QVERIFY2(written.contains(line_of("未找到可用的 WASAPI 环回设备") + u'\n'),
             qPrintable(written));
}

QTEST_GUILESS_MAIN(TestSpectrumFeed)
#include "test_spectrum_feed.moc"
