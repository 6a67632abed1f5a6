/*
 * Keeps the latest change's time and position, and spends them on one estimate of where playback
 * should be.
 */
#include "core/playback/false_end_guard.h"

namespace qorvel {

void FalseEndGuard::note_change(bool playing, std::int64_t position, double now_s) {
    if (!playing) {
        clear();
        return;
    }
    _switched_at = now_s;
    _position = position;
}

std::int64_t FalseEndGuard::resume_at(double now_s, double rate, std::int64_t duration) {
    if (!armed())
        return -1;
    const auto since_ms = static_cast<std::int64_t>((now_s - _switched_at) * 1000.0);
    // Must follow the subtraction, as it resets _switched_at; _position survives.
    clear();
    if (since_ms < 0 || since_ms > FALSE_END_WINDOW_MS || duration <= 0)
        return -1;
    // From 60000 ms, 2 s at rate 1.5 gives 63000, returned only if duration exceeds 64500.
    const auto expected = _position + static_cast<std::int64_t>(double(since_ms) * rate);
    return expected + FALSE_END_MARGIN_MS < duration ? expected : -1;
}

} // namespace qorvel
