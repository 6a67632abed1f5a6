// The IPTV block filter of core/sources/iptv: the deployment's rules, matched as plain substrings
// of the channel's upper-cased "name group" text, the whole of both as the list gives them.

#include "core/sources/iptv.h"
#include "core/sources/iptv_block.h"

#include <algorithm>

namespace qorvel {

namespace {

// Upper-cased a chunk at a time: the case mapping works per character, so the chunks join to the
// whole text upper-cased.
constexpr qsizetype CHUNK_UNITS = 1 << 16;

} // namespace

BlockCheck::BlockCheck(const QList<BlockRule>& rules)
    : _rules(rules) {
    for (const BlockRule& rule : rules)
        for (const QString& word : rule.words)
            _longest = std::max(_longest, word.size());
}

qsizetype BlockCheck::group_rule(QStringView group) const {
    return first_rule({group}, NONE);
}

qsizetype BlockCheck::channel_rule(QStringView name, QStringView group,
                                   qsizetype group_rule) const {
    // A word inside the group alone is known; one that reaches across the blank ends within the
    // first _longest - 1 units of the upper-cased group, which come from at most as many code
    // points, that is at most twice as many units of the group.
    const QStringView group_start = group.first(std::min(group.size(), 2 * _longest));
    return first_rule({name, u" ", group_start}, group_rule);
}

QString BlockCheck::label(qsizetype rule) const {
    return rule == NONE ? QString() : _rules[rule].label;
}

qsizetype BlockCheck::first_rule(std::initializer_list<QStringView> pieces, qsizetype below) const {
    qsizetype found = below == NONE ? _rules.size() : below;
    if (found == 0 || _longest == 0)
        return below;
    // Every occurrence ends in some chunk and starts at most _longest - 1 units before it.
    QString window;
    for (const QStringView piece : pieces) {
        for (qsizetype at = 0; at < piece.size() && found > 0;) {
            qsizetype end = std::min(piece.size(), at + CHUNK_UNITS);
            if (end < piece.size() && piece[end - 1].isHighSurrogate())
                ++end; // never split a pair
            window.append(piece.sliced(at, end - at).toString().toUpper());
            at = end;
            for (qsizetype r = 0; r < found; ++r) {
                const QStringList& words = _rules[r].words;
                if (std::any_of(words.begin(), words.end(),
                                [&](const QString& w) { return window.contains(w); })) {
                    found = r;
                    break;
                }
            }
            window = window.right(_longest - 1);
        }
    }
    return found == (below == NONE ? _rules.size() : below) ? below : found;
}

const QList<BlockRule>& block_rules() {
    // deployment() reads its file once, thread-safely, and never changes it afterwards.
    return deployment().iptv_block_rules;
}

QString block_reason(QStringView name, QStringView group) {
    return block_reason(block_rules(), name, group);
}

QString block_reason(const QList<BlockRule>& rules, QStringView name, QStringView group) {
    const BlockCheck check(rules);
    return check.label(check.channel_rule(name, group, check.group_rule(group)));
}

FilteredChannels filter_channels(const QList<Channel>& channels) {
    FilteredChannels out;
    for (const Channel& c : channels) {
        if (!c.blocked_by.isEmpty())
            ++out.blocked;
        else
            out.entries.append(make_entry(c));
    }
    return out;
}

} // namespace qorvel
