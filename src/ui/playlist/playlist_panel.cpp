/*
 * Builds the panel and turns double clicks, moves of the view's current row and the Delete key
 * into a marked item and signals to the outside. The panel's _current_index is the leading record
 * of that item; _refresh_styles hands it to the model, whose current_row_moved repaints the rows
 * concerned. Whatever changes the entries then brings the count line and the empty-state row up to
 * date. Removal is the delicate path, because the view moves its own current row while the entry
 * is still in the list.
 */
#include "ui/playlist/playlist_panel.h"

#include "core/app/theme.h"
#include "core/text_rules.h"
#include "ui/plain_text.h"
#include "ui/playlist/playlist_row_delegate.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QVBoxLayout>

namespace qorvel {

namespace {

const QString SEP = QStringLiteral(" · ");

// The list's own look: no frame and no background of its own, and rows that the row painter
// alone draws, also when hovered or selected.
const QString LIST_QSS =
    QStringLiteral("QListView { background: transparent; border: none; outline: none; } "
                   "QListView::item { background: transparent; border: none; margin: 0px; "
                   "padding: 0px; } "
                   "QListView::item:hover { background: transparent; } "
                   "QListView::item:selected { background: transparent; }");

QLabel* centred_label(const QString& text, const QString& style) {
    auto* label = new_plain_label(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

} // namespace

PlaylistPanel::PlaylistPanel(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("playlist"));
    setMinimumWidth(R::px(360));
    setMaximumWidth(R::px(640));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, R::px(16), 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(R::px(20), 0, R::px(12), R::px(12));
    auto* title = new_plain_label(QStringLiteral("播放列表"));
    title->setObjectName(QStringLiteral("playlistTitle"));
    header->addWidget(title);
    _count_label = new ElidedLabel(QStringLiteral("0 个文件"), Qt::AlignRight, Qt::ElideRight);
    _count_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(13)));
    // The stretch gives the count all the width that title and button leave over.
    header->addWidget(_count_label, 1);
    _clear_btn = new QPushButton(QStringLiteral("清空"));
    _clear_btn->setObjectName(QStringLiteral("clearBtn"));
    _clear_btn->setCursor(Qt::PointingHandCursor);
    _clear_btn->setFixedHeight(R::px(30));
    _clear_btn->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none; font-size: %2px;")
            .arg(TEXT_SUB.name())
            .arg(R::fs(13)));
    connect(_clear_btn, &QPushButton::clicked, this, &PlaylistPanel::_clear);
    header->addWidget(_clear_btn);
    root->addLayout(header);

    _browse_bar = new QWidget;
    auto* bar = new QHBoxLayout(_browse_bar);
    bar->setContentsMargins(R::px(20), 0, R::px(12), R::px(8));
    bar->setSpacing(R::px(8));
    _btn_back = new QPushButton(QStringLiteral("◀ 返回上级"));
    _btn_back->setCursor(Qt::PointingHandCursor);
    _btn_back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; "
                                            "color: %1; font-size: %2px; padding: 0 %3px; } "
                                            "QPushButton:hover { color: %4; }")
                                 .arg(TEXT_SUB.name())
                                 .arg(R::fs(12))
                                 .arg(R::px(4))
                                 .arg(TEXT_MAIN.name()));
    connect(_btn_back, &QPushButton::clicked, this, [this] { Q_EMIT back_requested(); });
    bar->addWidget(_btn_back);
    _path_label = new ElidedLabel;
    _path_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_DIM.name()).arg(R::fs(12)));
    bar->addWidget(_path_label, 1);
    root->addWidget(_browse_bar);
    _browse_bar->hide();

    _model = new PlaylistModel(this);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("playlistList"));
    _list->setStyleSheet(LIST_QSS);
    _list->setSpacing(R::px(2));
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names wrap at the view's width, so a resize lays the rows out again.
    _list->setWordWrap(true);
    _list->setModel(_model);
    // The delegate is a child of the list, which matters because setItemDelegate does not take
    // ownership.
    auto* rows = new PlaylistRowDelegate(_list);
    _list->setItemDelegate(rows);
    // Row heights are cached by name; emptying the cache on a reset keeps names of earlier lists
    // from piling up in it.
    connect(_model, &QAbstractItemModel::modelReset, rows, &PlaylistRowDelegate::forget_heights);
    // A refilled list starts at its top.
    connect(_model, &QAbstractItemModel::modelReset, _list, &QListView::scrollToTop);
    _list->installEventFilter(this);
    // Either row may be -1, meaning no row, and is then skipped.
    connect(_model, &PlaylistModel::current_row_moved, this, [this](int previous, int current) {
        for (const int row : {previous, current}) {
            if (row >= 0)
                _list->update(_model->index(row));
        }
    });
    connect(_list, &QListView::doubleClicked, this, &PlaylistPanel::_on_double);
    // This has to come after setModel, which gives the view a new selection model; a connection
    // made earlier would hang on the old one.
    connect(_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PlaylistPanel::_on_current_changed);
    root->addWidget(_list, 1);
}

