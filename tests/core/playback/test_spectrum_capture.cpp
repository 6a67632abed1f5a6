// The spectrum feed against a real PulseAudio daemon of this test's own: a sine played into its
// null sink is captured from the sink's monitor, and killing the daemon ends the runs with the
// standard-error line and growing pauses. A feed switched off and destroyed at any moment after
// the daemon died lets go of every library instance and stream it made.

#include "core/playback/spectrum_feed.h"
#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace qorvel;

namespace {

struct Report {
    QMutex lock;
    QStringList lines;
    QList<qint64> line_at; // ms on `clock`
    QList<double> pauses;
    QElapsedTimer clock;

    QStringList lines_now() {
        const QMutexLocker guard(&lock);
        return lines;
    }
};

int peak_band(const SpectrumLevels& lv) {
    return static_cast<int>(std::max_element(lv.begin(), lv.end()) - lv.begin());
}

// How many library instances and streams made through a CountingBackend are alive.
struct Alive {
    std::atomic<int> instances{0};
    std::atomic<int> streams{0};
};

class CountingStream : public platform::LoopbackStream {
public:
    CountingStream(std::unique_ptr<platform::LoopbackStream> real, std::shared_ptr<Alive> alive)
        : _real(std::move(real))
        , _alive(std::move(alive)) {
        ++_alive->streams;
    }
    ~CountingStream() override {
        _real.reset();
        --_alive->streams;
    }
    void stop() override { _real->stop(); }
    void close() override { _real->close(); }

private:
    std::unique_ptr<platform::LoopbackStream> _real;
    std::shared_ptr<Alive> _alive;
};

class CountingInstance : public platform::LoopbackInstance {
public:
    CountingInstance(std::unique_ptr<platform::LoopbackInstance> real, std::shared_ptr<Alive> alive)
        : _real(std::move(real))
        , _alive(std::move(alive)) {
        ++_alive->instances;
    }
    ~CountingInstance() override {
        _real.reset();
        --_alive->instances;
    }
    std::optional<platform::LoopbackDevice> default_loopback_device() override {
        return _real->default_loopback_device();
    }
    QString default_output_name() override { return _real->default_output_name(); }
    QList<platform::LoopbackDevice> loopback_devices() override {
        return _real->loopback_devices();
    }
    std::unique_ptr<platform::LoopbackStream> open(const platform::LoopbackDevice& device, int rate,
                                                   int channels, int frames,
                                                   platform::LoopbackCallback cb) override {
        return std::make_unique<CountingStream>(
            _real->open(device, rate, channels, frames, std::move(cb)), _alive);
    }

private:
    std::unique_ptr<platform::LoopbackInstance> _real;
    std::shared_ptr<Alive> _alive;
};

// The PulseAudio backend, counting what it hands out.
class CountingBackend : public platform::LoopbackBackend {
public:
    CountingBackend(std::shared_ptr<platform::LoopbackBackend> real, std::shared_ptr<Alive> alive)
        : _real(std::move(real))
        , _alive(std::move(alive)) {}
    std::unique_ptr<platform::LoopbackInstance> make_instance() override {
        return std::make_unique<CountingInstance>(_real->make_instance(), _alive);
    }

private:
    std::shared_ptr<platform::LoopbackBackend> _real;
    std::shared_ptr<Alive> _alive;
};

} // namespace

class TestSpectrumCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captures_the_null_sink();
    void switched_off_after_the_server_died_data();
    void switched_off_after_the_server_died();
};

