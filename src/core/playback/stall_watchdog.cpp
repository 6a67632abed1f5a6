#include "core/playback/stall_watchdog.h"

#include <algorithm>

namespace qorvel {

void arm_watchdog(WatchdogState& s, std::int64_t position, double now, int grace_ms) {
    s.stall_ms = 0;
    s.grace_ms = std::max(0, grace_ms);
    s.last_pos = position;
    s.moved = false;
    s.followed = false;
    s.last_frame_at = now;
}

bool tick_watchdog(WatchdogState& s, const PlayerView& view, double now) {
    s.judged_running = false;
    if (s.grace_ms > 0) {
        s.grace_ms -= WATCH_MS;
        // Playback that moves within the grace and freezes before its end is judged once the
        // grace is over. The first tick only reads: the position taken at arming may still be
        // the previous source's.
        if (s.followed && view.playing && view.position != s.last_pos)
            s.moved = true;
        s.last_pos = view.position;
        s.followed = true;
        return false;
    }
    if (!view.playing) {
        // A pause is no still time, for the position and the frames alike: a video resumed
        // after a pause of more than STALL_MS would otherwise be judged frozen at the first tick
        // before its first new frame, and opened again (or switched to a spare stream).
        s.stall_ms = 0;
        s.last_pos = view.position;
        s.followed = true;
        s.last_frame_at = now;
        return false;
    }
    if (view.frame_sink && view.has_video) {
        if ((now - s.last_frame_at) * 1000.0 >= STALL_MS) {
            arm_watchdog(s, view.position, now);
            return true;
        }
        s.judged_running = true;
        return false;
    }
    if (view.position != s.last_pos) {
        s.judged_running = true;
        s.moved = true;
        s.last_pos = view.position;
        s.followed = true;
        s.stall_ms = 0;
        return false;
    }
    if (!s.moved)
        return false;
    s.stall_ms += WATCH_MS;
    if (s.stall_ms >= STALL_MS) {
        arm_watchdog(s, view.position, now);
        return true;
    }
    return false;
}

bool tick_picture_wait(int& waited_ms, const PlayerView& view, int frames_since_open) {
    if (view.playing && view.ready && view.frame_sink && view.has_video && frames_since_open == 0)
        waited_ms += WATCH_MS;
    return waited_ms >= FIRST_PICTURE_MS;
}

} // namespace qorvel