// Once the panel has been resized it asks for the width it has, not the one its contents would
// like, so a longer path or count does not change the width it requests. The height still comes
// from the layout.
QSize PlaylistPanel::sizeHint() const {
    QSize hint = QFrame::sizeHint();
    if (_width_locked)
        hint.setWidth(width());
    return hint;
}

void PlaylistPanel::resizeEvent(QResizeEvent* event) {
    // Any resize sets this, including the first one by a layout, and nothing resets it.
    _width_locked = true;
    QFrame::resizeEvent(event);
}

void PlaylistPanel::set_entries(const QList<MediaEntry>& entries) {
    // Must precede _update_count, which would otherwise append the old note to the new count.
    _count_note.clear();
    _list->setUpdatesEnabled(false);
    {
        // Painting resumes when this block ends, before the count line and the empty-state row are
        // renewed.
        const auto resume = qScopeGuard([this] { _list->setUpdatesEnabled(true); });
        // The view deletes the empty-state widget with its row.
        _model->reset(entries);
        // The reset has cleared the model's current row without a signal, so the panel's index is
        // cleared by hand to match.
        _current_index = -1;
    }
    _update_count();
    _show_empty_hint(this->entries().isEmpty());
}

QList<MediaEntry> PlaylistPanel::add_entries(const QList<MediaEntry>& entries) {
    // Filled once and not extended in the loop below, so a path that occurs twice in the new
    // entries is appended twice if the list did not have it.
    QSet<QString> known;
    known.reserve(this->entries().size());
    for (const MediaEntry& e : this->entries())
        known.insert(e.path);
    QList<MediaEntry> added;
    for (const MediaEntry& e : entries) {
        if (!known.contains(e.path))
            added.append(e);
    }
    if (_model->shows_empty_row() && !added.isEmpty()) {
        // Entries appended to the empty list: the rows are built anew as by set_entries, which
        // also drops the count note and leaves no current item.
        set_entries(added);
        return added;
    }
    // With nothing new this returns at once, which is also why it may run while the empty-state
    // row is shown. Unlike set_entries, this path keeps the count note and the current item.
    _model->append(added);
    _update_count();
    _show_empty_hint(this->entries().isEmpty());
    return added;
}

void PlaylistPanel::set_source(const QString& path, bool can_back) {
    // An empty path hides the back button too, whatever can_back says.
    const bool show = !path.isEmpty();
    _browse_bar->setVisible(show);
    _btn_back->setVisible(show && can_back);
    _path_label->setText(path);
    set_plain_tooltip(_path_label, path);
}

void PlaylistPanel::set_count_note(const QString& note) {
    _count_note = text::strip(note);
    _update_count();
}

void PlaylistPanel::refresh_count() {
    _update_count();
}

void PlaylistPanel::_update_count() {
    qsizetype dirs = 0;
    for (const MediaEntry& e : entries())
        dirs += e.is_dir ? 1 : 0;
    const qsizetype files = entries().size() - dirs;
    // Two folders and five files give "2 个文件夹 · 5 个文件"; without folders only the file part is
    // shown. The note is joined on afterwards instead of passing through arg(), so a percent sign
    // in it is never read as a placeholder.
    QString text = dirs > 0 ? QStringLiteral("%1 个文件夹%2%3 个文件").arg(dirs).arg(SEP).arg(files)
                            : QStringLiteral("%1 个文件").arg(files);
    if (!_count_note.isEmpty())
        text += SEP + _count_note;
    _count_label->setText(text);
    // The tooltip carries the full text only when the label, at its present width, is too narrow
    // for it.
    const bool fits =
        QFontMetrics(_count_label->font()).horizontalAdvance(text) <= _count_label->width();
    set_plain_tooltip(_count_label, fits ? QString() : text);
}

