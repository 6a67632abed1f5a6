#pragma once
// The track choice inside the GStreamer back end. Qt 6.4's plug-in feeds each kind of track (audio,
// subtitles) through an `input-selector` element whose request pads are the tracks, in the order
// of the player's track lists. Its own switch pauses the whole pipeline synchronously on the
// calling thread (about a third of a second on a quiet machine, seconds under load) before it
// changes the selector's active pad. A TrackSelector holds such an element of one player and
// switches its active pad while the pipeline plays, as GStreamer's own playbin does; a flushing
// seek in place, on a thread of GStreamer's, then drops the old track's sound queued before the
// output (the plug-in's output queue holds about a second of it), so the new track is heard
// within a fraction of a second.
//
// The plug-in also drops the language of a track whose tag names it in ISO 639-1 ("en", "zh", as
// the demuxers report it): the selector's pads still carry the tag, and language() reads it.
//
// The selectors of a player are caught while the player is made (`catch_selectors`): the plug-in
// adds them to its pipeline in the player's constructor, on the calling thread.

#include <QLocale>
#include <QtGlobal>

#include <functional>

namespace qorvel {

class TrackSelector {
public:
    TrackSelector() = default;
    // Takes a reference of its own on `element`, a GstElement (nullptr: none). Elements pass
    // through this header untyped, so that it needs no GStreamer header (whose struct names are
    // reserved in C++ and would reach every file that includes the engine).
    explicit TrackSelector(void* element);
    ~TrackSelector();
    TrackSelector(TrackSelector&& other) noexcept;
    TrackSelector& operator=(TrackSelector&& other) noexcept;
    TrackSelector(const TrackSelector&) = delete;
    TrackSelector& operator=(const TrackSelector&) = delete;

    bool valid() const { return _element != nullptr; }
    // The selector's element (a GstElement; nullptr: none), for calls on its pipeline.
    void* element() const { return _element; }
    // How many tracks (sink pads) the selector has.
    int count() const;
    // The index of the active pad among the sink pads, -1 when none is active.
    int active() const;
    // Makes track `index` the active one at once, and seeks in place soon after (at `rate`, on a
    // thread of GStreamer's), so that what the old track left queued is dropped; where the
    // pipeline does not tell its position then (right after another seek), at `fallback_ms` (-1:
    // no seek). Without `seek` (a source that cannot jump) the old track plays out what it left
    // queued. False (and nothing changed) when there is no such track.
    bool select(int index, double rate, qint64 fallback_ms = -1, bool seek = true);
    // The language that track `index`'s tags name (QLocale::AnyLanguage when none or unknown).
    QLocale::Language language(int index) const;

private:
    void* _element = nullptr; // a GstElement
};

// The selectors of one player.
struct PlayerSelectors {
    TrackSelector audio;
    TrackSelector subtitle;
};

// Runs `make` (which makes a media player) and returns the track selectors that the back end put
// into a pipeline on this thread meanwhile (none with another back end).
PlayerSelectors catch_selectors(const std::function<void()>& make);

namespace detail {
// Called by the back end's hook for every element (a GstElement) a bin takes in, on the thread
// that adds it: every track selector gets the flush relay (flush_relay.h), and the selectors of a
// player being made are caught.
void note_added_element(void* element);
// The language a tag's language code names: ISO 639-1, 639-2 (bibliographic or terminological)
// or 639-3; QLocale::AnyLanguage for an empty, undetermined or unknown code.
QLocale::Language language_of_code(const QString& code);
} // namespace detail

} // namespace qorvel
