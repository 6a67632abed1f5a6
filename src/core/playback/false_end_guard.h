#pragma once
// A change of audio or subtitle track, or of rate, makes the media back end flush its pipeline
// and seek to the position it reports; right after the change that report can be the end of the
// media (seen under heavy load with a subtitle sink just put in place, and with a change of rate
// made right after the start), and the item ends at once where it should play on. The guard
// remembers the latest such change; an end within FALSE_END_WINDOW_MS of it, while the item was
// still more than FALSE_END_MARGIN_MS from its end, is taken for that. A seek or a new opening
// forgets the change: an end reached by a seek is an end, and so is one reached by playing (it
// comes near the end the item was heading for).

#include <cstdint>

namespace qorvel {

inline constexpr int FALSE_END_WINDOW_MS = 5000;
inline constexpr int FALSE_END_MARGIN_MS = 1500;

class FalseEndGuard {
public:
    // An audio or subtitle track was switched, or the rate changed, at `position` ms, at `now_s`
    // monotonic seconds. A change while not playing arms nothing: nothing plays on from it.
    void note_change(bool playing, std::int64_t position, double now_s);
    // A seek, an opening or a replay: whatever ends from now on ends for real.
    void clear() { _switched_at = -1.0; }
    // The media ended at `now_s`: where playback would be after the change at `rate`, when the
    // end is taken for the back end's false one, else -1. Either way the change is forgotten.
    std::int64_t resume_at(double now_s, double rate, std::int64_t duration);

    bool armed() const { return _switched_at >= 0.0; }
    std::int64_t change_position() const { return _position; }

private:
    double _switched_at = -1.0;
    std::int64_t _position = 0;
};

} // namespace qorvel
