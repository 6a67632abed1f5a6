#pragma once
// A change of audio or subtitle track makes the media back end flush its pipeline and seek to
// the position it reports; right after the change that report can be the end of the media (seen
// under heavy load with a subtitle sink just put in place), and the item ends where it should
// play on. The guard remembers the latest such switch; an end within FALSE_END_WINDOW_MS of it,
// while the item was still more than FALSE_END_MARGIN_MS from its end, is taken for that. Nothing
// else arms it: an end reached by playing, by a seek or after a change of rate is an end, and a
// seek or a new opening forgets the switch.

#include <cstdint>

namespace qorvel {

inline constexpr int FALSE_END_WINDOW_MS = 5000;
inline constexpr int FALSE_END_MARGIN_MS = 1500;

class FalseEndGuard {
public:
    // An audio or subtitle track was switched at `position` ms, at `now_s` monotonic seconds. A
    // switch while not playing arms nothing: nothing plays on from it.
    void note_track_switch(bool playing, std::int64_t position, double now_s);
    // A seek, an opening or a replay: whatever ends from now on ends for real.
    void clear() { _switched_at = -1.0; }
    // The media ended at `now_s`: where playback would be after the switch at `rate`, when the
    // end is taken for the back end's false one, else -1. Either way the switch is forgotten.
    std::int64_t resume_at(double now_s, double rate, std::int64_t duration);

    bool armed() const { return _switched_at >= 0.0; }
    std::int64_t switch_position() const { return _position; }

private:
    double _switched_at = -1.0;
    std::int64_t _position = 0;
};

} // namespace qorvel
