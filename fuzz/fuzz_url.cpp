// Feeds arbitrary text to the address splitter and everything built on it: web-address
// normalisation, extension, name and folder of an address, network-folder normalisation.

#include "core/app/net_path.h"
#include "core/sources/net_scan.h"
#include "core/url_split.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

namespace {

// True when a surrogate stands without its partner. For high, low, low the first two units pass as
// a pair and the third gives true; an empty text gives false.
bool has_lone_surrogate(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate()) {
            // The bound is tested first, so a high half at the very end counts as lone and nothing
            // past the end is read.
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<UrlParts> parts = split_url(text)) {
        if (parts->scheme != url_scheme(text) || parts->authority.contains(u'/'))
            std::abort();
    }

    const QString web = normalize_http_url(text);
    if (!web.isEmpty()) {
        // A non-empty result is split again, because the normaliser's output must itself be an
        // address with an authority and no fragment.
        const std::optional<UrlParts> parts = split_url(web);
        if (!parts || parts->authority.isEmpty() || !is_http_url(web) || !parts->fragment.isEmpty())
            std::abort();
    }

    if (url_ext(text).contains(u'/'))
        std::abort();
    const QString name = url_name(text);
    // Checked only when the input's pairs are whole, so an abort means url_name itself produced
    // the lone half.
    if (!has_lone_surrogate(text) && has_lone_surrogate(name))
        std::abort();
    const QString folder = directory_of(text);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        std::abort();
    (void)entry_from_url(text);
    (void)dir_entry_from_url(text);

    // These results are discarded; the calls only have to return, for raw and normalised text
    // alike.
    const QString lan = normalize_net_path(text);
    (void)is_valid_net_path(lan);
    (void)is_valid_net_path(text);
    return 0;
}
