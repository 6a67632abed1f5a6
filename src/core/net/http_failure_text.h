#pragma once
// The finished messages that the source readers (web folder listing, IPTV list download) give
// for a failed HTTP request, shared so that both say the same thing under the same conditions.

#include "core/net/http_client.h"

#include <QString>

#include <optional>

namespace qorvel {

// "服务器返回 N（需要账号密码|无法访问）", "连接失败：…", "连接超时（超过 N 秒）" (one wait) or
// "连接超时（传输超过 N 秒仍未完成）" (the whole fetch's bound) for the failures that have a
// message of their own; none for the rest (a refused address, a malformed
// answer, a cancelled request), which the caller raises as an ordinary error with the client's
// text.
std::optional<QString> http_failure_text(const HttpError& error, double timeout);

} // namespace qorvel
