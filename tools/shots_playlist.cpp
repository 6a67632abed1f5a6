// Screenshot scenes of the playlist panel (folders and files, a current row, the browse bar), of
// the settings dialog in LAN and web mode with a refused field, and of the file choosers that the
// dialog's two "浏览…" buttons open over it.

#include "core/media_entry.h"
#include "shots.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

using qorvel::MediaEntry;
using qorvel::shots::Context;

MediaEntry folder(const QString& name) {
    return MediaEntry{
        .path = QStringLiteral("/srv/media/影视/") + name, .name = name, .is_dir = true};
}

MediaEntry file(const QString& name, bool video) {
    return MediaEntry{
        .path = QStringLiteral("/srv/media/影视/") + name, .name = name, .is_video = video};
}

// Shows the dialog, fills its fields, presses "保存" and saves what it shows.
void refused_dialog(Context& ctx, const QString& saved, const QString& address, const QString& iptv,
                    const QString& file) {
    qorvel::SettingsDialog dlg(nullptr, saved, QStringLiteral("http://tv.example/live.m3u"));
    dlg.show();
    ctx.settle(200);
    dlg.edit()->setText(address);
    dlg.edit_iptv()->setText(iptv);
    dlg.b_save()->click();
    ctx.settle(200);
    ctx.save_widget(&dlg, file);
}

// Shows the dialog over a window the size of the main window, presses one of its "浏览…" buttons
// and saves the whole screen while the chooser is up, so that where it opened can be seen (and
// prints both places). Run it under a window manager too: one that reparents windows is what can
// leave Qt with a stale position of the dialog.
void chooser_over_dialog(Context& ctx, bool iptv, const QString& file) {
    const QString dir = ctx.scratch_dir() + QStringLiteral("/频道列表");
    QDir().mkpath(dir);
    const QString list = dir + QStringLiteral("/直播.m3u");
    QFile f(list);
    if (f.open(QIODevice::WriteOnly))
        f.write("#EXTM3U\n");
    f.close();

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setStyleSheet(QStringLiteral("background: #0B111F;"));
    window.setGeometry(160, 120, 1280, 760);
    window.show();
    ctx.settle(200);
    qorvel::SettingsDialog dlg(&window, dir, list);
    dlg.show();
    ctx.settle(300);
    QTimer::singleShot(1200, &dlg, [&ctx, &dlg, &file] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chooser == nullptr) {
            qWarning("no chooser came up");
            return;
        }
        qInfo("settings dialog at %d,%d %dx%d; chooser at %d,%d %dx%d, parent %s", dlg.x(), dlg.y(),
              dlg.width(), dlg.height(), chooser->x(), chooser->y(), chooser->width(),
              chooser->height(),
              chooser->parentWidget() ? chooser->parentWidget()->metaObject()->className()
                                      : "none");
        ctx.save_screen(QGuiApplication::primaryScreen()->geometry(), file);
        chooser->reject();
    });
    (iptv ? dlg.b_browse_iptv() : dlg.b_browse())->click();
}

} // namespace

QORVEL_SHOT(playlist_panel) {
    qorvel::PlaylistPanel panel;
    panel.resize(420, 720);
    panel.show();
    ctx.settle(100);
    panel.set_entries({
        folder(QStringLiteral("纪录片")),
        folder(QStringLiteral("演唱会 Live")),
        file(QStringLiteral("星际穿越 Interstellar (2014) 2160p HDR 中英双字.mkv"), true),
        file(QStringLiteral("城市夜景.mp4"), true),
        file(QStringLiteral("晴天.flac"), false),
        file(QStringLiteral("Moonlight Sonata - 1st Movement.mp3"), false),
        file(QStringLiteral("新闻联播 片段.ts"), true),
    });
    panel.set_source(QStringLiteral("/srv/media/影视"), true);
    panel.mark_current(3);
    ctx.settle(200);
    ctx.save_widget(&panel, QStringLiteral("playlist_panel"));
}

// Names that wrap onto two and three lines, and one cut after three lines (with an ellipsis).
QORVEL_SHOT(playlist_long_names) {
    qorvel::PlaylistPanel panel;
    panel.resize(420, 480);
    panel.show();
    ctx.settle(100);
    const QString words =
        QStringLiteral("星际穿越 Interstellar (2014) 2160p HDR 中英双字 导演剪辑版 ");
    panel.set_entries({
        file(QStringLiteral("城市夜景.mp4"), true),
        file(words + QStringLiteral("完整版.mkv"), true),
        file(words.repeated(2) + QStringLiteral("完整版.mkv"), true),
        file(words.repeated(6) + QStringLiteral("完整版.mkv"), true),
        file(
            QStringLiteral("a_file_name_without_any_spaces_that_is_far_too_long_for_one_line.flac"),
            false),
        folder(QStringLiteral("纪录片")),
    });
    panel.mark_current(3);
    ctx.settle(200);
    ctx.save_widget(&panel, QStringLiteral("playlist_long_names"));
}

QORVEL_SHOT(playlist_empty) {
    qorvel::PlaylistPanel panel;
    panel.resize(420, 480);
    panel.show();
    ctx.settle(100);
    panel.set_entries({});
    ctx.settle(200);
    ctx.save_widget(&panel, QStringLiteral("playlist_empty"));
}

QORVEL_SHOT(settings_lan_error) {
    refused_dialog(ctx, QStringLiteral("\\\\nas\\media"), QStringLiteral("nas"),
                   QStringLiteral("http://tv.example/live.m3u"),
                   QStringLiteral("settings_lan_error"));
}

QORVEL_SHOT(settings_web_error) {
    refused_dialog(ctx, QStringLiteral("https://files.example/media/"),
                   QStringLiteral("ftp://files.example/media/"),
                   QStringLiteral("http://tv.example/live.m3u"),
                   QStringLiteral("settings_web_error"));
}

QORVEL_SHOT(settings_web_iptv_error) {
    refused_dialog(ctx, QStringLiteral("https://files.example/media/"),
                   QStringLiteral("https://files.example/media/"),
                   QStringLiteral("/srv/iptv/missing.m3u"),
                   QStringLiteral("settings_web_iptv_error"));
}

QORVEL_SHOT(settings_folder_chooser) {
    chooser_over_dialog(ctx, false, QStringLiteral("settings_folder_chooser"));
}

QORVEL_SHOT(settings_iptv_chooser) {
    chooser_over_dialog(ctx, true, QStringLiteral("settings_iptv_chooser"));
}
