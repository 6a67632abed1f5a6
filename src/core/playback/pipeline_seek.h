#pragma once
// A seek made on the GStreamer pipeline itself. The plug-in asks its pipeline once, when the
// pipeline first prerolls, whether it can seek, and QMediaPlayer drops every seek of a source it
// counts unseekable, for the whole item. Under load a local FLAC file was now and then counted
// unseekable at that moment (its parser could not tell yet) and every click on the seek bar did
// nothing. The engine then asks the pipeline again at the seek and, when it can seek now, seeks
// it here; the player's position follows the pipeline's.

#include <QtGlobal>

namespace qorvel {

// Seeks the pipeline that `element` (a GstElement of it) sits in to `ms`, at `rate`, when the
// pipeline answers that it can seek now. False (and nothing done) otherwise.
bool seek_pipeline(void* element, qint64 ms, double rate);

} // namespace qorvel
