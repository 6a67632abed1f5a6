/*
 * Takes the element's immediate parent as the pipeline, asks it whether it can seek now, and sends
 * a flushing seek only on a yes.
 */
#include "core/playback/pipeline_seek.h"

#include <gst/gst.h>

namespace qorvel {

namespace {

bool can_seek(GstElement* pipeline) {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    // An unanswered query leaves seekable FALSE, so no seek is tried.
    if (gst_element_query(pipeline, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    return seekable;
}

} // namespace

bool seek_pipeline(void* element, qint64 ms, double rate) {
    if (!element || ms < 0 || rate <= 0.0)
        return false;
    // This returns a new reference, released below once the seek is done.
    GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
    if (!parent)
        return false;
    auto* pipeline = GST_ELEMENT(parent);
    // GStreamer counts nanoseconds: 1500 ms becomes 1500000000.
    const bool sought =
        can_seek(pipeline) &&
        gst_element_seek(pipeline, rate, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                         ms * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    gst_object_unref(parent);
    return sought;
}

} // namespace qorvel
