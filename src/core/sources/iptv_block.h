#pragma once
// The block words of core/sources/iptv matched on a channel's whole name and group, however long
// they are: the upper-cased "NAME GROUP" text is built and searched a chunk at a time, and what a
// group alone matches is worked out once for every channel under it. Part of core/sources/iptv.

#include "core/deployment.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace qorvel {

class BlockCheck {
public:
    // No rule matched.
    static constexpr qsizetype NONE = -1;

    // The rules must outlive the check.
    explicit BlockCheck(const QList<BlockRule>& rules);

    // The first rule with a word inside the upper-cased group, or NONE.
    qsizetype group_rule(QStringView group) const;
    // The first rule with a word inside the upper-cased "NAME GROUP", or NONE; `group_rule` is
    // what group_rule(group) gave.
    qsizetype channel_rule(QStringView name, QStringView group, qsizetype group_rule) const;
    // The rule's label, or "" for NONE.
    QString label(qsizetype rule) const;

private:
    // The first rule below `below` (or any, for NONE) with a word inside the upper-cased join of
    // the pieces, else `below`.
    qsizetype first_rule(std::initializer_list<QStringView> pieces, qsizetype below) const;

    const QList<BlockRule>& _rules;
    qsizetype _longest = 0; // longest word, in UTF-16 units
};

} // namespace qorvel
