/*
 * One switch on the failure's kind picks the wording; a kind without a message of its own leaves
 * the switch and yields nullopt.
 */
#include "core/net/http_failure_text.h"

#include "core/text_rules.h"

namespace qorvel {

std::optional<QString> http_failure_text(const HttpError& error, double timeout) {
    switch (error.kind) {
    case HttpFailure::Status: {
        const bool needs_login = error.status == 401 || error.status == 403;
        return QStringLiteral("服务器返回 %1（%2）")
            .arg(error.status)
            .arg(needs_login ? QStringLiteral("需要账号密码") : QStringLiteral("无法访问"));
    }
    // A connection attempt that ran out of time also lands here, since its kind stays Connect; the
    // time-out wording needs a request already sent.
    case HttpFailure::Connect:
    case HttpFailure::Network:
        return QStringLiteral("连接失败：") + error.message;
    case HttpFailure::Timeout:
        // Tested before the plain wait, because the two differ in length: with a 10 s time-out, a
        // 1 MiB cap allows 4 + 16 waits, so about 200 s is named here, not 10.
        if (error.deadline_reached)
            return QStringLiteral("连接超时（传输超过 %1 秒仍未完成）")
                .arg(text::round_half_even(error.allowed_seconds));
        return QStringLiteral("连接超时（超过 %1 秒）").arg(text::round_half_even(timeout));
    case HttpFailure::None:
    case HttpFailure::Refused:
    case HttpFailure::Malformed:
    case HttpFailure::Cancelled:
        break;
    }
    return std::nullopt;
}

} // namespace qorvel
