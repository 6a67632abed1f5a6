/*
 * Runs the project's spectrum feed in a child process and turns its printed lines into timed level
 * reports. The child samples the feed from a timer, prints a line for each new array it finds and
 * runs until it is killed. The parent's queries first parse the lines QProcess has buffered, then
 * look at the stored reports. QProcess fills that buffer only while an event loop or a waitFor
 * call runs, so a test waiting for sound must let one of them run between queries.
 */
#include "support/monitor_capture.h"

#include "core/playback/spectrum_feed.h"
#include "core/playback/spectrum_levels.h"
#include "platform/loopback_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qorvel::test {

namespace {

constexpr int START_WAIT_MS = 30000;
// The null sink's rate (scripts/pulse-daemon.sh).
constexpr int SINK_RATE = 48000;

} // namespace

qint64 steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest bin, each SINK_RATE / CHUNK Hz wide, then finds the band with lo <= bin <
// hi. The result is -1 when no band holds it, which sound_since() would read as any band.
int band_of_tone(double hz) {
    const BandTable bands = band_bins(SINK_RATE);
    const int bin = int(std::lround(hz * CHUNK / SINK_RATE));
    for (int i = 0; i < BANDS; ++i) {
        if (bin >= bands[size_t(i)].lo && bin < bands[size_t(i)].hi)
            return i;
    }
    return -1;
}

bool is_monitor_capture_child(int argc, char** argv) {
    return argc > 2 && std::strcmp(argv[1], MONITOR_CAPTURE_FLAG) == 0;
}

int monitor_capture_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SpectrumFeedOptions options;
    options.backend = platform::make_pulse_loopback_backend(QString::fromLocal8Bit(argv[2]));
    SpectrumFeed feed(std::move(options));
    feed.activate(true);
    // The feed publishes a new array for every buffer; only new ones are reported, so a capture
    // that stops delivering never looks like lasting sound.
    std::shared_ptr<const SpectrumLevels> last;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&feed, &last] {
        if (!feed.ready())
            return;
        const auto levels = feed.levels();
        // Comparing pointers works because `last` keeps the old array alive, so a new one cannot
        // get its address.
        if (!levels || levels == last)
            return;
        last = levels;
        const auto top = std::max_element(levels->begin(), levels->end());
        std::printf("level %lld %.3f %d\n", static_cast<long long>(steady_ms()), *top,
                    int(top - levels->begin()));
        // Output to a pipe is buffered in blocks; without the flush the parent would get reports
        // late and in bursts.
        std::fflush(stdout);
    });
    tick.start(10);
    return app.exec();
}

MonitorCapture::~MonitorCapture() {
    stop();
}

bool MonitorCapture::start(const QString& server) {
    _child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _child.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(MONITOR_CAPTURE_FLAG), server});
    if (!_child.waitForStarted())
        return false;
    const QDeadlineTimer deadline(START_WAIT_MS);
    while (reports().empty()) {
        if (deadline.hasExpired() || _child.state() != QProcess::Running)
            return false;
        _child.waitForReadyRead(100);
    }
    return true;
}

void MonitorCapture::stop() {
    if (_child.state() == QProcess::NotRunning)
        return;
    _child.kill();
    _child.waitForFinished();
}

void MonitorCapture::read_lines() {
    // A line that is still incomplete stays buffered for the next call.
    while (_child.canReadLine()) {
        const QList<QByteArray> parts = _child.readLine().trimmed().split(' ');
        if (parts.size() != 4 || parts.at(0) != "level")
            continue;
        _reports.push_back({parts.at(1).toLongLong(), parts.at(2).toDouble(), parts.at(3).toInt()});
    }
}

const std::vector<LevelReport>& MonitorCapture::reports() {
    read_lines();
    return _reports;
}

double MonitorCapture::loudest() {
    read_lines();
    return _reports.empty() ? 0.0 : _reports.back().level;
}

// The result points into _reports, so a later query that appends reports can invalidate it. With
// `band` 7, bands 6, 7 and 8 match.
const LevelReport* MonitorCapture::sound_since(qint64 since_ms, int band) {
    read_lines();
    const auto found = std::find_if(_reports.begin(), _reports.end(), [&](const LevelReport& r) {
        return r.at_ms >= since_ms && r.level > SOUND_LEVEL &&
               (band < 0 || std::abs(r.band - band) <= 1);
    });
    return found == _reports.end() ? nullptr : &*found;
}

const LevelReport* MonitorCapture::other_sound_since(qint64 since_ms, int band) {
    read_lines();
    const auto found = std::find_if(_reports.begin(), _reports.end(), [&](const LevelReport& r) {
        return r.at_ms >= since_ms && r.level > SOUND_LEVEL && std::abs(r.band - band) > 1;
    });
    return found == _reports.end() ? nullptr : &*found;
}

LevelReport MonitorCapture::loudest_between(qint64 from_ms, qint64 to_ms, int* count) {
    read_lines();
    LevelReport top;
    int n = 0;
    // Both ends of the span are included. Of equal levels the earliest wins: 0.2, 0.5, 0.5 gives
    // the second report and a count of 3. Reports at level 0 are counted but leave `top` at its
    // defaults.
    for (const LevelReport& r : _reports) {
        if (r.at_ms < from_ms || r.at_ms > to_ms)
            continue;
        ++n;
        if (r.level > top.level)
            top = r;
    }
    if (count)
        *count = n;
    return top;
}

} // namespace qorvel::test
