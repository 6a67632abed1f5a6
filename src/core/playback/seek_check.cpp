#include "core/playback/seek_check.h"

#include <cstdlib>

namespace qorvel {

void start_seek_check(SeekCheck& c, std::int64_t from, std::int64_t target) {
    c = SeekCheck{};
    if (std::llabs(target - from) >= SEEK_MIN_JUMP_MS)
        c.target = target;
}

bool tick_seek_check(SeekCheck& c, std::int64_t position, int tick_ms) {
    if (c.target < 0)
        return false;
    c.waited_ms += tick_ms;
    // Taken: from the target on, at most as far as playing since then can have carried it.
    if (position >= c.target - SEEK_SLACK_MS &&
        position <= c.target + c.waited_ms + SEEK_SLACK_MS) {
        c.target = -1;
        return false;
    }
    if (c.waited_ms < SEEK_SHOW_MS)
        return false;
    if (c.retries >= SEEK_RETRIES) {
        c.target = -1;
        return false;
    }
    ++c.retries;
    c.waited_ms = 0;
    return true;
}

} // namespace qorvel
