#pragma once
// Whether a web server serves byte ranges of a file. Seeking in a file played from a web server
// needs them: a server that answers every range with the whole file (a quick folder share often
// does) makes the media back end's seek fail with an error that ends the item. Asked with a
// request for the file's second byte alone: 206 means ranges; 200 with the whole file means
// none. An HLS playlist is always served whole and seeks by its segments: it counts as served.

#include "core/net/http_client.h"

#include <QString>

#include <memory>

namespace qorvel {

enum class RangeSupport {
    Unknown,   // the request failed, or the answer said nothing either way
    Served,    // a range request is answered with that range (or the address is a playlist)
    NotServed, // a range request is answered with the whole file
};

// The answer for `url` (http or https), each wait allowed `timeout` seconds. Blocks the calling
// thread for one request; never call it on the GUI thread.
RangeSupport http_range_support(const QString& url, double timeout,
                                std::shared_ptr<const HttpCancel> cancel = {});

} // namespace qorvel
