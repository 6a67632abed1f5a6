#pragma once
// A guard for the back end's track selectors (GStreamer's `input-selector`).
//
// A selector forwards a flush only from its active input. The streaming thread of a track that
// was active a moment ago may still be inside the output, holding its own stream lock while it
// waits for room in the full output queue (always so while paused or prerolling: the sink takes
// nothing). A flushing seek then flushes that track first, the flush stops at the selector, and
// the demuxer waits for the track's stream lock for good; the seek holds the pipeline's state
// lock, so the pipeline never plays again and the next call into the player (on the GUI thread)
// blocks forever. Both our switch and the plug-in's own do this: pause, switch tracks, seek.
//
// The relay keeps, per selector, the inputs that were switched away from and have not been
// flushed since; a flush reaching the selector through one of them is passed on to the output,
// start and stop alike, so the waiting thread is woken. A seek flushes every track, so the
// output sees the flush it would have seen from the active input anyway.

namespace qorvel {

// Installs the relay on `selector` (a GstElement made by the `input-selector` factory); once per
// element, on any thread.
void install_flush_relay(void* selector);

} // namespace qorvel
