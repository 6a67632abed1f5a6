#pragma once
// The worker threads of the source roads: one folder or web-directory listing (ScanTask), the
// media files of a folder tree (RecursiveScanTask) and a whole IPTV load (IptvTask: load, block
// filter, probe, merge). Each runs once, reports only through queued signals and emits exactly
// one result signal (finished_scan or failed_scan) after all of its progress signals.

#include "core/media_entry.h"
#include "core/net/http_client.h"
#include "core/probe/iptv_load_stats.h"
#include "core/probe/probe.h"
#include "core/probe/probe_options.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace qorvel {

// What every task has in common, so that a window can stop and let go of any of them.
class ScanTaskBase : public QThread {
    Q_OBJECT
public:
    // Asks the task to stop: a web request in progress (a listing, an IPTV list download) ends
    // at once and the task reports a failure; an IPTV load that probes cuts probing short.
    // Callable from any thread, any number of times.
    void stop();
    bool stop_requested() const { return _stop.load(); }

    // Lets go of a task: its result signals reach nobody any more (progress still does), a stop
    // is asked for, the thread is asked to quit and waited for at most `wait_ms`. A thread that
    // still runs then loses its parent and deletes itself once it has ended. True when the
    // thread had ended within the wait.
    bool release(int wait_ms = 3000);

Q_SIGNALS:
    // The one failure signal: the path or source as given, and a finished user message.
    void failed_scan(const QString& path, const QString& message);

protected:
    explicit ScanTaskBase(QObject* parent);
    // Disconnects finished_scan and failed_scan from every receiver.
    virtual void disconnect_results() = 0;
    // The switch that stop() turns: handed to every web request of the run.
    std::shared_ptr<const HttpCancel> cancel_switch() const { return _cancel; }

private:
    std::atomic<bool> _stop{false};
    const std::shared_ptr<HttpCancel> _cancel = std::make_shared<HttpCancel>();
};

// One level of a local or network folder, or of a web server's directory page.
class ScanTask : public ScanTaskBase {
    Q_OBJECT
public:
    explicit ScanTask(const QString& path, QObject* parent = nullptr, double timeout = 10.0);

    const QString path;
    const double timeout; // of the HTTP listing; folders ignore it

Q_SIGNALS:
    void finished_scan(const QString& path, const QList<qorvel::MediaEntry>& entries);

protected:
    void run() override;
    void disconnect_results() override;
};

// Every media file of a folder tree, four levels deep.
class RecursiveScanTask : public ScanTaskBase {
    Q_OBJECT
public:
    explicit RecursiveScanTask(const QString& path, QObject* parent = nullptr);

    const QString path;

Q_SIGNALS:
    void finished_scan(const QString& path, const QList<qorvel::MediaEntry>& entries);

protected:
    void run() override;
    void disconnect_results() override;
};

// The whole load of an IPTV source. A stop during the list download ends it (the task fails);
// a stop while probing cuts probing short (the unfinished channels are kept unprobed); the
// rest runs to its end.
class IptvTask : public ScanTaskBase {
    Q_OBJECT
public:
    explicit IptvTask(const QString& source, QObject* parent = nullptr, double timeout = 15.0,
                      const std::optional<ProbeOptions>& options = std::nullopt);

    const QString source; // as given: handed to the loader and carried by both results
    const double timeout; // of the list's download; probes take options.timeout
    const ProbeOptions options;

    // The probe and thread starter the run uses (tests put their own in). Set before start().
    void set_probe_backend(const ProbeBackend& backend) { _backend = backend; }

Q_SIGNALS:
    void progress(int done, int total);
    void finished_scan(const QString& source, const QList<qorvel::MediaEntry>& entries,
                       const qorvel::IptvLoadStats& stats);

protected:
    void run() override;
    void disconnect_results() override;

private:
    ProbeBackend _backend;
};

// "检测后没有可用频道：N 个频道全部失效或速率过低\n（…）": every loaded channel was dead or slow.
QString all_dead_message(int loaded);

} // namespace qorvel
