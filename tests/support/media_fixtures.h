#pragma once
// Media files for tests, generated with ffmpeg on first use and cached in fixture_cache_dir().
// Generation writes to a temporary name and renames, so tests running at once may ask for the
// same fixture. Each function returns the absolute path, or an empty string when ffmpeg failed
// (the reason goes to the test log); check with QVERIFY(!path.isEmpty()).

#include <QString>
#include <QStringList>

namespace qorvel::test {

// A 3 s 160x120 H.264 video with a 440 Hz AAC stereo track, in MP4.
QString fixture_h264_aac_mp4();
// A 3 s 440 Hz mono MP3.
QString fixture_mp3();
// A 10 s MPEG-2 video + MPEG audio program stream (.vob).
QString fixture_mpeg_ps_vob();
// A 12 s H.264/AAC MPEG transport stream (.ts), 25 frames per second.
QString fixture_h264_aac_ts();
// A WAV file of a sine: `seconds` long, 16-bit, `channels` channels, `rate` Hz, the given
// frequency and linear amplitude (1.0 = full scale).
QString fixture_sine_wav(double frequency, double amplitude, int rate, int channels,
                         double seconds);

// A video of a moving test picture (`picture`, e.g. "320x240") with two AAC sound tracks, tones
// of `first_hz` and `second_hz` titled `first_title` and `second_title`, `seconds` long; the
// container follows `name`'s extension.
QString fixture_two_audio_tracks(const QString& name, const QString& picture, int seconds,
                                 int first_hz, int second_hz, const QString& first_title,
                                 const QString& second_title);

// Any fixture: `name` is the cached file's name (its extension picks the container unless the
// arguments say otherwise); `ffmpeg_args` are the inputs and options placed between
// "ffmpeg -y" and the output path. The file is made once and reused.
QString ffmpeg_fixture(const QString& name, const QStringList& ffmpeg_args);

} // namespace qorvel::test
