#pragma once
// The widget of one playlist row: type icon, wrapped name and the playing badge, with a raised
// look while the row is the current item.

#include "core/media_entry.h"

#include <QWidget>

class QLabel;

namespace qorvel {

class PlaylistItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistItemWidget(const MediaEntry& entry, QWidget* parent = nullptr);

    const MediaEntry& entry() const { return _entry; }
    QLabel* badge() const { return _badge; }
    bool is_current() const { return _current; }

    // Switches the current-row look. Asking for the state the row already has does nothing, so
    // moving the current item restyles two rows however long the list is.
    void set_current(bool current);

private:
    MediaEntry _entry;
    QLabel* _badge = nullptr;
    bool _current = false;
};

} // namespace qorvel
