// Screenshot scenes of the small dialogs: the about box, the licence viewer, the update offer
// with a change log, and the information box.

#include "core/updater.h"
#include "shots.h"
#include "ui/about_dialog.h"
#include "ui/update_dialog.h"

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