// Brings the empty-state row in line with `empty` and does nothing when it already is, so callers
// may run it after every change.
void PlaylistPanel::_show_empty_hint(bool empty) {
    if (empty && !_model->shows_empty_row()) {
        auto* placeholder = new QWidget;
        auto* box = new QVBoxLayout(placeholder);
        box->setAlignment(Qt::AlignCenter);
        box->addWidget(centred_label(
            QStringLiteral("🎬"),
            QStringLiteral("font-size: %1px; color: %2;").arg(R::fs(40)).arg(TEXT_DIM.name())));
        box->addWidget(centred_label(
            QStringLiteral("播放列表为空"),
            QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_DIM.name()).arg(R::fs(15))));
        box->addWidget(centred_label(
            QStringLiteral("点击右上角打开文件或文件夹\n也可以直接拖放文件到窗口"),
            QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(13))));
        // The row is as high as the whole hint (a bare row would be one text line high).
        _model->add_empty_row(placeholder->sizeHint());
        // The row has to exist by now, since a widget can only be set on a valid index. The view
        // takes ownership of the placeholder.
        _list->setIndexWidget(_model->index(0), placeholder);
    } else if (!empty && _model->shows_empty_row()) {
        set_entries(QList<MediaEntry>(entries()));
    }
}

void PlaylistPanel::_clear() {
    // The reset also removes an empty-state row already shown, so the hint at the end is built
    // afresh; add_empty_row would refuse a list that still had entries.
    _model->reset({});
    _current_index = -1;
    _browse_bar->hide();
    _update_count();
    _show_empty_hint(true);
}

// Hands the panel's index to the model, which turns a row outside the entries into -1 and stays
// silent when nothing changes.
void PlaylistPanel::_refresh_styles() {
    // Only the rows whose look changes are repainted.
    _model->set_current_row(_current_index);
}

// During a removal the entry is still in the list but no longer counts. With five entries and row
// 3 going, the view moves to row 4; 4 is not below 4, so the slot ignores it and remove_entry
// settles on row 3, where that entry ends up.
int PlaylistPanel::entry_count_seen_by_slots() const {
    const int count = static_cast<int>(entries().size());
    return _removing ? count - 1 : count;
}

void PlaylistPanel::_on_double(const QModelIndex& index) {
    const int idx = index.row();
    // With the empty-state row the count is 0, so row 0 is turned away here before at() is
    // reached.
    if (!index.isValid() || idx >= entry_count_seen_by_slots())
        return;
    _current_index = idx;
    _refresh_styles();
    // A copy, because a receiver of the signals may change the list while they are being
    // delivered. The index is already set, so receivers find this entry as the current one.
    const MediaEntry entry = entries().at(idx);
    if (entry.is_dir)
        Q_EMIT dir_opened(entry.path);
    else
        Q_EMIT play_requested(entry);
}

void PlaylistPanel::_on_current_changed(const QModelIndex& current,
                                        const QModelIndex& /*previous*/) {
    // The view losing its current row, as in eventFilter, leaves the marker where it is.
    if (!current.isValid())
        return;
    const int idx = current.row();
    if (idx >= 0 && idx < entry_count_seen_by_slots()) {
        // A click or an arrow key in the list therefore moves the marker without asking for
        // playback.
        _current_index = idx;
        _refresh_styles();
    }
}

void PlaylistPanel::mark_current(int index) {
    // Set directly, because the view emits no currentChanged when the row is already its current
    // one. When it does emit, the slot finds the same index and changes nothing. With -1 the
    // marker goes but the view's selection stays.
    _current_index = index;
    _refresh_styles();
    if (index >= 0 && index < _model->rowCount()) {
        const QModelIndex at = _model->index(index);
        _list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        _list->scrollTo(at);
    }
}

std::optional<MediaEntry> PlaylistPanel::current_entry() const {
    // mark_current stores any number it is given, so the range is checked here.
    if (_current_index >= 0 && _current_index < entries().size())
        return entries().at(_current_index);
    return std::nullopt;
}

