#pragma once
// The counts of one IPTV load: what the block rules, the probes and the merge took away.

#include <QMetaType>

namespace qorvel {

struct IptvLoadStats {
    int blocked = 0;    // removed by the block rules while the list was loaded
    int dead = 0;       // probed dead; not in the result
    int slow = 0;       // probed slower than the threshold; not in the result
    int skipped = 0;    // kept without a measured verdict (or every channel, when unprobed)
    int merged = 0;     // folded into another channel of the same name, or beyond its stream limit
    bool probed = true; // false only when probing as a whole failed

    // The channels the load took away, as opposed to those only folded together.
    int removed() const { return blocked + dead + slow; }

    bool operator==(const IptvLoadStats&) const = default;
};

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::IptvLoadStats)
