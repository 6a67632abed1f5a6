#pragma once
// Helpers of the tests that check the look: the warnings Qt prints while a style sheet is parsed
// and applied, and the scale that a test changing it must leave at 1.0.

#include <QStringList>

namespace qorvel::test {

// Collects every warning Qt prints while it lives (the platform plug-in's own notes left out),
// and puts the previous message handler back when it goes away, pass or fail.
class WarningCollector {
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    QStringList warnings() const;
};

// Restores the scale of 1.0 when a test that changes it ends, pass or fail.
struct ScaleGuard {
    ScaleGuard() = default;
    ~ScaleGuard();
    ScaleGuard(const ScaleGuard&) = delete;
    ScaleGuard& operator=(const ScaleGuard&) = delete;
};

} // namespace qorvel::test
