#pragma once
// Whether sound still reaches the audio sink of a GStreamer pipeline that plays.
//
// Now and then (seen under heavy load, after a track change paused the pipeline for seconds and
// its seek followed at once) the PulseAudio sink writes ahead of the server's read position: the
// server reports an overflow, asks for nothing more, and the sink's streaming thread waits for
// room for good. The clock keeps running on, so the position moves while nothing is heard. The
// sinks are watched at their input pad: a sink that plays, has had sound since its latest flush
// and has not reached its end, yet takes no buffer, has stopped.

#include <QtGlobal>

#include <gst/gst.h>

namespace qorvel {

// Starts watching `sink` (an audio sink just taken into a bin); it is forgotten when it goes.
void watch_audio_sink(GstElement* sink);
// The longest time (ms) since a watched sink that plays took its latest buffer, among the sinks
// that have had sound since their latest flush and have not reached their end; -1 when no sink
// qualifies.
qint64 playing_audio_sink_idle_ms();

} // namespace qorvel
