// The audio-track and subtitle menus of ControlBar. Each menu is built when its button is
// clicked, runs modally and is destroyed when it returns.

#include "core/app/theme.h"
#include "ui/player/control_bar.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace qorvel {

void ControlBar::set_tracks(const QStringList& names) {
    _tracks = names;
}

void ControlBar::set_subtitles(const QStringList& names) {
    _subs = names;
}

void ControlBar::set_active_track(int idx) {
    _active_track = idx;
}

void ControlBar::set_active_sub(int idx) {
    _active_sub = idx;
}

void ControlBar::_on_track_menu() {
    _show_menu(btn_track, _tracks, QStringLiteral("选择音轨"), &ControlBar::track_selected,
               _active_track);
}

void ControlBar::_on_sub_menu() {
    _show_menu(btn_sub, _subs, QStringLiteral("选择字幕"), &ControlBar::subtitle_selected,
               _active_sub, QStringLiteral("关闭字幕"));
}

void ControlBar::_show_menu(QWidget* anchor, const QStringList& items, const QString& title,
                            IntSignal sig, int active, const QString& off_label) {
    // Owned by the bar while it runs; a bar destroyed meanwhile takes the menu with it.
    QPointer<QMenu> menu = new QMenu(this);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid rgba(255,255,255,31); "
                       "padding: 6px; font-size: %3px; } QMenu::item { padding: 6px 24px; "
                       "border-radius: 6px; } QMenu::item:selected { background: "
                       "rgba(77,141,255,90); } QMenu::item:checked { color: %4; }")
            .arg(SURFACE.name(), TEXT_MAIN.name())
            .arg(R::fs(13))
            .arg(ACCENT.name()));
    menu->addAction(title)->setEnabled(false);
    menu->addSeparator();
    if (!off_label.isEmpty()) {
        QAction* off = menu->addAction(off_label);
        off->setCheckable(true);
        off->setChecked(active < 0);
        connect(off, &QAction::triggered, this, [this, sig] { emit(this->*sig)(-1); });
        menu->addSeparator();
    }
    if (items.isEmpty()) {
        menu->addAction(QStringLiteral("无可用选项"))->setEnabled(false);
    }
    for (int i = 0; i < items.size(); ++i) {
        // Track names come from the media: an ampersand is shown, not taken as a shortcut mark.
        QString text = items[i].isEmpty() ? QStringLiteral("轨道 %1").arg(i + 1) : items[i];
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(i == active);
        connect(action, &QAction::triggered, this, [this, sig, i] { emit(this->*sig)(i); });
    }
    menu->exec(anchor->mapToGlobal(anchor->rect().bottomLeft()));
    delete menu;
}

} // namespace qorvel
