// Screenshot scenes of the main window: empty, playing a video with its folder in the playlist,
// and playing an audio file. The media are made with ffmpeg into the scratch folder.

#include "core/player_engine.h"
#include "shots.h"
#include "ui/main_window.h"
#include "ui/playlist_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

using qorvel::engine;
using qorvel::MainWindow;
using qorvel::shots::Context;

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")} +
                args);
    return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

// A folder of a few media files: two videos with a test picture and two songs.
QString media_folder(const Context& ctx) {
    const QString dir = QDir(ctx.scratch_dir()).filePath(QStringLiteral("main_window_media"));
    QDir().mkpath(dir);
    const auto video = [&](const QString& name, const QString& src) {
        const QString path = dir + u'/' + name;
        if (!QFileInfo::exists(path))
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), src,
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=30"), QStringLiteral("-c:v"),
                    QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    QStringLiteral("-shortest"), path});
    };
    const auto song = [&](const QString& name, int hz) {
        const QString path = dir + u'/' + name;
        if (!QFileInfo::exists(path))
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=%1:duration=60").arg(hz), path});
    };
    video(QStringLiteral("城市夜景 4K.mp4"),
          QStringLiteral("testsrc2=size=1280x720:rate=25:duration=30"));
    video(QStringLiteral("Nature Documentary.mkv"),
          QStringLiteral("smptehdbars=size=1280x720:rate=25:duration=30"));
    song(QStringLiteral("晨光.mp3"), 440);
    song(QStringLiteral("Evening Jazz.flac"), 523);
    QDir().mkpath(dir + QStringLiteral("/更多视频"));
    return dir;
}

void show_window(MainWindow& w, Context& ctx) {
    w.resize(1280, 760);
    w.show();
    ctx.settle(600);
}

} // namespace

QORVEL_SHOT(main_window_empty) {
    MainWindow w;
    show_window(w, ctx);
    ctx.save_widget(&w, QStringLiteral("main_window_empty"));
}

QORVEL_SHOT(main_window_video) {
    const QString dir = media_folder(ctx);
    MainWindow w;
    show_window(w, ctx);
    w._browse_root(dir, dir + QStringLiteral("/城市夜景 4K.mp4"));
    ctx.wait_for([] { return engine().player()->playbackState() == QMediaPlayer::PlayingState; },
                 20000);
    ctx.settle(2500);
    // The video surface is drawn by the window system, so the screen's pixels are taken.
    ctx.save_screen(w.frameGeometry(), QStringLiteral("main_window_video"));
    engine().stop();
}

QORVEL_SHOT(main_window_audio) {
    const QString dir = media_folder(ctx);
    MainWindow w;
    show_window(w, ctx);
    w._browse_root(dir, dir + QStringLiteral("/晨光.mp3"));
    ctx.wait_for([] { return engine().player()->playbackState() == QMediaPlayer::PlayingState; },
                 20000);
    ctx.settle(2500);
    ctx.save_widget(&w, QStringLiteral("main_window_audio"));
    engine().stop();
}
