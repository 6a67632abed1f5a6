#pragma once
// The media back end of Qt Multimedia that plays for this program, and what it needs of us.
//
// Qt 6.4 on Linux ships two back-end plug-ins: GStreamer and FFmpeg. This player uses GStreamer
// (chosen by measurement; see the project's design notes): FFmpeg's plug-in in this Qt opens every
// source synchronously on the GUI thread (a silent IPTV server freezes the window for good) and
// ends the process when an audio stream's format is refused by the sound server (no server at
// all, or a sample rate above what it takes).
//
// GStreamer's plug-in runs its pipeline on the system clock and lets the PulseAudio sink slave to
// it by skewing its own clock. After a flushing seek that correction goes wrong (the sink reads
// absurd clock times, moves playback by billions of samples and falls silent or stops for good,
// seen in about half of all seeks while the output's monitor is recorded, as this player's own
// spectrum meter does). Audio sinks of this program's pipelines therefore do no slaving.

namespace qorvel {

// The plug-in chosen when the environment names none.
inline constexpr char DEFAULT_MEDIA_BACKEND[] = "gstreamer";

// Makes DEFAULT_MEDIA_BACKEND the back end unless QT_MEDIA_BACKEND already names one. Runs before
// the application object exists, so that nothing can bring up another plug-in first.
void choose_media_backend();
// Whether the GStreamer plug-in is the one in use (after choose_media_backend()).
bool gstreamer_backend();
// Readies the back end before its first player: with GStreamer, every audio sink that a pipeline
// takes in afterwards is set to do no clock slaving. Idempotent; call before the first media
// object (player, video widget, sink) exists.
void prepare_media_backend();

} // namespace qorvel