void TestSpectrumCapture::captures_the_null_sink() {
    test::PulseDaemon daemon;
    QVERIFY(daemon.start());
    // 2343.75 Hz is FFT bin 100 at 48000 Hz; amplitude 0.1 of full scale.
    const QString wav = test::fixture_sine_wav(2343.75, 0.1, 48000, 1, 60);
    QVERIFY(!wav.isEmpty());

    Report report;
    report.clock.start();
    SpectrumFeedOptions options;
    options.backend = platform::make_pulse_loopback_backend(daemon.server());
    options.report = [&report](const QString& line) {
        const QMutexLocker guard(&report.lock);
        report.lines << line;
        report.line_at << report.clock.elapsed();
        qInfo().noquote() << line; // what standard error would show
    };
    options.pause = [&report](double seconds) {
        {
            const QMutexLocker guard(&report.lock);
            report.pauses << seconds;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); // the real pause
    };
    SpectrumFeed feed(std::move(options));
    QVERIFY(feed.available());

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), daemon.server());
    player.setProcessEnvironment(env);
    player.start(QStringLiteral("paplay"), {wav});
    QVERIFY(player.waitForStarted());
    const auto stop_player = qScopeGuard([&] {
        player.kill();
        player.waitForFinished();
    });

    feed.activate(true);
    // Band 24 (bins 93-109) peaks at about (-20 + 6 * 24 / 35 + 62) / 52 = 0.887.
    QTRY_VERIFY_WITH_TIMEOUT(feed.ready() && peak_band(*feed.levels()) == 24 &&
                                 std::abs((*feed.levels())[24] - 0.887) < 0.03,
                             30000);

    // Switching off stops capture quietly.
    feed.activate(false);
    QTRY_VERIFY_WITH_TIMEOUT(!feed.ready(), 10000);
    QVERIFY(report.lines_now().isEmpty());

    // On again, then the server dies: the run ends with the line, and the pauses grow.
    feed.activate(true);
    QTRY_VERIFY_WITH_TIMEOUT(feed.ready(), 30000);
    daemon.kill();
    QTRY_VERIFY_WITH_TIMEOUT(report.lines_now().size() >= 4, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!feed.ready(), 10000);
    feed.activate(false);

    const QMutexLocker guard(&report.lock);
    const QString prefix = QString::fromUtf8(SPECTRUM_FAILURE_PREFIX);
    // The stream of the dead server delivers nothing more: the first run ends by the stall rule.
    QCOMPARE(report.lines.first(), prefix + QStringLiteral("环回流无数据，重开设备"));
    for (const QString& line : report.lines) {
        QVERIFY2(line.startsWith(prefix) && line.size() > prefix.size(), qPrintable(line));
    }
    QVERIFY(report.pauses.size() >= 3);
    QCOMPARE(report.pauses.mid(0, 3), (QList<double>{0.5, 1.0, 2.0}));
    // Each run after a pause comes no earlier than the pause allows.
    for (int i = 1; i < 4; ++i)
        QVERIFY(report.line_at[i] - report.line_at[i - 1] >= report.pauses[i - 1] * 1000 - 50);
}

void TestSpectrumCapture::switched_off_after_the_server_died_data() {
    QTest::addColumn<int>(
        "after_ms"); // from the kill to switching off; -1: after the first failure
    QTest::newRow("at once") << 0;
    QTest::newRow("while the stream waits for data") << 1500;
    QTest::newRow("after the first failed run") << -1;
}

void TestSpectrumCapture::switched_off_after_the_server_died() {
    QFETCH(int, after_ms);
    test::PulseDaemon daemon;
    QVERIFY(daemon.start());
    Report report;
    report.clock.start();
    const auto alive = std::make_shared<Alive>();
    SpectrumFeedOptions options;
    options.backend = std::make_shared<CountingBackend>(
        platform::make_pulse_loopback_backend(daemon.server()), alive);
    options.report = [&report](const QString& line) {
        const QMutexLocker guard(&report.lock);
        report.lines << line;
        qInfo().noquote() << line;
    };
    auto feed = std::make_unique<SpectrumFeed>(std::move(options)); // the default pauses
    // The null sink's monitor carries silence: buffers arrive with nothing playing.
    feed->activate(true);
    QTRY_VERIFY_WITH_TIMEOUT(feed->ready(), 30000);
    QCOMPARE(alive->instances.load(), 1);
    QCOMPARE(alive->streams.load(), 1);

    daemon.kill();
    if (after_ms >= 0)
        QTest::qWait(after_ms);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!report.lines_now().isEmpty(), 30000);
    feed->activate(false);
    // The run ends and lets go of the library: no instance, no stream, no thread inside it.
    QTRY_COMPARE_WITH_TIMEOUT(alive->instances.load(), 0, 10000);
    QCOMPARE(alive->streams.load(), 0);
    QVERIFY(!feed->ready());
    feed.reset();
    for (const QString& line : report.lines_now())
        QVERIFY2(line.startsWith(QString::fromUtf8(SPECTRUM_FAILURE_PREFIX)), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestSpectrumCapture)
#include "test_spectrum_capture.moc"
