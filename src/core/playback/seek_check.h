#pragma once
// Following a seek until the position shows that the media back end took it. Now and then, on a
// busy machine, the back end drops a seek without a word (the pipeline was still changing state)
// and playback goes on from where it was; a seek that has not shown after SEEK_SHOW_MS is asked
// again, at most SEEK_RETRIES times. Pure functions of the check's state and the position, driven
// by the engine's watchdog timer.

#include <cstdint>

namespace qorvel {

// How long a seek may take before the position must show it.
inline constexpr int SEEK_SHOW_MS = 1000;
// How far from the target the position may be when the seek has been taken (the sound already
// played on by the time of the tick, and the rounding of the back end).
inline constexpr int SEEK_SLACK_MS = 500;
// A seek closer than this to where playback was cannot be told from playing on: not followed.
inline constexpr int SEEK_MIN_JUMP_MS = 1500;
inline constexpr int SEEK_RETRIES = 2;

struct SeekCheck {
    std::int64_t target = -1; // the position asked for; -1: nothing followed
    int waited_ms = 0;        // time since the seek was (last) asked
    int retries = 0;          // how often it has been asked again
};

// A seek from `from` to `target` was asked for.
void start_seek_check(SeekCheck& c, std::int64_t from, std::int64_t target);
// One tick of `tick_ms` with the player at `position`. True when the seek should be asked again;
// the check then waits afresh. A seek that showed, or was asked again too often, ends the check.
bool tick_seek_check(SeekCheck& c, std::int64_t position, int tick_ms);

} // namespace qorvel
