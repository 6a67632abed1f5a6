#include "core/playback/track_selector.h"

#include "core/playback/flush_relay.h"

#include <QLoggingCategory>

#include <gst/gst.h>

#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lc_tracks, "qorvel.tracks")

namespace qorvel {

namespace {

// The names the plug-in gives its selectors of audio and subtitle tracks.
constexpr char AUDIO_SELECTOR[] = "audioInputSelector";
constexpr char SUBTITLE_SELECTOR[] = "subTitleInputSelector";

// The selectors caught on this thread while a player is being made, or nullptr.
thread_local PlayerSelectors* t_catch = nullptr;

bool is_input_selector(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)),
                                  "input-selector") == 0;
}

// The sink pad at `index` (a reference of the caller's), or nullptr.
GstPad* sink_pad_at(GstElement* element, int index) {
    if (index < 0)
        return nullptr;
    GstPad* found = nullptr;
    GST_OBJECT_LOCK(element);
    GList* node = g_list_nth(element->sinkpads, guint(index));
    if (node)
        found = GST_PAD(gst_object_ref(node->data));
    GST_OBJECT_UNLOCK(element);
    return found;
}

// A seek in place asked for by select(), carried out on a thread of GStreamer's.
struct SeekInPlace {
    int track;
    double rate;
    qint64 fallback_ms;
};

void drop_seek_request(gpointer data) {
    delete static_cast<SeekInPlace*>(data);
}

void seek_in_place(GstElement* pipeline, gpointer data) {
    try {
        const SeekInPlace& request = *static_cast<const SeekInPlace*>(data);
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline, &state, nullptr, 0);
        // Right after another seek the pipeline may not tell its position: the player's, then.
        gint64 position = -1;
        if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0)
            position = request.fallback_ms >= 0 ? request.fallback_ms * GST_MSECOND : -1;
        if (state < GST_STATE_PAUSED || position < 0) {
            qCDebug(lc_tracks) << "track" << request.track << "chosen; no seek in state"
                               << int(state);
            return;
        }
        const gboolean seeked =
            gst_element_seek(pipeline, request.rate, GST_FORMAT_TIME,
                             GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                             GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        qCDebug(lc_tracks) << "track" << request.track << "chosen; seek in place at"
                           << position / GST_MSECOND << "ms" << (seeked ? "done" : "refused");
    } catch (...) {
        // Nothing of this thread's may leave into GStreamer's.
    }
}

GstElement* as_element(void* element) {
    return static_cast<GstElement*>(element);
}

} // namespace

namespace detail {

void note_added_element(void* added) {
    auto* element = static_cast<GstElement*>(added);
    if (!element || !is_input_selector(element))
        return;
    install_flush_relay(element);
    if (!t_catch)
        return;
    const char* name = GST_OBJECT_NAME(element);
    qCDebug(lc_tracks) << "track selector" << name << "caught";
    if (name && std::strcmp(name, AUDIO_SELECTOR) == 0)
        t_catch->audio = TrackSelector(element);
    else if (name && std::strcmp(name, SUBTITLE_SELECTOR) == 0)
        t_catch->subtitle = TrackSelector(element);
}

QLocale::Language language_of_code(const QString& code) {
    if (code.isEmpty())
        return QLocale::AnyLanguage;
    const QLocale::Language language = QLocale::codeToLanguage(code.toLower());
    // "und" (undetermined) and codes without a language of their own name none.
    return language == QLocale::C ? QLocale::AnyLanguage : language;
}

} // namespace detail

TrackSelector::TrackSelector(void* element)
    : _element(element ? gst_object_ref(element) : nullptr) {}

TrackSelector::~TrackSelector() {
    if (_element)
        gst_object_unref(_element);
}

TrackSelector::TrackSelector(TrackSelector&& other) noexcept
    : _element(std::exchange(other._element, nullptr)) {}

TrackSelector& TrackSelector::operator=(TrackSelector&& other) noexcept {
    if (this != &other) {
        if (_element)
            gst_object_unref(_element);
        _element = std::exchange(other._element, nullptr);
    }
    return *this;
}

int TrackSelector::count() const {
    if (!_element)
        return 0;
    GST_OBJECT_LOCK(_element);
    const int n = int(g_list_length(as_element(_element)->sinkpads));
    GST_OBJECT_UNLOCK(_element);
    return n;
}

int TrackSelector::active() const {
    if (!_element)
        return -1;
    GstPad* pad = nullptr;
    g_object_get(_element, "active-pad", &pad, nullptr);
    if (!pad)
        return -1;
    GST_OBJECT_LOCK(_element);
    const int index = g_list_index(as_element(_element)->sinkpads, pad);
    GST_OBJECT_UNLOCK(_element);
    gst_object_unref(pad);
    return index;
}

bool TrackSelector::select(int index, double rate, qint64 fallback_ms, bool seek) {
    if (!_element)
        return false;
    GstPad* pad = sink_pad_at(as_element(_element), index);
    if (!pad)
        return false;
    g_object_set(_element, "active-pad", pad, nullptr);
    gst_object_unref(pad);

    // The pipeline the selector sits in: the seek in place drops the old track's queued sound.
    // It runs on one of GStreamer's own threads: a flushing seek waits for the demuxer's streaming
    // thread, now and then for tens of milliseconds.
    if (!seek)
        return true;
    GstObject* parent = gst_object_get_parent(GST_OBJECT(_element));
    if (!parent)
        return true;
    auto* request = new SeekInPlace{index, rate, fallback_ms};
    gst_element_call_async(GST_ELEMENT(parent), seek_in_place, request, drop_seek_request);
    gst_object_unref(parent);
    return true;
}

QLocale::Language TrackSelector::language(int index) const {
    if (!_element)
        return QLocale::AnyLanguage;
    GstPad* pad = sink_pad_at(as_element(_element), index);
    if (!pad)
        return QLocale::AnyLanguage;
    GstTagList* tags = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "tags"))
        g_object_get(pad, "tags", &tags, nullptr);
    gst_object_unref(pad);
    if (!tags)
        return QLocale::AnyLanguage;
    gchar* code = nullptr;
    QString text;
    if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code) && code)
        text = QString::fromUtf8(code);
    g_free(code);
    gst_tag_list_unref(tags);
    return detail::language_of_code(text);
}

PlayerSelectors catch_selectors(const std::function<void()>& make) {
    PlayerSelectors caught;
    PlayerSelectors* const outer = std::exchange(t_catch, &caught);
    try {
        make();
    } catch (...) {
        t_catch = outer;
        throw;
    }
    t_catch = outer;
    return caught;
}

} // namespace qorvel
