/*
 * Lays out one playlist row and switches its highlight. The constructor copies the entry, fixes
 * the icon, name and scaled sizes once, and leaves the badge empty; after that set_current changes
 * just the badge text and the row's own style sheet.
 */
#include "ui/playlist_item_widget.h"

#include "core/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qorvel {

namespace {

QString type_icon(const MediaEntry& entry) {
    // Folders are tested first, so is_video has no say for them.
    if (entry.is_dir)
        return QStringLiteral("📁");
    return entry.is_video ? QStringLiteral("🎬") : QStringLiteral("🎵");
}

} // namespace

PlaylistItemWidget::PlaylistItemWidget(const MediaEntry& entry, QWidget* parent)
    : QWidget(parent)
    , _entry(entry) {
    // A plain widget draws no style-sheet background of its own; the current-row look needs it.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(R::px(16), R::px(9), R::px(10), R::px(9));
    layout->setSpacing(R::px(10));

    auto* icon = new QLabel(type_icon(entry));
    icon->setStyleSheet(QStringLiteral("font-size: %1px;").arg(R::fs(16)));
    layout->addWidget(icon);

    auto* name = new QLabel;
    name->setObjectName(QStringLiteral("playlistName"));
    // Left to guess the format, QLabel would take a name such as "<b>x</b>.mp3" for markup.
    name->setTextFormat(Qt::PlainText);
    name->setText(entry.name);
    name->setWordWrap(true);
    name->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_MAIN.name()).arg(R::fs(13)));
    layout->addWidget(name, 1);

    _badge = new QLabel;
    _badge->setStyleSheet(
        QStringLiteral("font-size: %1px; color: %2;").arg(R::fs(10)).arg(ACCENT.name()));
    layout->addWidget(_badge);
}

void PlaylistItemWidget::set_current(bool current) {
    // A new row already counts as not current, so a first call with false returns here and leaves
    // the style sheet unset.
    if (current == _current)
        return;
    _current = current;
    _badge->setText(current ? QStringLiteral("▶") : QString());
    setStyleSheet(current
                      ? QStringLiteral("background: %1; border-radius: 6px;").arg(SURFACE_HI.name())
                      : QStringLiteral("background: transparent;"));
}

} // namespace qorvel
