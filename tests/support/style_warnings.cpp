/*
 * Redirects Qt's messages into a list while a collector lives. A message handler is a plain
 * function, so the list and the previous handler are globals; a second collector alive at the same
 * time would clear the first one's list and overwrite its saved handler.
 */
#include "support/style_warnings.h"

#include "core/app/theme.h"

#include <QtGlobal>

namespace qorvel::test {

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    // Platform-plugin notes (size hints, font database timing) are not about style sheets.
    const bool platform_note =
        msg.startsWith(QLatin1String("This plugin does not support")) ||
        (context.category != nullptr && qstrncmp(context.category, "qt.qpa.", 7) == 0);
    // Critical messages are collected too. A category such as qt.qpa.fonts is left out by its
    // first seven characters.
    if (type != QtDebugMsg && type != QtInfoMsg && !platform_note)
        g_warnings << msg;
}

} // namespace

WarningCollector::WarningCollector() {
    g_warnings.clear();
    g_previous = qInstallMessageHandler(collect);
}

WarningCollector::~WarningCollector() {
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

QStringList WarningCollector::warnings() const {
    return g_warnings;
}

ScaleGuard::~ScaleGuard() {
    R::init(1920, 1080);
}

} // namespace qorvel::test