std::optional<int> PlaylistPanel::next_row(bool wrap) const {
    return _step(1, wrap);
}

std::optional<int> PlaylistPanel::prev_row(bool wrap) const {
    return _step(-1, wrap);
}

std::optional<MediaEntry> PlaylistPanel::next_entry(bool wrap) const {
    if (const auto row = next_row(wrap))
        return entries().at(*row);
    return std::nullopt;
}

std::optional<MediaEntry> PlaylistPanel::prev_entry(bool wrap) const {
    if (const auto row = prev_row(wrap))
        return entries().at(*row);
    return std::nullopt;
}

// Steps through a list of file rows only. For folder, a, b, folder, c that list is 1, 2, 4: from
// row 4 a step forward gives position 3, which wraps to 0 and so to row 1, or yields none without
// wrap.
std::optional<int> PlaylistPanel::_step(int delta, bool wrap) const {
    QList<int> files; // the rows of the file entries, in list order
    for (qsizetype r = 0; r < entries().size(); ++r) {
        if (!entries().at(r).is_dir)
            files.append(static_cast<int>(r));
    }
    if (files.isEmpty())
        return std::nullopt;
    const std::optional<MediaEntry> cur = current_entry();
    // With no current item, or a folder as current, stepping starts at the first file going
    // forward and the last going back, wherever the folder stands and with or without wrap.
    if (!cur || cur->is_dir)
        return delta > 0 ? files.first() : files.last();
    // The current item's own row, not the first row of an equal entry.
    const qsizetype i = files.indexOf(_current_index);
    const qsizetype j = i + delta;
    // A step back from the first of three files gives -1, which floor_mod turns into 2; the %
    // operator would leave -1, out of range for at().
    if (wrap)
        return files.at(text::floor_mod(j, files.size()));
    if (j >= 0 && j < files.size())
        return files.at(j);
    return std::nullopt;
}

void PlaylistPanel::remove_entry(const MediaEntry& entry) {
    // Delete names the current row's entry: with equal entries in the list, that row goes, not
    // the first of its equals.
    const bool is_current = _current_index >= 0 && _current_index < entries().size() &&
                            entries().at(_current_index) == entry;
    const qsizetype found = is_current ? _current_index : entries().indexOf(entry);
    if (found < 0)
        return;
    const int i = static_cast<int>(found);
    {
        // Taking the row out may move the view's current row (to the row that follows, else
        // the one before), which runs _on_current_changed before the index is settled below;
        // the slot already counts the entries without the one going.
        _removing = true;
        const auto done = qScopeGuard([this] { _removing = false; });
        _model->remove_at(i);
    }
    // If the slot has accepted the view's move, the index still counts the removed row: with row 2
    // of five gone, the view went to 3, which becomes 2 here. Otherwise the index stays at the
    // same row, or steps back to the new last one; an emptied list gives -1.
    if (_current_index == i)
        _current_index = std::min(i, static_cast<int>(entries().size()) - 1);
    else if (_current_index > i)
        --_current_index;
    _update_count();
    _show_empty_hint(entries().isEmpty());
    // The model dropped its current row if that was the one removed, so the settled index is
    // passed on again.
    _refresh_styles();
}

bool PlaylistPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list && event->type() == QEvent::FocusIn && !_list->currentIndex().isValid()) {
        // A view without a current row makes its first row current when it gets the focus
        // (after a dialog closes, say), and that would move the playing marker there: setting
        // "no current row" through the view tells it that none is meant.
        _list->setCurrentIndex(QModelIndex());
    }
    // The focus event still goes on to the list.
    return QFrame::eventFilter(watched, event);
}

// Keys arrive here when the focused child leaves them unhandled. Delete on a file only asks for
// the deletion, and the entry stays until remove_entry is called. The signal carries a local copy,
// which outlives a removal made by the receiver; on a folder the key goes to the base class.
void PlaylistPanel::keyPressEvent(QKeyEvent* event) {
    const std::optional<MediaEntry> e = current_entry();
    if (event->key() == Qt::Key_Delete && e && !e->is_dir) {
        Q_EMIT delete_requested(*e);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace qorvel
