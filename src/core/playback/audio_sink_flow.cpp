/*
 * Notes on the streaming thread when each watched sink last received data, and compares that time
 * with the clock when asked. A pad probe writes the notes into a SinkFlow, which the registry
 * shares with it. The notes are atomic, so the probe never takes the registry's lock; that lock
 * guards only the list. Sinks are held by weak references, so watching one does not keep it alive.
 */
#include "core/playback/audio_sink_flow.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qorvel {

namespace {

struct SinkFlow {
    GWeakRef sink;
    // Monotonic µs of the latest buffer since the latest flush; -1 before the first.
    std::atomic<gint64> last_buffer_us{-1};
    // Set by end of stream, after which silence is expected; new data or a new stream clears it.
    std::atomic<bool> ended{false};

    explicit SinkFlow(GstElement* element) { g_weak_ref_init(&sink, element); }
    ~SinkFlow() { g_weak_ref_clear(&sink); }
    // GLib tracks a GWeakRef by its address, so the struct must stay where it was built.
    SinkFlow(const SinkFlow&) = delete;
    SinkFlow& operator=(const SinkFlow&) = delete;
};

std::mutex registry_lock;
std::vector<std::shared_ptr<SinkFlow>>& registry() {
    static std::vector<std::shared_ptr<SinkFlow>> flows; // process-wide by design
    return flows;
}

// Runs on the sink's streaming thread.
GstPadProbeReturn on_sink_data(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* flow = static_cast<std::shared_ptr<SinkFlow>*>(data)->get();
    if (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        // Taken as the data reaches the pad, before the sink handles it: while the sink blocks on
        // it, no newer call comes and this time grows old.
        flow->last_buffer_us = g_get_monotonic_time();
        flow->ended = false;
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
        switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            flow->ended = true;
            break;
        case GST_EVENT_FLUSH_STOP:
        case GST_EVENT_STREAM_START:
            // Back to "no sound yet", so the wait for the first buffer after a seek is not counted
            // as idle time.
            flow->last_buffer_us = -1;
            flow->ended = false;
            break;
        default:
            break;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Frees the probe's own shared_ptr when the probe goes; the registry's copy may still keep the
// SinkFlow alive.
void drop_flow(gpointer data) {
    delete static_cast<std::shared_ptr<SinkFlow>*>(data);
}

bool plays(GstElement* element) {
    // Both fields are read under one lock so that they belong together. A sink on its way from
    // playing to paused has a pending state and does not count.
    GST_OBJECT_LOCK(element);
    const bool playing = GST_STATE(element) == GST_STATE_PLAYING &&
                         GST_STATE_PENDING(element) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(element);
    return playing;
}

} // namespace

void watch_audio_sink(GstElement* sink) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (!pad)
        return;
    auto flow = std::make_shared<SinkFlow>(sink);
    // Flush events need their own flag: the downstream event mask does not cover them, and
    // FLUSH_STOP would go unseen.
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(
                          GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                          GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      on_sink_data, new std::shared_ptr<SinkFlow>(flow), drop_flow);
    gst_object_unref(pad);
    const std::lock_guard guard(registry_lock);
    auto& flows = registry();
    // Sinks that are gone leave the registry here, when the next one comes.
    std::erase_if(flows, [](const std::shared_ptr<SinkFlow>& f) {
        // A successful get returns a strong reference, which must be given back or the sink would
        // never be freed.
        GstElement* element = static_cast<GstElement*>(g_weak_ref_get(&f->sink));
        if (!element)
            return true;
        gst_object_unref(element);
        return false;
    });
    flows.push_back(std::move(flow));
}

qint64 playing_audio_sink_idle_ms() {
    const gint64 now = g_get_monotonic_time();
    qint64 idle = -1;
    const std::lock_guard guard(registry_lock);
    for (const std::shared_ptr<SinkFlow>& flow : registry()) {
        const gint64 last = flow->last_buffer_us;
        if (last < 0 || flow->ended)
            continue;
        GstElement* element = static_cast<GstElement*>(g_weak_ref_get(&flow->sink));
        if (!element)
            continue;
        // The largest value wins, so a stalled sink is not hidden by a healthy one: 20 ms and
        // 3,000,000 µs give 3000.
        if (plays(element))
            idle = std::max<qint64>(idle, (now - last) / 1000);
        gst_object_unref(element);
    }
    return idle;
}

} // namespace qorvel
