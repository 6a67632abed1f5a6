#include "core/playback/flush_relay.h"

#include <QLoggingCategory>

#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lc_tracks)

namespace qorvel {

namespace {

// What the relay knows of one selector. Pads are compared by address only; each is held by a
// reference of the relay's own until it leaves the record.
struct RelayRecord {
    GstPad* active = nullptr;                    // the input active at the last switch seen
    std::vector<GstPad*> left;                   // switched away from, not flushed since
    std::vector<GstPad*> relaying;               // whose flush start was passed on, until its stop
    guint32 stopped_seqnum = GST_SEQNUM_INVALID; // the last flush the active input ended
};

// Guards every record: switches and flushes come from GStreamer's threads and the GUI's.
std::mutex g_records;

GQuark record_quark() {
    static const GQuark quark = g_quark_from_static_string("qorvel-flush-relay");
    return quark;
}

void drop_pads(std::vector<GstPad*>& pads) {
    for (GstPad* pad : pads)
        gst_object_unref(pad);
    pads.clear();
}

void free_record(gpointer data) {
    auto* record = static_cast<RelayRecord*>(data);
    const std::lock_guard lock(g_records);
    if (record->active)
        gst_object_unref(record->active);
    drop_pads(record->left);
    drop_pads(record->relaying);
    delete record;
}

bool remove_pad(std::vector<GstPad*>& pads, GstPad* pad) {
    const auto found = std::find(pads.begin(), pads.end(), pad);
    if (found == pads.end())
        return false;
    gst_object_unref(*found);
    pads.erase(found);
    return true;
}

// The input recorded as active at the last switch seen (a reference of the caller's), or nullptr.
GstPad* active_before(RelayRecord* record) {
    const std::lock_guard lock(g_records);
    return record->active ? GST_PAD(gst_object_ref(record->active)) : nullptr;
}

GstPad* active_pad(GstElement* selector) {
    GstPad* pad = nullptr;
    g_object_get(selector, "active-pad", &pad, nullptr);
    return pad; // a reference of the caller's
}

// "notify::active-pad": the input that was active joins the inputs left.
void on_active_pad(GObject* object, GParamSpec*, gpointer) {
    try {
        auto* selector = GST_ELEMENT(object);
        auto* record = static_cast<RelayRecord*>(g_object_get_qdata(object, record_quark()));
        if (!record)
            return;
        GstPad* now = active_pad(selector);
        // Where the input active before is not known (the selector chose its first input itself,
        // without telling), any other input may have been it.
        std::vector<GstPad*> before;
        if (GstPad* known = active_before(record)) {
            before.push_back(known);
        } else {
            GST_OBJECT_LOCK(selector);
            for (GList* node = selector->sinkpads; node; node = node->next)
                before.push_back(GST_PAD(gst_object_ref(node->data)));
            GST_OBJECT_UNLOCK(selector);
        }
        const std::lock_guard lock(g_records);
        for (GstPad* pad : before) {
            if (pad != now &&
                std::find(record->left.begin(), record->left.end(), pad) == record->left.end())
                record->left.push_back(GST_PAD(gst_object_ref(pad)));
            gst_object_unref(pad);
        }
        if (now)
            remove_pad(record->left, now);
        if (record->active)
            gst_object_unref(record->active);
        record->active = now; // takes the reference
    } catch (...) {
        // Nothing may leave into GStreamer's code.
    }
}

// A flush on an input: passed on to the output when the input was left and may still be inside
// the output.
GstPadProbeReturn on_flush(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    try {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event)
            return GST_PAD_PROBE_OK;
        const bool start = GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_START;
        if (!start && GST_EVENT_TYPE(event) != GST_EVENT_FLUSH_STOP)
            return GST_PAD_PROBE_OK;
        GstElement* selector = gst_pad_get_parent_element(pad);
        if (!selector)
            return GST_PAD_PROBE_OK;
        auto* record =
            static_cast<RelayRecord*>(g_object_get_qdata(G_OBJECT(selector), record_quark()));
        GstPad* src = gst_element_get_static_pad(selector, "src");
        bool pass_on = false;
        if (record && src) {
            GstPad* now = active_pad(selector);
            const guint32 seqnum = gst_event_get_seqnum(event);
            GST_OBJECT_LOCK(src);
            const bool output_flushing = GST_PAD_IS_FLUSHING(src);
            GST_OBJECT_UNLOCK(src);
            const std::lock_guard lock(g_records);
            if (now == pad) {
                if (!start)
                    record->stopped_seqnum = seqnum;
            } else if (start) {
                // Not when the output is being flushed already, or was flushed through the
                // active input for the same seek: that woke the waiting thread, and a flush now
                // would stop the active input's fresh data.
                if (remove_pad(record->left, pad) && !output_flushing &&
                    seqnum != record->stopped_seqnum) {
                    record->relaying.push_back(GST_PAD(gst_object_ref(pad)));
                    pass_on = true;
                }
            } else {
                // Its stop, unless the active input has ended the flush already.
                pass_on = remove_pad(record->relaying, pad) && output_flushing;
            }
            if (now)
                gst_object_unref(now);
        }
        if (pass_on) {
            qCDebug(lc_tracks) << "flush" << (start ? "start" : "stop") << "of a track left"
                               << "passed on by" << GST_OBJECT_NAME(selector);
            gst_pad_push_event(src, gst_event_ref(event));
        }
        if (src)
            gst_object_unref(src);
        gst_object_unref(selector);
    } catch (...) {
        // Nothing may leave into GStreamer's code.
    }
    return GST_PAD_PROBE_OK;
}

void watch_input(GstPad* pad) {
    if (GST_PAD_IS_SINK(pad))
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, on_flush, nullptr, nullptr);
}

void on_pad_added(GstElement*, GstPad* pad, gpointer) {
    try {
        watch_input(pad);
    } catch (...) {
        // Nothing may leave into GStreamer's code.
    }
}

} // namespace

void install_flush_relay(void* element) {
    auto* selector = static_cast<GstElement*>(element);
    if (!selector)
        return;
    // Installed once: the record is set under the object's lock.
    auto* record = new RelayRecord;
    GST_OBJECT_LOCK(selector);
    const bool fresh = g_object_get_qdata(G_OBJECT(selector), record_quark()) == nullptr;
    if (fresh)
        g_object_set_qdata_full(G_OBJECT(selector), record_quark(), record, free_record);
    GST_OBJECT_UNLOCK(selector);
    if (!fresh) {
        delete record;
        return;
    }
    {
        GstPad* now = active_pad(selector);
        const std::lock_guard lock(g_records);
        record->active = now;
    }
    g_signal_connect(selector, "notify::active-pad", G_CALLBACK(on_active_pad), nullptr);
    g_signal_connect(selector, "pad-added", G_CALLBACK(on_pad_added), nullptr);
    std::vector<GstPad*> inputs;
    GST_OBJECT_LOCK(selector);
    for (GList* node = selector->sinkpads; node; node = node->next)
        inputs.push_back(GST_PAD(gst_object_ref(node->data)));
    GST_OBJECT_UNLOCK(selector);
    for (GstPad* pad : inputs) {
        watch_input(pad);
        gst_object_unref(pad);
    }
}

} // namespace qorvel
