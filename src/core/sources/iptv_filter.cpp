// The IPTV block filter of core/sources/iptv: the deployment's rules, matched as plain substrings
// of the channel's upper-cased "name group" text.

#include "core/sources/iptv.h"

namespace qorvel {

const QList<BlockRule>& block_rules() {
    // deployment() reads its file once, thread-safely, and never changes it afterwards.
    return deployment().iptv_block_rules;
}

QString block_reason(QStringView name, QStringView group) {
    return block_reason(block_rules(), name, group);
}

QString block_reason(const QList<BlockRule>& rules, QStringView name, QStringView group) {
    QString joined;
    joined.reserve(name.size() + 1 + group.size());
    joined.append(name).append(u' ').append(group);
    const QString target = joined.toUpper();
    for (const BlockRule& rule : rules)
        for (const QString& word : rule.words)
            if (target.contains(word))
                return rule.label;
    return QString();
}

FilteredChannels filter_channels(const QList<Channel>& channels) {
    return filter_channels(block_rules(), channels);
}

FilteredChannels filter_channels(const QList<BlockRule>& rules, const QList<Channel>& channels) {
    FilteredChannels out;
    for (const Channel& c : channels) {
        if (!block_reason(rules, c.name, c.group).isEmpty())
            ++out.blocked;
        else
            out.entries.append(make_entry(c.url, c.name, c.group));
    }
    return out;
}

} // namespace qorvel
