#include "core/playback/media_backend.h"

#include "core/playback/track_selector.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

#include <gst/gst.h>

#include <mutex>

Q_LOGGING_CATEGORY(lc_backend, "qorvel.backend")

namespace qorvel {

namespace {

// Called for every element that any GStreamer bin of the process takes in: an audio sink (any
// element with the base audio sink's "slave-method" property) is told not to slave its clock, and
// a player being made on this thread gets its track selectors (`catch_selectors`).
gboolean on_element_added(GSignalInvocationHint*, guint n_params, const GValue* params, gpointer) {
    if (n_params < 2 || !G_VALUE_HOLDS_OBJECT(&params[1]))
        return TRUE;
    auto* element = static_cast<GObject*>(g_value_get_object(&params[1]));
    if (!element)
        return TRUE;
    if (GST_IS_ELEMENT(element))
        detail::note_added_element(GST_ELEMENT(element));
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "slave-method");
    if (spec && G_IS_PARAM_SPEC_ENUM(spec)) {
        gst_util_set_object_arg(element, "slave-method", "none");
        qCDebug(lc_backend) << "audio sink" << GST_OBJECT_NAME(element) << "does no slaving";
    }
    return TRUE; // stay installed
}

} // namespace

void choose_media_backend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", DEFAULT_MEDIA_BACKEND);
}

bool gstreamer_backend() {
    const QByteArray name = qgetenv("QT_MEDIA_BACKEND");
    return name.isEmpty() || name == DEFAULT_MEDIA_BACKEND;
}

void prepare_media_backend() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gstreamer_backend())
            return;
        GError* error = nullptr;
        // The plug-in initialises GStreamer too, with the same call; whichever comes first wins.
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qCWarning(lc_backend) << "GStreamer did not start:"
                                  << (error ? error->message : "unknown reason");
            g_clear_error(&error);
            return;
        }
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        if (signal == 0 ||
            g_signal_add_emission_hook(signal, 0, on_element_added, nullptr, nullptr) == 0)
            qCWarning(lc_backend) << "audio sinks keep their clock slaving";
    });
}

} // namespace qorvel
