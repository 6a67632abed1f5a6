// Screenshot scenes of the playlist panel (folders and files, a current row, the browse bar) and
// of the settings dialog in LAN and web mode with a refused field.

#include "core/media_entry.h"
#include "shots.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/playlist/playlist_panel.h"

#include <QLineEdit>
#include <QPushButton>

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
