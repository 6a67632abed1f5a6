// Screenshot scenes of the playback area: the empty page, the video page playing with a
// subtitle, the audio page with the record and with the LED meter, the volume popup and an open
// audio-track menu. The media are made with ffmpeg into the scratch folder.

#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "shots.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/player/volume_popup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

using qorvel::engine;
using qorvel::MediaEntry;
using qorvel::PlayerArea;
using qorvel::shots::Context;
using qorvel::shots::ffmpeg;

// A 30 s clip with a test picture and two tagged audio tracks, plus a subtitle file beside it.
QString video_clip(const Context& ctx) {
    // The clip is made once per scratch folder. The file's existence is the only test, so after
    // changing the ffmpeg arguments, delete the old file or it will be used again.
    const QString path = QDir(ctx.scratch_dir()).filePath(QStringLiteral("shot_video.mkv"));
    if (!QFileInfo::exists(path)) {
        // The inputs are numbered in order: 0 is the picture, 1 the 440 Hz tone, 2 the 660 Hz
        // tone. The order of the -map options makes input 1 the output's first audio stream
        // (s:a:0) and input 2 its second (s:a:1), which the title and language tags below rely on.
        ffmpeg({QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=960x540:rate=25:duration=30"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:duration=30"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=frequency=660:duration=30"),
                QStringLiteral("-map"),
                QStringLiteral("0:v"),
                QStringLiteral("-map"),
                QStringLiteral("1:a"),
                QStringLiteral("-map"),
                QStringLiteral("2:a"),
                QStringLiteral("-c:v"),
                QStringLiteral("libx264"),
                QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p"),
                QStringLiteral("-c:a"),
                QStringLiteral("aac"),
                QStringLiteral("-metadata:s:a:0"),
                QStringLiteral("title=国语"),
                QStringLiteral("-metadata:s:a:0"),
                QStringLiteral("language=chi"),
                QStringLiteral("-metadata:s:a:1"),
                QStringLiteral("title=Commentary"),
                QStringLiteral("-metadata:s:a:1"),
                QStringLiteral("language=eng"),
                path});
    }
    // Unlike the clip, the subtitle is written anew on each call. Its single cue runs from 0 to 30
    // s, the clip's full length, so the moment of the picture does not matter.
    const QString srt = QDir(ctx.scratch_dir()).filePath(QStringLiteral("shot_video.srt"));
    QFile f(srt);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write("1\n00:00:00,000 --> 00:00:30,000\n外挂字幕示例：这是第一行\nExternal subtitle, "
                "second line\n");
    }
    return path;
}

QString audio_clip(const Context& ctx) {
    // The 40 s length leaves room for the latest position a scene waits for, 12 s in
    // player_3_audio_record.
    const QString path = QDir(ctx.scratch_dir()).filePath(QStringLiteral("shot_audio.mp3"));
    if (!QFileInfo::exists(path)) {
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=220:duration=40,volume=0.5"), QStringLiteral("-c:a"),
                QStringLiteral("libmp3lame"), path});
    }
    return path;
}

MediaEntry entry_for(const QString& path, const QString& name, bool is_video,
                     std::optional<QString> subtitle = {}) {
    // A caller that leaves out the subtitle passes an empty optional, as the audio and track menu
    // scenes do.
    MediaEntry e;
    e.path = path;
    e.name = name;
    e.is_video = is_video;
    e.subtitle_path = std::move(subtitle);
    return e;
}

// Shows the area as a 1200 x 720 window at the screen's top-left corner.
void present(PlayerArea& area, const Context& ctx) {
    area.setWindowTitle(QStringLiteral("Qorvel Player"));
    area.setGeometry(40, 40, 1200, 720);
    area.show();
    // Some scenes save a rectangle of the screen rather than the widget, so the window has to be
    // on top.
    area.raise();
    area.activateWindow();
    ctx.settle(400);
}

void finish(const Context& ctx) {
    // Scenes call this last, while their local PlayerArea still exists, so playback stops before
    // the area is destroyed.
    engine().stop();
    ctx.settle(200);
}

QRect frame_of(const QWidget& w) {
    // Global position of the widget's own area, without the window manager's frame, since size()
    // leaves that out.
    return QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
}

