#pragma once
// The playlist panel: the entries of the source being browsed, one row each, with the count line,
// the browse bar (back button and path), the current item (the playing marker), stepping to the
// next and previous file, removal and the Delete key. It plays nothing and touches no file.
// The rows are a list view over PlaylistModel, painted by PlaylistRowDelegate: no widget per row.

#include "core/media_entry.h"
#include "ui/elided_label.h"
#include "ui/playlist/playlist_model.h"

#include <QFrame>
#include <QList>

#include <optional>

class QListView;
class QModelIndex;
class QPushButton;

namespace qorvel {

class PlaylistPanel : public QFrame {
    Q_OBJECT
public:
    explicit PlaylistPanel(QWidget* parent = nullptr);

    // The panel owns its entries; row i of the list shows entries()[i].
    const QList<MediaEntry>& entries() const { return _model->entries(); }

    // Replaces every entry; no current item afterwards and the count note is dropped.
    void set_entries(const QList<MediaEntry>& entries);
    // Appends the entries whose path is not yet listed (exact text comparison, judged against
    // the list as it was before the call) and returns those appended.
    QList<MediaEntry> add_entries(const QList<MediaEntry>& entries);
    // Shows the browse bar with `path` (hidden when empty), with the back button when can_back.
    void set_source(const QString& path, bool can_back = false);
    // A note shown after the count, e.g. IPTV statistics (stripped; empty for none).
    void set_count_note(const QString& note);
    // Puts the count line back after something else was written into count_label().
    void refresh_count();

    // Makes row `index` the current item (-1: none), selects it and scrolls it into view.
    void mark_current(int index);
    // The entry of the current item (may be a folder), none when there is none.
    std::optional<MediaEntry> current_entry() const;
    int current_index() const { return _current_index; }
    // The row of the file after / before the current item (folders passed over), counted from
    // the current item's own row, so that rows showing equal entries (one stream listed under
    // two names or groups) stay apart; none when the list holds no file, or at the end of the
    // files without wrap. They move nothing.
    std::optional<int> next_row(bool wrap = true) const;
    std::optional<int> prev_row(bool wrap = true) const;
    // The entries of those rows.
    std::optional<MediaEntry> next_entry(bool wrap = true) const;
    std::optional<MediaEntry> prev_entry(bool wrap = true) const;
    // Takes the first entry equal to `entry` out of the list; nothing when none is equal.
    void remove_entry(const MediaEntry& entry);

    QSize sizeHint() const override;

    ElidedLabel* count_label() const { return _count_label; }
    QPushButton* clear_btn() const { return _clear_btn; }
    QWidget* browse_bar() const { return _browse_bar; }
    QPushButton* btn_back() const { return _btn_back; }
    ElidedLabel* path_label() const { return _path_label; }
    QListView* list() const { return _list; }
    PlaylistModel* model() const { return _model; }

Q_SIGNALS:
    void play_requested(const qorvel::MediaEntry& entry);
    void dir_opened(const QString& path);
    void delete_requested(const qorvel::MediaEntry& entry);
    void back_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int entry_count_seen_by_slots() const;
    void _update_count();
    void _show_empty_hint(bool empty);
    void _clear();
    std::optional<int> _step(int delta, bool wrap) const;
    void _on_double(const QModelIndex& index);
    void _on_current_changed(const QModelIndex& current, const QModelIndex& previous);
    void _refresh_styles();

    PlaylistModel* _model = nullptr;
    int _current_index = -1;
    bool _width_locked = false;
    ElidedLabel* _count_label = nullptr;
    QPushButton* _clear_btn = nullptr;
    QWidget* _browse_bar = nullptr;
    QPushButton* _btn_back = nullptr;
    ElidedLabel* _path_label = nullptr;
    QListView* _list = nullptr;
    // True while remove_entry takes a row out: the entry is already gone for the slots.
    bool _removing = false;
    QString _count_note;
};

} // namespace qorvel
