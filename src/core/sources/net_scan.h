#pragma once
// Web addresses: the one definition of an http(s) address for the whole player, the canonical
// form of a typed address, and the extension, display name and folder of any address, with the
// playlist entries made from addresses. Every function reads addresses through split_url and
// never fails: an address that cannot be split counts as no web address (false, the empty text,
// an empty name).

#include "core/media_entry.h"
#include "core/net/http_client.h"
#include "core/source_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <memory>

namespace qorvel {

// Seconds allowed for each network wait of an HTTP read unless told otherwise.
inline constexpr double DEFAULT_TIMEOUT = 10.0;

// True when the stripped text's scheme is http or https in any letter case; the authority is not
// looked at ("http:" alone counts).
bool is_http_url(QStringView text);

// The canonical web address: scheme in lower case, "://", the authority as typed, the path as
// typed ("/" when empty) and a non-empty query; the fragment is dropped. A text starting with
// "//" gets "http:", one without "://" anywhere and without an http(s) scheme of its own gets
// "http://". "http:" or "https:" followed by backslash separators is read with slashes. The
// empty text when the result would not be an http(s) address with an authority (so also for
// "http:/host/x"), or when the text cannot be split.
QString normalize_http_url(QStringView text);

// The lower-cased extension of the last path segment (trailing "/" ignored), without the dot; a
// leading dot counts (".mkv" gives "mkv"). Query and fragment are not read.
QString url_ext(QStringView url);
// The last path segment percent-decoded; for an empty path the host and port, without any user
// information.
QString url_name(QStringView url);
// scheme "://" authority and the folder path that holds the last path segment ("/" at least);
// query and fragment are dropped. The empty text when the address cannot be split.
QString directory_of(QStringView url);

// A playable entry: the address unchanged, its url_name, video unless the extension is a
// non-video one.
MediaEntry entry_from_url(const QString& url);
// A folder entry: the address with "/" appended when missing, named after its last segment.
MediaEntry dir_entry_from_url(const QString& url);

// --- web folder listing ----------------------------------------------------------------------

// Most bytes of a listing page that are read; the rest of a longer page is not read.
inline constexpr qint64 MAX_PAGE_BYTES = 8 * 1024 * 1024;
// Most entries one listing returns.
inline constexpr int MAX_LISTING_ENTRIES = 3000;
// The longest a whole listing may take, however slowly the server sends its page: the window
// waits for it with the folder and IPTV buttons disabled.
inline constexpr std::chrono::milliseconds MAX_LISTING_TIME{30000};

// One level of a web server's directory index page: sub-folders, then media files, each group
// sorted by lower-cased name, at most MAX_LISTING_ENTRIES, only links inside the page's own
// folder. An address with a media extension gives its own entry without any request. Each wait
// is allowed `timeout` seconds and the whole listing the shorter of
// fetch_budget(MAX_PAGE_BYTES, timeout) and `time_limit` from the call on; running out of it
// gives "连接超时（传输超过 N 秒仍未完成）" with that bound. A `cancel` ends it at once.
// Throws HttpScanError with a finished message; other failures (a malformed answer, an address
// the client refuses, a charset it does not know, a cancel) throw std::runtime_error with their
// own text.
QList<MediaEntry> list_http(const QString& url, double timeout = DEFAULT_TIMEOUT,
                            const std::shared_ptr<const HttpCancel>& cancel = nullptr,
                            std::chrono::milliseconds time_limit = MAX_LISTING_TIME);

namespace detail {

// The href of every <a> of an HTML page in document order (character references decoded, white
// space stripped), without empty ones and those starting with "#", "mailto:", "javascript:",
// "data:" or "tel:". Duplicates remain.
QStringList parse_links(QStringView html);
// RFC 3986 reference resolution of `reference` against `base`, fragment dropped; the empty text
// when either cannot be split.
QString resolve_reference(QStringView base, QStringView reference);
// Same scheme, same authority (as written) and url's path starts with root_dir's path.
bool same_scope(QStringView url, QStringView root_dir);

} // namespace detail

} // namespace qorvel