// Plays the sample song in `area`, on its audio page.
void play_audio_clip(PlayerArea& area, const Context& ctx) {
    const QString clip = audio_clip(ctx);
    engine().open_url(QUrl::fromLocalFile(clip));
    area.show_audio(entry_for(clip, QStringLiteral("示例音频 · 220 Hz 正弦波"), false));
}

} // namespace

QORVEL_SHOT(player_1_empty) {
    PlayerArea area;
    present(area, ctx);
    ctx.save_widget(&area, QStringLiteral("player_empty"));
}

QORVEL_SHOT(player_2_video_subtitle) {
    PlayerArea area;
    present(area, ctx);
    const QString clip = video_clip(ctx);
    // Must match the name that video_clip gives the subtitle file in the same folder.
    const QString srt = QFileInfo(clip).path() + QStringLiteral("/shot_video.srt");
    area.video_view->bind(); // the video output is in place before the play
    engine().open_url(QUrl::fromLocalFile(clip));
    area.show_video(entry_for(clip, QStringLiteral("shot_video.mkv"), true, srt));
    ctx.wait_for([&] { return engine().position() >= 2500; }, 15'000);
    ctx.settle(300);
    ctx.save_screen(frame_of(area), QStringLiteral("player_video_subtitle"));
    finish(ctx);
}

QORVEL_SHOT(player_3_audio_record) {
    PlayerArea area;
    present(area, ctx);
    play_audio_clip(area, ctx);
    ctx.wait_for([&] { return engine().position() >= 12'000; }, 20'000);
    ctx.save_widget(&area, QStringLiteral("player_audio_record"));
    finish(ctx);
}

QORVEL_SHOT(player_4_audio_meter) {
    PlayerArea area;
    present(area, ctx);
    play_audio_clip(area, ctx);
    // This flips the mode rather than setting it, so the scene relies on the page starting in the
    // mode that player_3_audio_record saves.
    area.audio_view->anim->toggle_mode();
    ctx.wait_for([&] { return engine().position() >= 3000; }, 15'000);
    ctx.settle(500);
    ctx.save_widget(&area, QStringLiteral("player_audio_meter"));
    finish(ctx);
}

QORVEL_SHOT(player_5_volume_popup) {
    PlayerArea area;
    present(area, ctx);
    play_audio_clip(area, ctx);
    ctx.settle(500);
    qorvel::ControlBar* bar = area.active_bar();
    // Paired with the +35 at the end of the scene; change both together.
    bar->nudge_volume(-35);
    ctx.wait_for([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 3000);
    bar->show_volume_hint();
    ctx.settle(400);
    qorvel::VolumePopup* popup = bar->volume_popup();
    // The popup's position is used as a screen position, and the union keeps any part outside the
    // window in the picture. With the popup wholly inside a window at 40,40 of 1200 x 720, the
    // extra 10 pixels on top give 40,30 and 1200 x 730.
    const QRect r = frame_of(area).united(QRect(popup->pos(), popup->size()));
    ctx.save_screen(r.adjusted(0, -10, 0, 0), QStringLiteral("player_volume_popup"));
    bar->nudge_volume(35);
    finish(ctx);
}

QORVEL_SHOT(player_6_track_menu) {
    PlayerArea area;
    present(area, ctx);
    const QString clip = video_clip(ctx);
    area.video_view->bind(); // the video output is in place before the play
    engine().open_url(QUrl::fromLocalFile(clip));
    area.show_video(entry_for(clip, QStringLiteral("shot_video.mkv"), true));
    // Tracks are known only once the media has loaded, and the menu needs both.
    ctx.wait_for([] { return engine().player()->audioTracks().size() >= 2; }, 15'000);
    ctx.settle(800);
    // Set before the click, because a menu run with its own event loop keeps click() from
    // returning until it closes. The timer then fires inside that loop. The order matters:
    // finish() settles for only 200, less than this delay.
    QTimer::singleShot(700, &area, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        // Without an open popup the window alone is saved. Otherwise the rectangle grows to hold a
        // menu that reaches past the window's edge.
        const QRect shown = menu ? frame_of(area).united(menu->frameGeometry()) : frame_of(area);
        ctx.save_screen(shown.adjusted(0, 0, 0, 8), QStringLiteral("player_track_menu"));
        if (menu) {
            // Closing the menu ends its loop, so the scene can go on to finish().
            menu->close();
        }
    });
    area.video_view->bar->btn_track->click();
    finish(ctx);
}
