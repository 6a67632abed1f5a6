#include "core/probe/probe_cache.h"

#include "core/text_rules.h"

namespace qorvel {

namespace {

struct Slot {
    QString source;
    ProbeCache record;
};

// One slot for the whole process, touched from the GUI thread only. Lists are copied in and out
// (copy on write), so changes to a list handed in or out never reach the slot.
std::optional<Slot>& slot() {
    static std::optional<Slot> cached;
    return cached;
}

} // namespace

std::optional<ProbeCache> load_probe_cache(const QString& source) {
    const QString key = text::strip(source);
    if (key.isEmpty() || !slot() || slot()->source != key)
        return std::nullopt;
    return ProbeCache{slot()->record.entries, slot()->record.stats};
}

bool save_probe_cache(const QString& source, const QList<MediaEntry>& entries,
                      const std::optional<IptvLoadStats>& stats) {
    const QString key = text::strip(source);
    if (key.isEmpty() || entries.isEmpty())
        return false;
    slot() = Slot{key, ProbeCache{entries, stats.value_or(IptvLoadStats{})}};
    return true;
}

void clear_probe_cache() {
    slot().reset();
}

} // namespace qorvel
