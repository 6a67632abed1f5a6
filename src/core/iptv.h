#pragma once
// The IPTV list road: the deployment's block filter over parsed channels (core/iptv_playlist.h),
// and reading a source (an http(s) address or a local file) into entries with load_source. Every
// failure of the road is an IptvError whose text is a finished message for the user.

#include "core/deployment.h"
#include "core/iptv_playlist.h"
#include "core/media_entry.h"
#include "core/source_error.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace qorvel {

// --- block filter --------------------------------------------------------------------------

// The three categories a deployment's rules stand for (the fully-blocked message names them).
inline constexpr QStringView BLOCK_FOREIGN = u"境外节目";
inline constexpr QStringView BLOCK_PROMO = u"引流/推广";
inline constexpr QStringView BLOCK_HARMFUL = u"违规低俗";

// The deployment's rules (iptv_block_rules), read once on first use and never changed after.
const QList<BlockRule>& block_rules();
// The label of the first rule with a word inside "NAME GROUP" upper-cased, or "".
QString block_reason(QStringView name, QStringView group = {});
QString block_reason(const QList<BlockRule>& rules, QStringView name, QStringView group = {});

struct FilteredChannels {
    QList<MediaEntry> entries; // one per channel that no rule matched, in list order
    int blocked = 0;           // channels the rules removed
};
FilteredChannels filter_channels(const QList<Channel>& channels);
FilteredChannels filter_channels(const QList<BlockRule>& rules, const QList<Channel>& channels);

} // namespace qorvel
