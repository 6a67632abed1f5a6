#pragma once
// The stall watchdog of the playback engine as a pure function of its state, a view of the
// player and a monotonic time, so that it can be driven by a test clock as well as by the
// engine's 250 ms timer.

#include <cstdint>

namespace qorvel {

inline constexpr int WATCH_MS = 250;  // timer interval; grace counted off and still time added
inline constexpr int STALL_MS = 2000; // no frame / unchanged position for this long is a stall
inline constexpr int GRACE_MS = 8000; // grace after every opening and every reported stall
// A video playing this long without a single picture is opened again, once.
inline constexpr int FIRST_PICTURE_MS = 4000;

struct WatchdogState {
    std::int64_t stall_ms = 0;   // still time counted by the position path
    std::int64_t grace_ms = 0;   // grace left
    std::int64_t last_pos = -1;  // position seen at the latest tick that read it, or at arming
    bool moved = false;          // the position changed while playing since the latest arming
    bool followed = false;       // a tick has read the position since the latest arming
    double last_frame_at = 0.0;  // monotonic seconds of the latest frame or arming
    bool judged_running = false; // the latest tick judged playback and found it running
};

// What a tick needs to know of the player.
struct PlayerView {
    bool playing = false;      // playback state is exactly PlayingState
    bool frame_sink = false;   // a video sink is bound
    bool has_video = false;    // the media has video
    std::int64_t position = 0; // current position in ms
    bool ready = false;        // nothing left to wait for: loaded or buffered, or a local file
};

// Arms the watchdog: still time 0, a fresh grace, position and frame time taken now.
void arm_watchdog(WatchdogState& s, std::int64_t position, double now, int grace_ms = GRACE_MS);
// One tick. Returns true when playback is judged frozen; the state has then been armed again.
bool tick_watchdog(WatchdogState& s, const PlayerView& view, double now);
// One tick of the wait for a video's first picture: `waited_ms` (0 at each opening) counts the
// time the video has been playing, loaded, with its sink bound and no picture shown. True once
// it reaches FIRST_PICTURE_MS: the media back end now and then starts a video's pipeline with its
// picture cut off for good (black, the clock running on the sound), which a fresh opening of the
// same source mends.
bool tick_picture_wait(int& waited_ms, const PlayerView& view, int frames_since_open);
// A video frame arrived.
inline void note_video_frame(WatchdogState& s, double now) {
    s.last_frame_at = now;
}

} // namespace qorvel
