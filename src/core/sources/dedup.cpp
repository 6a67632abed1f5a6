/*
 * Merges entries that share a channel into one entry with spare addresses. Each entry gets a key,
 * entries with equal non-empty keys form a group, the group is ranked by rate, and its best member
 * survives with the paths of the next ones in alt_paths. Groups hold indexes into the input, so
 * keys, rates and keep flags line up by position. The result follows input order, each survivor
 * standing at its own place rather than that of its group's first member.
 */
#include "core/sources/dedup.h"

#include "core/sources/merge_key.h"
#include "core/text_rules.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace qorvel {

namespace {

using detail::is_name_sep;
using detail::is_quality_sep;
using detail::QUALITY_TAGS;
using detail::same_ignoring_case;

std::u32string to_u32(QStringView s) {
    std::u32string out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(u, s[i + 1].unicode()));
            i += 2;
        } else {
            out.push_back(u);
            ++i;
        }
    }
    return out;
}

QString from_u32(const std::u32string& s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

// Start of the leftmost suffix made only of (separators* tag) groups, or npos. Computed right to
// left: ends_in_run[i] says whether s[i:] is one or more such groups, so the work is linear.
size_t quality_run_start(const std::u32string& s) {
    const size_t n = s.size();
    std::vector<char> run(n + 1, 0); // run[i]: s[i:] is one or more groups
    // The end of s is a valid rest after a tag but not after a separator, since run[n] stays 0:
    // trailing separators without a tag are no run.
    auto groups_or_empty = [&](size_t j) { return j == n || run[j] != 0; };
    for (size_t i = n; i-- > 0;) {
        bool ok = is_quality_sep(s[i]) && run[i + 1] != 0;
        for (size_t t = 0; !ok && t < QUALITY_TAGS.size(); ++t) {
            const std::u32string_view tag = QUALITY_TAGS[t];
            if (i + tag.size() > n)
                continue;
            bool match = true;
            for (size_t k = 0; match && k < tag.size(); ++k)
                match = same_ignoring_case(s[i + k], tag[k]);
            ok = match && groups_or_empty(i + tag.size());
        }
        run[i] = ok ? 1 : 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (run[i] != 0)
            return i;
    return std::u32string::npos;
}

} // namespace

QString channel_title(QStringView name) {
    const QString stripped = text::strip(name);
    const qsizetype sep = stripped.indexOf(NAME_SEP);
    if (sep < 0)
        return stripped;
    return text::strip(QStringView(stripped).sliced(sep + NAME_SEP.size()));
}

QString channel_key(QStringView name) {
    const QString folded = channel_title(name).normalized(QString::NormalizationForm_KC).toUpper();
    std::u32string s;
    // Dropping white space before the tag search lets "1080 P" match "1080P"; NFKC has already
    // turned full-width letters into plain ones.
    for (const char32_t c : to_u32(folded))
        if (!text::is_space(c))
            s.push_back(c);
    // start lies below s.size(), so each cut shortens s and the loop ends. A name made only of
    // tags becomes empty.
    for (;;) {
        const size_t start = quality_run_start(s);
        if (start == std::u32string::npos)
            break;
        s.resize(start);
    }
    std::erase_if(s, is_name_sep);
    return from_u32(s);
}

MergeResult merge_by_name(const QList<MediaEntry>& entries, const QList<double>& rates,
                          bool prefer_unprobed, int max_sources) {
    MergeResult result;
    const qsizetype count = entries.size();
    if (count < 2) {
        result.entries = entries;
        return result;
    }
    QList<double> rate(count, 0.0);
    // Entries without a rate stay at 0.0, and so do NaN and infinity: a NaN would break the strict
    // ordering std::sort needs.
    for (qsizetype i = 0; i < count && i < rates.size(); ++i)
        rate[i] = std::isfinite(rates[i]) ? rates[i] : 0.0;

    QList<QString> keys(count);
    QHash<QString, QList<qsizetype>> groups;
    QList<QString> group_order;
    for (qsizetype i = 0; i < count; ++i) {
        // An entry whose name was cut brings the key of its whole name along.
        keys[i] = entries[i].merge_key ? *entries[i].merge_key : merge_key(entries[i].name);
        // Without a key the entry joins no group and passes through unchanged.
        if (keys[i].isEmpty())
            continue;
        auto it = groups.find(keys[i]);
        if (it == groups.end()) {
            group_order.append(keys[i]);
            it = groups.insert(keys[i], {});
        }
        it->append(i);
    }

    auto rank_less = [&](qsizetype a, qsizetype b) {
        auto rank = [&](qsizetype i) {
            const bool unprobed = rate[i] <= 0.0;
            // Rates 0, 300, 500 with prefer_unprobed false give (1, 0, 0), (0, -300, 1), (0, -500,
            // 2), hence the order 2, 1, 0. The index settles ties, as std::sort is not stable.
            return std::tuple(unprobed == prefer_unprobed ? 0 : 1, unprobed ? 0.0 : -rate[i], i);
        };
        return rank(a) < rank(b);
    };
    const qsizetype limit = std::max(1, max_sources);

    // Head of each group -> its spares in rank order; every other member is left out.
    QHash<qsizetype, QList<qsizetype>> spares_of;
    QList<bool> keep(count, true);
    for (const QString& key : group_order) {
        QList<qsizetype> members = groups.value(key);
        std::sort(members.begin(), members.end(), rank_less);
        for (qsizetype m = 1; m < members.size(); ++m)
            keep[members[m]] = false;
        keep[members[0]] = true;
        // Six members with limit 4 give one head and three spares, and two streams are lost; limit
        // 1 leaves no spares.
        spares_of.insert(members[0], members.mid(1, limit - 1));
    }

    for (qsizetype i = 0; i < count; ++i) {
        if (!keep[i])
            continue;
        const auto spares = spares_of.constFind(i);
        if (spares == spares_of.cend() || spares->isEmpty()) {
            result.entries.append(entries[i]);
            continue;
        }
        // Only a head with spares gets here, so a lone entry keeps the alt_paths it came with. The
        // spares' own alt_paths are not carried over.
        MediaEntry head = entries[i];
        head.alt_paths.clear();
        for (const qsizetype s : *spares)
            head.alt_paths.append(entries[s].path);
        result.entries.append(std::move(head));
    }
    result.removed = static_cast<int>(count - result.entries.size());
    return result;
}

} // namespace qorvel
