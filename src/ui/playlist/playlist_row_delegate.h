#pragma once
// Paints the rows of the playlist view: the type icon, the name wrapped onto at most
// MAX_NAME_LINES lines (the last one shortened with an ellipsis when the name needs more), the
// "▶" badge and the raised, rounded background of the current row. A row is as high as its
// name's lines at the view's width; heights are kept per width, so a list of thousands of rows
// lays each name out once, not on every layout pass or paint.

#include <QFont>
#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

#include <array>

class QListView;

namespace qorvel {

class PlaylistRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int MAX_NAME_LINES = 3;

    // Rows are as wide as `view`'s viewport; the delegate is made for that one view.
    explicit PlaylistRowDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A name cut short shows its whole text as the row's tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Drops the kept row heights (when the rows are replaced, so that they do not pile up).
    void forget_heights();

private:
    // 0 folder, 1 video, 2 audio: the kinds of type icon, which differ in width.
    static int kind_of(const QModelIndex& index);
    // The rectangle of the name inside a row rectangle, for a row of the given kind.
    QRect name_rect(const QRect& row, int kind, const QFont& base) const;

    struct Metrics {
        QFont base;
        QFont icon;
        QFont name;
        QFont badge;
        std::array<QString, 3> icon_text;
        std::array<QSize, 3> icon_size;
        QSize badge_size;
        int name_line_height = 0;
    };

    const Metrics& metrics(const QFont& base) const;
    // The width at which names are broken into lines, and a row's name rectangle at that width.
    int wrap_row_width() const;
    QRect wrapped_name_rect(const QRect& row, int kind, const QFont& base) const;
    int row_height(const Metrics& m, int kind, const QString& name, int row_width) const;

    QListView* _view;
    mutable Metrics _metrics;
    mutable bool _have_metrics = false;
    // The scroll bar's width (asking the style for it on every size hint would be slow).
    mutable int _bar_extent = -1;
    // Row heights by name, per kind of icon, for rows _cache_width wide.
    mutable int _cache_width = -1;
    mutable std::array<QHash<QString, int>, 3> _heights;
};

} // namespace qorvel
