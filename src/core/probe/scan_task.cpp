/*
 * Runs folder listings and IPTV loads on threads of their own and turns each outcome, exceptions
 * included, into one result signal. The two folder tasks pass a lister to report_listing, while
 * the IPTV task loads, probes and merges in its own run(). Both ways first settle a variant of
 * success or Failure and emit only after the try block. Stopping works through a flag and a cancel
 * switch that are shared between the task's thread and its callers.
 */
#include "core/probe/scan_task.h"

#include "core/source_error.h"
#include "core/sources/dedup.h"
#include "core/sources/iptv.h"
#include "core/sources/local_folders.h"
#include "core/sources/net_scan.h"
#include "platform/file_names.h"
#include "platform/lan_paths.h"

#include <QLoggingCategory>

#include <exception>
#include <variant>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_task, "qorvel.task")

const QString FOLDER_MISSING_LONG =
    QStringLiteral("文件夹不存在或无法访问（请检查地址、网络连接和访问权限）");
const QString FOLDER_MISSING_SHORT = QStringLiteral("文件夹不存在或无法访问");

// The text of the error being handled: a source error's finished message, another error's own
// text, or nothing.
QString current_error_text() {
    // Rethrows the exception in flight, so this may be called only from inside a catch block; with
    // no exception active, the bare throw would terminate the program.
    try {
        throw;
    } catch (const SourceError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// The existing local folder a folder path is read through (a share path through its mount), or
// the empty text.
QString local_folder(const QString& path) {
    // The empty text covers both a path without a local form and a folder that does not exist, so
    // callers need only one test.
    const QString local = platform::local_folder_of(path);
    return !local.isEmpty() && platform::is_folder(local) ? local : QString();
}

// A type of its own keeps a failure apart from an empty folder, which is a success with an empty
// list.
struct Failure {
    QString message;
};
using ListResult = std::variant<QList<MediaEntry>, Failure>;

// Lists a folder on the task's thread and reports the outcome through the task's one result
// signal: the entries, or the failure's text when listing threw or gave a failure.
template <class Task, class Lister>
void report_listing(Task& task, const QString& path, Lister&& list) {
    ListResult result;
    try {
        result = list();
    } catch (...) {
        result = Failure{current_error_text()};
    }
    // Emitting outside the try block keeps the signal out of the handler above, so one listing
    // cannot report both success and failure.
    if (const auto* failure = std::get_if<Failure>(&result))
        emit task.failed_scan(path, failure->message);
    else
        emit task.finished_scan(path, std::get<QList<MediaEntry>>(result));
}

// Queued signals copy their arguments through the meta-type system, which must know these types
// first. The base constructor calls this, so it is done before a task can start; registering again
// is harmless.
void register_types() {
    qRegisterMetaType<MediaEntry>();
    qRegisterMetaType<QList<MediaEntry>>();
    qRegisterMetaType<IptvLoadStats>();
}

} // namespace

QString all_dead_message(int loaded) {
    return QStringLiteral("检测后没有可用频道：") + QString::number(loaded) +
           QStringLiteral(" 个频道全部失效或速率过低\n（可在“设置”里调低最低可用速率或加大超时）");
}

// --- ScanTaskBase --------------------------------------------------------------------------

ScanTaskBase::ScanTaskBase(QObject* parent)
    : QThread(parent) {
    register_types();
}

// Two means are needed: the switch ends the task's own web requests, while probing polls the flag
// through should_stop. The probe pool has its own cancel switch, which it turns once it sees the
// flag.
void ScanTaskBase::stop() {
    _stop = true;
    _cancel->cancel();
}

// The results are disconnected before the stop, so that a failure caused by the stop itself is not
// reported. No run() here starts an event loop, so it is stop(), not quit(), that can shorten one.
bool ScanTaskBase::release(int wait_ms) {
    disconnect_results();
    stop();
    quit();
    if (wait(QDeadlineTimer(wait_ms)))
        return true;
    // Still running: nobody may destroy it now, so it goes once its thread has ended.
    qCWarning(lc_task) << "task still running after" << wait_ms << "ms; detached";
    // A parent destroyed meanwhile would delete its children, and destroying a QThread that still
    // runs aborts the program.
    setParent(nullptr);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // If the thread ended before the connection was made, the finished signal has already gone by.
    // Asking for deletion twice does no harm.
    if (isFinished()) // it may have ended between the wait and the connection
        deleteLater();
    // From here on the object may vanish at any time, so the caller must drop its pointer. After
    // true it still exists and keeps its parent.
    return false;
}

// --- ScanTask ------------------------------------------------------------------------------

ScanTask::ScanTask(const QString& path, QObject* parent, double timeout)
    : ScanTaskBase(parent)
    , path(path)
    , timeout(timeout) {}

// The explicit return type lets one lambda give back either a list or a Failure. Web addresses are
// sorted out first, so only other paths are looked up as folders.
void ScanTask::run() {
    report_listing(*this, path, [this]() -> ListResult {
        if (is_http_url(path))
            return list_http(path, timeout, cancel_switch());
        if (const QString local = local_folder(path); !local.isEmpty())
            return list_directory(local);
        return Failure{FOLDER_MISSING_LONG};
    });
}

// Each task declares its own finished_scan, so the base class cannot disconnect it. The null
// receiver and method match every connection of the signal.
void ScanTask::disconnect_results() {
    disconnect(this, &ScanTask::finished_scan, nullptr, nullptr);
    disconnect(this, &ScanTaskBase::failed_scan, nullptr, nullptr);
}

// --- RecursiveScanTask ---------------------------------------------------------------------

RecursiveScanTask::RecursiveScanTask(const QString& path, QObject* parent)
    : ScanTaskBase(parent)
    , path(path) {}

// The walk gets neither the stop flag nor the cancel switch, so a stop does not shorten it and
// release() may run into its time limit.
void RecursiveScanTask::run() {
    report_listing(*this, path, [this]() -> ListResult {
        if (const QString local = local_folder(path); !local.isEmpty())
            return scan_directory(local);
        return Failure{FOLDER_MISSING_SHORT};
    });
}

void RecursiveScanTask::disconnect_results() {
    disconnect(this, &RecursiveScanTask::finished_scan, nullptr, nullptr);
    disconnect(this, &ScanTaskBase::failed_scan, nullptr, nullptr);
}

// --- IptvTask ------------------------------------------------------------------------------

IptvTask::IptvTask(const QString& source, QObject* parent, double timeout,
                   const std::optional<ProbeOptions>& options)
    : ScanTaskBase(parent)
    , source(source)
    , timeout(timeout)
    , options(options.value_or(ProbeOptions{}))
    , _backend(default_probe_backend()) {}

// The outer try turns a failed load into a Failure; the inner one lets a breakdown of probing cost
// only the verdicts, not the channels.
void IptvTask::run() {
    struct Delivery {
        QList<MediaEntry> entries;
        IptvLoadStats stats;
    };
    std::variant<Delivery, Failure> result;
    try {
        const auto loaded = load_source(source, timeout, cancel_switch());
        IptvLoadStats stats;
        stats.blocked = loaded.blocked;

        // Stays empty only if probe_entries throws, which sets that case apart from a run that
        // kept nothing. The callbacks run on this thread, so all progress is emitted before the
        // result.
        std::optional<ProbeOutcome> outcome;
        try {
            outcome = probe_entries(
                loaded.entries, options.workers, options.timeout, options.slow_kbps,
                [this](int done, int total) { emit progress(done, total); },
                [this] { return stop_requested(); }, _backend);
        } catch (...) {
            qCWarning(lc_task) << "probing failed as a whole; channels delivered unprobed:"
                               << current_error_text();
        }

        if (!outcome) {
            // Without verdicts every loaded channel counts as skipped, and the list is delivered
            // unmerged, as there are no rates to merge by.
            stats.skipped = int(loaded.entries.size());
            stats.probed = false;
            result = Delivery{loaded.entries, stats};
        } else {
            stats.dead = outcome->dead;
            stats.slow = outcome->slow;
            stats.skipped = outcome->skipped;
            // With 12 channels loaded, 9 dead and 3 slow leave nothing, and the throw reaches the
            // outer handler as a failure. After a stop, unfinished channels are kept, so they
            // prevent this.
            if (outcome->entries.isEmpty())
                throw IptvError(all_dead_message(int(loaded.entries.size())));
            if (options.merge_duplicates) {
                // Entries and rates correspond by index, so both must be passed as the outcome
                // holds them, neither reordered nor filtered alone.
                MergeResult merged = merge_by_name(outcome->entries, outcome->rates);
                stats.merged = merged.removed;
                result = Delivery{std::move(merged.entries), stats};
            } else {
                result = Delivery{outcome->entries, stats};
            }
        }
    } catch (...) {
        result = Failure{current_error_text()};
    }
    if (const auto* failure = std::get_if<Failure>(&result))
        emit failed_scan(source, failure->message);
    else
        emit finished_scan(source, std::get<Delivery>(result).entries,
                           std::get<Delivery>(result).stats);
}

void IptvTask::disconnect_results() {
    disconnect(this, &IptvTask::finished_scan, nullptr, nullptr);
    disconnect(this, &ScanTaskBase::failed_scan, nullptr, nullptr);
}

} // namespace qorvel
