// Screenshot scenes of the main window: its start (the whole screen, with every window shown
// while it was built), empty, playing a video with its folder in the playlist, playing an audio
// file, an IPTV list after probing, and a video in player full screen with its control bar shown.
// The media are made with ffmpeg into the scratch folder.

#include "core/app/app_settings.h"
#include "core/playback/player_engine.h"
#include "core/probe/probe_cache.h"
#include "shots.h"
#include "ui/main_window/main_window.h"
#include "ui/player/player_area.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace {

using qorvel::engine;
using qorvel::MainWindow;
using qorvel::shots::Context;
using qorvel::shots::ffmpeg;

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

// A channel list file and the probed result of it as the probe cache holds it: same-name
// channels merged (spare streams in alt_paths), with the counts of a typical load. The addresses
// are never contacted: the window shows the cached result.
QString iptv_source_with_result(const Context& ctx) {
    const QString path = QDir(ctx.scratch_dir()).filePath(QStringLiteral("直播频道.m3u"));
    const QStringList names{QStringLiteral("CCTV-1 综合"),
                            QStringLiteral("CCTV-5 体育"),
                            QStringLiteral("CCTV-13 新闻"),
                            QStringLiteral("湖南卫视"),
                            QStringLiteral("浙江卫视"),
                            QStringLiteral("东方卫视"),
                            QStringLiteral("北京卫视"),
                            QStringLiteral("江苏卫视"),
                            QStringLiteral("广东卫视"),
                            QStringLiteral("深圳卫视"),
                            QStringLiteral("凤凰中文"),
                            QStringLiteral("CGTN Documentary"),
                            QStringLiteral("纪实人文"),
                            QStringLiteral("金鹰卡通"),
                            QStringLiteral("Discovery Science HD International Edition")};
    QList<qorvel::MediaEntry> entries;
    QByteArray m3u = "#EXTM3U\n";
    for (int i = 0; i < names.size(); ++i) {
        qorvel::MediaEntry e;
        e.path = QStringLiteral("http://127.0.0.1:9/live/%1.m3u8").arg(i);
        e.name = names.at(i);
        e.is_video = true;
        if (i % 3 == 0)
            e.alt_paths = {QStringLiteral("http://127.0.0.1:9/backup/%1.m3u8").arg(i)};
        m3u += "#EXTINF:-1," + e.name.toUtf8() + '\n' + e.path.toUtf8() + '\n';
        entries.append(e);
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(m3u);
    qorvel::IptvLoadStats stats;
    stats.blocked = 3;
    stats.dead = 12;
    stats.slow = 4;
    stats.merged = 5;
    qorvel::save_probe_cache(path, entries, stats);
    return path;
}

// Notes every widget shown while it is a window of its own (the window system maps it), as
// "class WxH+X+Y".
class WindowShowLog : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                shown << QStringLiteral("%1 %2x%3+%4+%5")
                             .arg(QString::fromLatin1(widget->metaObject()->className()))
                             .arg(widget->width())
                             .arg(widget->height())
                             .arg(widget->x())
                             .arg(widget->y());
        }
        return QObject::eventFilter(watched, event);
    }
};

void show_window(MainWindow& w, Context& ctx) {
    w.resize(1280, 760);
    w.show();
    ctx.settle(600);
}

} // namespace

// The whole screen once the main window, put away from the screen's corner, is up, and the list
// of every window shown while it was built and shown: the main window alone, nothing at the
// corner.
QORVEL_SHOT(main_window_start) {
    WindowShowLog log;
    qApp->installEventFilter(&log);
    MainWindow w;
    w.setGeometry(160, 120, 1280, 760);
    w.show();
    ctx.settle(600);
    qApp->removeEventFilter(&log);
    qInfo("windows shown at start: %s", qPrintable(log.shown.join(QStringLiteral(", "))));
    ctx.save_screen(QGuiApplication::primaryScreen()->geometry(),
                    QStringLiteral("main_window_start"));
}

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

QORVEL_SHOT(main_window_iptv) {
    const QString source = iptv_source_with_result(ctx);
    qorvel::save_iptv(source);
    {
        MainWindow w;
        show_window(w, ctx);
        w.open_iptv();
        ctx.settle(400);
        ctx.save_widget(&w, QStringLiteral("main_window_iptv"));
    }
    // Later scenes start without a saved source, so no prefetch runs in them.
    qorvel::clear_iptv();
    qorvel::clear_probe_cache();
}

QORVEL_SHOT(main_window_video_fullscreen) {
    const QString dir = media_folder(ctx);
    MainWindow w;
    show_window(w, ctx);
    w._browse_root(dir, dir + QStringLiteral("/Nature Documentary.mkv"));
    ctx.wait_for([] { return engine().player()->playbackState() == QMediaPlayer::PlayingState; },
                 20000);
    ctx.settle(1000);
    w.toggle_player_fullscreen();
    // The overlay bar slides in on entering and hides after three idle seconds.
    ctx.settle(900);
    ctx.save_screen(w.player_area->frameGeometry(), QStringLiteral("main_window_video_fullscreen"));
    w.toggle_player_fullscreen();
    ctx.settle(200);
    engine().stop();
}
