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

// A change of audio or subtitle track (or of rate) makes the back end seek to the position it
// reports; right after the change that report can be the end of the media (seen under heavy load
// with a subtitle sink just put in place), and the item ends where it should play on. An end
// within FALSE_END_WINDOW_MS of such a change, while the item was still more than
// FALSE_END_MARGIN_MS from its end, is taken for that.
inline constexpr int FALSE_END_WINDOW_MS = 5000;
inline constexpr int FALSE_END_MARGIN_MS = 1500;

// Where playback would be `since_ms` after a track change at `changed_at` (ms) with `rate`, when
// an end reported now is false (-1 when it may well be true: too long after the change, too near
// the end, or no duration known).
std::int64_t false_end_resume_at(std::int64_t changed_at, std::int64_t since_ms, double rate,
                                 std::int64_t duration);

} // namespace qorvel
