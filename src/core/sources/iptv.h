#pragma once
// The IPTV list road: the deployment's block filter over parsed channels
// (core/sources/iptv_playlist.h), and reading a source (an http(s) address or a local file) into
// entries with load_source. Every failure of the road is an IptvError whose text is a finished
// message for the user.

#include "core/deployment.h"
#include "core/media_entry.h"
#include "core/source_error.h"
#include "core/sources/iptv_playlist.h"
#include "core/sources/net_scan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

namespace qorvel {

// --- block filter --------------------------------------------------------------------------

// The three categories a deployment's rules stand for (the fully-blocked message names them).
inline constexpr QStringView BLOCK_FOREIGN = u"境外节目";
inline constexpr QStringView BLOCK_PROMO = u"引流/推广";
inline constexpr QStringView BLOCK_HARMFUL = u"违规低俗";

// The deployment's rules (iptv_block_rules), read once on first use and never changed after.
const QList<BlockRule>& block_rules();
// The label of the first rule with a word inside "NAME GROUP" upper-cased, or "". The parsers
// decide Channel::blocked_by the same way (core/sources/iptv_block.h).
QString block_reason(QStringView name, QStringView group = {});
QString block_reason(const QList<BlockRule>& rules, QStringView name, QStringView group = {});

struct FilteredChannels {
    QList<MediaEntry> entries; // one per channel that no rule matched, in list order
    int blocked = 0;           // channels the rules removed
};
// Drops the channels the parser found blocked (Channel::blocked_by) and makes entries of the rest.
FilteredChannels filter_channels(const QList<Channel>& channels);

// --- reading -------------------------------------------------------------------------------

// Most bytes read from a source, over HTTP or from a file; the rest of a longer one is not read.
inline constexpr qint64 MAX_SOURCE_BYTES = 32 * 1024 * 1024;

// Trims, removes double then single quotes from both ends, and gives web addresses (also a bare
// "www." host) their canonical form; anything else is kept as a local path. Never fails.
QString normalize_source(QStringView text);
// An http(s) address with a non-empty authority, or the path of an existing regular file.
bool is_iptv_source(QStringView text);
// The decoded text of a source: at most MAX_SOURCE_BYTES of the body (Accept "*/*") or of the
// file. A download allows `timeout` seconds for each wait and fetch_budget(MAX_SOURCE_BYTES,
// timeout) for the whole; a `cancel` ends it at once. Throws IptvError with a finished message;
// failures without one (a malformed answer, an address the HTTP client refuses, a cancel) throw
// std::runtime_error with the client's text.
QString read_source_text(const QString& source, double timeout = DEFAULT_TIMEOUT,
                         const std::shared_ptr<const HttpCancel>& cancel = nullptr);

struct IptvLoad {
    QList<MediaEntry> entries; // channels that survived the block rules, in list order
    int blocked = 0;           // channels the block rules removed
};
// Reads, parses and filters a source that is already normalised (quotes are not removed here).
// Throws like read_source_text, and IptvError when nothing was parsed or everything was blocked.
IptvLoad load_source(const QString& source, double timeout = DEFAULT_TIMEOUT,
                     const std::shared_ptr<const HttpCancel>& cancel = nullptr);

namespace detail {
// UTF-16 by byte-order mark, else strict UTF-8, else strict GB18030, else UTF-8 with U+FFFD.
QString decode_source(const QByteArray& raw);
} // namespace detail

} // namespace qorvel
