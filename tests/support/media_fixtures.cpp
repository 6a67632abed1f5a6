/*
 * Builds sample media by running ffmpeg on its synthetic lavfi sources and returns the path of the
 * finished file. The named fixtures only assemble arguments; ffmpeg_fixture() looks in the cache
 * folder, runs ffmpeg into a temporary file there and renames that into place. A cache hit is
 * decided by file name alone, so a changed recipe needs a new name, or the old file removed,
 * before the change shows.
 */
#include "support/media_fixtures.h"

#include "support/test_env.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <cstdio>

namespace qorvel::test {

namespace {

QStringList lavfi(const QString& graph) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

} // namespace

QString ffmpeg_fixture(const QString& name, const QStringList& ffmpeg_args) {
    const QString path = QDir(fixture_cache_dir()).absoluteFilePath(name);
    // QFileInfo gives size 0 for a missing file, so this one test sends both missing and empty
    // files on to be generated.
    if (QFileInfo(path).size() > 0)
        return path;
    // ffmpeg picks the container from the output's extension, so the temporary name has to keep
    // it. Writing in the same folder keeps the later rename within one file system.
    const QString suffix = QFileInfo(name).suffix();
    const QString tmp =
        QDir(fixture_cache_dir())
            .absoluteFilePath(QStringLiteral(".tmp-%1.%2")
                                  .arg(QUuid::createUuid().toString(QUuid::Id128), suffix));
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    args << ffmpeg_args << tmp;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished() is false both when ffmpeg could not be started and when two minutes run
    // out. The size check catches a run that exits with 0 but leaves no output.
    const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                    ffmpeg.exitCode() == 0 && QFileInfo(tmp).size() > 0;
    if (!ok) {
        qWarning().noquote() << "ffmpeg failed for" << name << ":" << ffmpeg.readAll();
        QFile::remove(tmp);
        return {};
    }
    // rename() replaces atomically, so a concurrent generator of the same name is harmless.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        // A failed rename is still a success for the caller if another process has put the file
        // there; the new QFileInfo looks at the disk again.
        return QFileInfo(path).size() > 0 ? path : QString();
    }
    return path;
}

// The sine source is mono, hence -ac 2. testsrc delivers RGB, which libx264 would turn into 4:4:4
// video unless told to use yuv420p.
QString fixture_h264_aac_mp4() {
    return ffmpeg_fixture(
        QStringLiteral("clip_h264_aac_3s.mp4"),
        lavfi(QStringLiteral("testsrc=size=160x120:rate=25:duration=3")) +
            lavfi(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=3")) +
            QStringList{"-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest"});
}

QString fixture_mp3() {
    return ffmpeg_fixture(QStringLiteral("tone_440_3s.mp3"),
                          lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3")) +
                              QStringList{"-c:a", "libmp3lame", "-b:a", "64k"});
}

QString fixture_mpeg_ps_vob() {
    return ffmpeg_fixture(
        QStringLiteral("program_stream_10s.vob"),
        lavfi(QStringLiteral("testsrc=size=176x144:rate=25:duration=10")) +
            lavfi(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=10")) +
            QStringList{"-c:v", "mpeg2video", "-b:v", "300k", "-c:a", "mp2", "-b:a", "64k",
                        "-shortest", "-f", "vob"});
}

// -g 25 at 25 frames per second gives a keyframe at least once a second, so at least 12 in the 300
// frames.
QString fixture_h264_aac_ts() {
    return ffmpeg_fixture(
        QStringLiteral("stream_h264_aac_12s.ts"),
        lavfi(QStringLiteral("testsrc=size=160x120:rate=25:duration=12")) +
            lavfi(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=12")) +
            QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g",
                        "25", "-c:a", "aac", "-b:a", "64k", "-shortest", "-f", "mpegts"});
}

QString fixture_sine_wav(double frequency, double amplitude, int rate, int channels,
                         double seconds) {
    const QString name = QStringLiteral("sine_%1Hz_a%2_%3_%4ch_%5s.wav")
                             .arg(frequency)
                             .arg(amplitude)
                             .arg(rate)
                             .arg(channels)
                             .arg(seconds);
    // 17 significant digits carry a double through text unchanged (0.1 becomes
    // 0.10000000000000001). One expression yields one channel, which -ac then spreads over
    // `channels`.
    const QString expr = QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=%3:d=%4")
                             .arg(amplitude, 0, 'g', 17)
                             .arg(frequency, 0, 'g', 17)
                             .arg(rate)
                             .arg(seconds);
    return ffmpeg_fixture(
        name, lavfi(expr) + QStringList{"-ac", QString::number(channels), "-c:a", "pcm_s16le"});
}

// The other arguments do not enter the file name, so a caller that changes the picture, length,
// tones or titles must pass another `name`. The -map options are needed because ffmpeg by default
// takes a single audio stream; input 0 is the picture, 1 and 2 are the tones.
QString fixture_two_audio_tracks(const QString& name, const QString& picture, int seconds,
                                 int first_hz, int second_hz, const QString& first_title,
                                 const QString& second_title) {
    const auto sine = [seconds](int hz) {
        return QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds);
    };
    return ffmpeg_fixture(
        name, {"-f",
               "lavfi",
               "-i",
               QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(picture).arg(seconds),
               "-f",
               "lavfi",
               "-i",
               sine(first_hz),
               "-f",
               "lavfi",
               "-i",
               sine(second_hz),
               "-map",
               "0:v",
               "-map",
               "1:a",
               "-map",
               "2:a",
               "-c:v",
               "libx264",
               "-pix_fmt",
               "yuv420p",
               "-c:a",
               "aac",
               "-metadata:s:a:0",
               QStringLiteral("title=") + first_title,
               "-metadata:s:a:1",
               QStringLiteral("title=") + second_title,
               "-shortest"});
}

} // namespace qorvel::test
