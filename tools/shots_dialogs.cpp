// Screenshot scenes of the small dialogs: the about box, the licence viewer, the update offer
// with a change log, the information box, and Qt's own file chooser and warning box as the
// player shows them.

#include "core/app/updater.h"
#include "shots.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/update_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace {

using qorvel::shots::Context;

void shoot(Context& ctx, QDialog& dialog, const QString& file) {
    dialog.show();
    ctx.settle(300);
    ctx.save_widget(&dialog, file);
    dialog.hide();
}

} // namespace

QORVEL_SHOT(dialogs_about) {
    qorvel::AboutBox box(nullptr);
    shoot(ctx, box, QStringLiteral("dialogs_about"));
}

QORVEL_SHOT(dialogs_license) {
    // The build puts the project's licence beside the screenshot program, as beside the player.
    qorvel::LicenseViewer viewer(nullptr, qorvel::license_text());
    shoot(ctx, viewer, QStringLiteral("dialogs_license"));
}

QORVEL_SHOT(dialogs_update) {
    qorvel::UpdateInfo info;
    info.has_update = true;
    info.current_version = QStringLiteral("1.4.0");
    info.update_url = QStringLiteral("https://www.qorvel.example/dl/QorvelPlayer-1.4.0.AppImage");
    info.changelog = QStringLiteral("### 新功能\n\n"
                                    "* IPTV 频道自动测速与合并\n"
                                    "* 支持外挂字幕 **SRT**\n"
                                    "* 频谱显示更流畅\n\n"
                                    "### 修复\n\n"
                                    "* 网络文件夹在断线后可继续浏览\n\n"
                                    "详情见 [发布说明](https://www.qorvel.example/releases)。\n");
    qorvel::UpdateDialog dialog(nullptr, info);
    shoot(ctx, dialog, QStringLiteral("dialogs_update"));
}

QORVEL_SHOT(dialogs_info) {
    qorvel::InfoBox box(nullptr, QStringLiteral("检查更新"),
                        QStringLiteral("检查更新失败：\n更新服务器地址未配置"));
    shoot(ctx, box, QStringLiteral("dialogs_info"));
}

QORVEL_SHOT(dialogs_qt_file_chooser) {
    // A folder with files of a few sizes (sparse: nothing is written).
    const QString dir = ctx.scratch_dir() + QStringLiteral("/选择器");
    QDir().mkpath(dir + QStringLiteral("/子文件夹"));
    const QList<std::pair<const char*, qint64>> files{{"演唱会 现场版.mkv", 4'294'967'296LL},
                                                      {"晚间新闻.mp4", 97'665'024LL},
                                                      {"歌曲.flac", 31'457'280LL},
                                                      {"说明.txt", 2'048LL}};
    for (const auto& [name, size] : files) {
        QFile f(dir + u'/' + QString::fromUtf8(name));
        if (f.open(QIODevice::WriteOnly))
            f.resize(size);
    }
    // As the player's "打开文件" asks for a file.
    QFileDialog dialog(nullptr, QStringLiteral("打开文件"), dir,
                       QStringLiteral("媒体文件 (*.mp4 *.mkv *.flac);;所有文件 (*.*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectNameFilter(QStringLiteral("所有文件 (*.*)"));
    dialog.show();
    ctx.settle(800);
    ctx.save_widget(&dialog, QStringLiteral("dialogs_qt_file_chooser"));
    dialog.hide();
}

QORVEL_SHOT(dialogs_qt_warning) {
    // As the main window warns when a folder cannot be opened.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("无法打开"),
                    QStringLiteral("无法打开：/mnt/media\n文件夹不存在"), QMessageBox::Ok);
    box.show();
    ctx.settle(300);
    ctx.save_widget(&box, QStringLiteral("dialogs_qt_warning"));
    box.hide();
}
