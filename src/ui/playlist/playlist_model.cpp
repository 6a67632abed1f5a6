/*
 * Keeps the entries, the current row and the empty-state flag in step and answers the view's
 * queries from them. Rows come and go between Qt's begin and end calls, so that attached views
 * follow. The empty-state row exists only while the entry list is empty, so entry_at finds nothing
 * for it.
 */
#include "ui/playlist/playlist_model.h"

namespace qorvel {

QString playlist_row_icon(const MediaEntry& entry) {
    if (entry.is_dir)
        return QStringLiteral("📁");
    return entry.is_video ? QStringLiteral("🎬") : QStringLiteral("🎵");
}

PlaylistModel::PlaylistModel(QObject* parent)
    : QAbstractListModel(parent) {}

const MediaEntry* PlaylistModel::entry_at(int row) const {
    if (row < 0 || row >= _entries.size())
        return nullptr;
    return &_entries.at(row);
}

void PlaylistModel::reset(const QList<MediaEntry>& entries) {
    beginResetModel();
    _entries = entries;
    _current = -1;
    _empty_row = false;
    _empty_hint = {};
    endResetModel();
}

void PlaylistModel::append(const QList<MediaEntry>& entries) {
    if (entries.isEmpty())
        return;
    // The empty-state row occupies row 0, where the first entry would go, so it has to be dropped
    // by reset first.
    Q_ASSERT(!_empty_row);
    const int first = static_cast<int>(_entries.size());
    // Qt takes the last row inclusively: two entries added to three give rows 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    _entries.append(entries);
    endInsertRows();
}

void PlaylistModel::remove_at(int row) {
    if (row < 0 || row >= _entries.size())
        return;
    beginRemoveRows({}, row, row);
    _entries.removeAt(row);
    // Rows below the removed one move up: with row 5 current, removing row 2 leaves 4. No
    // current_row_moved is emitted here.
    if (_current == row)
        _current = -1;
    else if (_current > row)
        --_current;
    endRemoveRows();
}

void PlaylistModel::add_empty_row(QSize size_hint) {
    if (_empty_row || !_entries.isEmpty())
        return;
    beginInsertRows({}, 0, 0);
    _empty_row = true;
    _empty_hint = size_hint;
    endInsertRows();
}

void PlaylistModel::set_current_row(int row) {
    if (row < 0 || row >= _entries.size())
        row = -1;
    if (row == _current)
        return;
    const int previous = _current;
    _current = row;
    // Sent after the new row is stored, so a slot that reads CurrentRole gets the new state.
    Q_EMIT current_row_moved(previous, row);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return _empty_row ? 1 : static_cast<int>(_entries.size());
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid())
        return {};
    if (_empty_row) {
        if (index.row() != 0)
            return {};
        if (role == EmptyStateRole)
            return true;
        if (role == Qt::SizeHintRole)
            return _empty_hint;
        return {};
    }
    const MediaEntry* entry = entry_at(index.row());
    if (!entry)
        return {};
    switch (role) {
    case EntryRole:
        return QVariant::fromValue(*entry);
    case IconRole:
        return playlist_row_icon(*entry);
    case CurrentRole:
        return index.row() == _current;
    case EmptyStateRole:
        return false;
    case Qt::AccessibleTextRole:
        // Not the display role: the view's type-ahead search never moves the current item.
        return entry->name;
    default:
        return {};
    }
}

// The empty-state row gets the same flags, so slots must check a row against the entry count.
Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace qorvel
