#pragma once
// Asks the web server of every file played over http(s) whether it serves byte ranges, once the
// file has loaded with a duration (a live stream has none and jumps nowhere), and tells the
// engine when it does not: seeks and changes of rate are then refused with a short notice
// instead of ending the item. The question runs on a worker thread; its answer counts only while
// the same source still plays.

#include <QObject>
#include <QUrl>

#include <memory>

namespace qorvel {

namespace detail {
struct JumpCheckJob;
}

class JumpCheck : public QObject {
    Q_OBJECT
public:
    // Seconds allowed for connecting and for the answer.
    static constexpr double TIMEOUT_S = 5.0;

    explicit JumpCheck(QObject* parent = nullptr);
    ~JumpCheck() override;

    // Whether a question is still out (for tests).
    bool asking() const;

Q_SIGNALS:
    // The answer for `source` arrived (for tests and diagnostics).
    void answered(const QUrl& source, bool jumps);

private:
    void on_status();
    void on_answer(const QUrl& source, bool jumps);

    QUrl _asked;
    std::shared_ptr<detail::JumpCheckJob> _job;
};

} // namespace qorvel
