#pragma once
// The rows of the playlist: one per entry, in list order, or the single empty-state row while
// there is no entry. It also holds the current row, the one that the row painter raises and
// badges. A move of the current row is not reported as a change of item data (a list view lays
// every row out again on any such change) but through current_row_moved, so that the view
// repaints just the two rows concerned.

#include "core/media_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QSize>

namespace qorvel {

// The type icon of a row: a folder wins over video, everything else is audio.
QString playlist_row_icon(const MediaEntry& entry);

class PlaylistModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        EntryRole = Qt::UserRole + 1, // MediaEntry (entry rows only)
        IconRole,                     // the type icon text
        CurrentRole,                  // bool: the row is the current item
        EmptyStateRole,               // bool: the row is the empty-state row
    };

    explicit PlaylistModel(QObject* parent = nullptr);

    const QList<MediaEntry>& entries() const { return _entries; }
    // The entry shown in `row`, none for the empty-state row and rows outside the list.
    const MediaEntry* entry_at(int row) const;
    bool shows_empty_row() const { return _empty_row; }
    int current_row() const { return _current; }

    // Replaces every row: the entries' rows, no empty-state row and no current row.
    void reset(const QList<MediaEntry>& entries);
    // Appends rows after the existing ones; not while the empty-state row is shown.
    void append(const QList<MediaEntry>& entries);
    // Takes the entry and its row out; the current row follows its entry or goes.
    void remove_at(int row);
    // Adds the empty-state row (row 0, as high as `size_hint`) to a list without entries.
    void add_empty_row(QSize size_hint);
    // Makes `row` the current row (none when outside the entries); emits current_row_moved
    // when that changes anything.
    void set_current_row(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The current row went from `previous` to `current` (either may be -1).
    void current_row_moved(int previous, int current);

private:
    QList<MediaEntry> _entries;
    int _current = -1;
    bool _empty_row = false;
    QSize _empty_hint;
};

} // namespace qorvel
