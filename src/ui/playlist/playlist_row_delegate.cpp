#include "ui/playlist/playlist_row_delegate.h"

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "ui/emoji_glyphs.h"
#include "ui/plain_text.h"
#include "ui/playlist/playlist_model.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {

const QString BADGE = QStringLiteral("▶");
constexpr int RADIUS = 6;

// The margins and gaps of a row, as a box layout would place icon, name and badge.
struct Spacing {
    int left = R::px(16);
    int top = R::px(9);
    int right = R::px(10);
    int bottom = R::px(9);
    int gap = R::px(10);
};

const MediaEntry* entry_of(const QModelIndex& index) {
    const auto* model = qobject_cast<const PlaylistModel*>(index.model());
    return model ? model->entry_at(index.row()) : nullptr;
}

// Names are plain text; a line break in one starts a new line as it would in a label.
QString display_text(const QString& name) {
    QString text = name;
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

struct NameLines {
    qreal height = 0;
    bool cut = false;
    QString last_line; // the last line shortened with an ellipsis, when cut
};

// Breaks the layout's text into lines of `width`, at word boundaries (inside a word only when it
// is longer than a line), at most MAX_NAME_LINES lines.
NameLines break_name(QTextLayout& layout, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    NameLines out;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, out.height));
        out.height += line.height();
        if (layout.lineCount() == PlaylistRowDelegate::MAX_NAME_LINES) {
            const QString& text = layout.text();
            const int end = line.textStart() + line.textLength();
            if (end < text.size()) {
                out.cut = true;
                QString rest = text.mid(line.textStart());
                rest.replace(QChar::LineSeparator, u' ');
                out.last_line = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            }
            break;
        }
    }
    layout.endLayout();
    return out;
}

} // namespace

PlaylistRowDelegate::PlaylistRowDelegate(QListView* view)
    : QStyledItemDelegate(view)
    , _view(view) {}

void PlaylistRowDelegate::forget_heights() {
    for (QHash<QString, int>& heights : _heights)
        heights.clear();
}

int PlaylistRowDelegate::kind_of(const QModelIndex& index) {
    const MediaEntry* entry = entry_of(index);
    if (!entry || entry->is_dir)
        return 0;
    return entry->is_video ? 1 : 2;
}

const PlaylistRowDelegate::Metrics& PlaylistRowDelegate::metrics(const QFont& base) const {
    if (_have_metrics && _metrics.base == base)
        return _metrics;
    Metrics m;
    m.base = base;
    // The type icons are emoji. Without a colour emoji font first in line, fontconfig's fallback
    // draws them as black outlines, unreadable on the dark panel; the UI font comes first so the
    // row keeps its metrics.
    m.icon = with_color_emoji(base);
    m.icon.setPixelSize(R::fs(16));
    m.name = base;
    m.name.setPixelSize(R::fs(13));
    m.badge = base;
    m.badge.setPixelSize(R::fs(10));
    const QFontMetrics icon_fm(m.icon);
    const MediaEntry folder{.is_dir = true};
    const MediaEntry video{.is_video = true};
    const MediaEntry audio;
    const std::array<const MediaEntry*, 3> kinds{&folder, &video, &audio};
    // Sized as a label would size the same text.
    const QRect room(0, 0, 2000, 2000);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        m.icon_text[k] = playlist_row_icon(*kinds[k]);
        m.icon_size[k] = icon_fm.boundingRect(room, Qt::AlignLeft, m.icon_text[k]).size();
    }
    const QFontMetrics badge_fm(m.badge);
    const QSize badge = badge_fm.boundingRect(room, Qt::AlignLeft, BADGE).size();
    // The badge column keeps one width whether or not it shows the badge.
    m.badge_size = QSize(std::max(badge.width(), badge_fm.averageCharWidth()),
                         std::max(badge.height(), badge_fm.height()));
    m.name_line_height = QFontMetrics(m.name).height();
    _metrics = m;
    _have_metrics = true;
    // Fonts changed: every kept height is stale.
    _cache_width = -1;
    return _metrics;
}

QRect PlaylistRowDelegate::name_rect(const QRect& row, int kind, const QFont& base) const {
    const Metrics& m = metrics(base);
    const Spacing s;
    const int left = row.left() + s.left + m.icon_size[kind].width() + s.gap;
    const int right = row.right() - s.right - m.badge_size.width() - s.gap;
    return QRect(QPoint(left, row.top() + s.top),
                 QPoint(std::max(left, right), row.bottom() - s.bottom));
}

int PlaylistRowDelegate::row_height(const Metrics& m, int kind, const QString& name,
                                    int row_width) const {
    if (row_width != _cache_width) {
        for (QHash<QString, int>& heights : _heights)
            heights.clear();
        _cache_width = row_width;
    }
    QHash<QString, int>& heights = _heights[kind];
    if (const auto it = heights.constFind(name); it != heights.cend())
        return it.value();
    const Spacing s;
    const int name_width = name_rect(QRect(0, 0, row_width, 1), kind, m.base).width();
    QTextLayout layout(display_text(name), m.name);
    const NameLines lines = break_name(layout, m.name, name_width);
    const int name_height = std::max(m.name_line_height, static_cast<int>(std::ceil(lines.height)));
    const int contents = std::max({m.icon_size[kind].height(), name_height, m.badge_size.height()});
    const int height = contents + s.top + s.bottom;
    heights.insert(name, height);
    return height;
}

int PlaylistRowDelegate::wrap_row_width() const {
    // As wide as a row is while the scroll bar shows, whether it shows or not: the scroll bar
    // coming or going never moves a line break, so it never costs a new layout of the names.
    if (_bar_extent < 0)
        _bar_extent = _view->verticalScrollBar()->sizeHint().width();
    const int bar = _bar_extent;
    return std::max(1, _view->contentsRect().width() - bar - 2 * _view->spacing());
}

QRect PlaylistRowDelegate::wrapped_name_rect(const QRect& row, int kind, const QFont& base) const {
    QRect name = name_rect(row, kind, base);
    name.setWidth(name_rect(QRect(0, 0, wrap_row_width(), 1), kind, base).width());
    return name;
}

QSize PlaylistRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const MediaEntry* entry = entry_of(index);
    if (!entry)
        return index.data(Qt::SizeHintRole).toSize();
    const Metrics& m = metrics(option.font);
    const int kind = kind_of(index);
    const int row_width = wrap_row_width();
    // Rows take the viewport's width whatever width they ask for; ask for the fixed parts only,
    // so that the list never scrolls sideways.
    const Spacing s;
    const int fixed =
        s.left + m.icon_size[kind].width() + 2 * s.gap + m.badge_size.width() + s.right;
    return QSize(fixed, row_height(m, kind, entry->name, row_width));
}

void PlaylistRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const MediaEntry* entry = entry_of(index);
    if (!entry)
        return; // the empty-state row is a widget of its own
    const Metrics& m = metrics(option.font);
    const int kind = kind_of(index);
    const bool current = index.data(PlaylistModel::CurrentRole).toBool();
    const QRect row = option.rect;
    const Spacing s;

    painter->save();
    painter->setClipRect(row);
    if (current) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(SURFACE_HI);
        painter->drawRoundedRect(QRectF(row), RADIUS, RADIUS);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    const int inner_top = row.top() + s.top;
    const int inner_height = row.height() - s.top - s.bottom;
    // The icon is drawn once per size and copied: drawing the emoji as text decodes its picture
    // on every paint. Centred in the row's height, as drawText would place it.
    const QPixmap icon =
        glyph_pixmap(m.icon_text[kind], m.icon, option.palette.color(QPalette::WindowText),
                     painter->device()->devicePixelRatioF());
    painter->drawPixmap(row.left() + s.left,
                        inner_top + (inner_height - m.icon_size[kind].height()) / 2, icon);

    if (current) {
        const QRect badge(row.right() - s.right - m.badge_size.width() + 1, inner_top,
                          m.badge_size.width(), inner_height);
        painter->setFont(m.badge);
        painter->setPen(ACCENT);
        painter->drawText(badge, Qt::AlignLeft | Qt::AlignVCenter, BADGE);
    }

    const QRect name = wrapped_name_rect(row, kind, m.base);
    QTextLayout layout(display_text(entry->name), m.name);
    const NameLines lines = break_name(layout, m.name, name.width());
    // Centred in the row's height, as the lines of a label are.
    const QPointF origin(name.left(), name.top() + (name.height() - lines.height) / 2);
    painter->setFont(m.name);
    painter->setPen(TEXT_MAIN);
    for (int i = 0, n = layout.lineCount(); i < n; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (lines.cut && i == n - 1)
            painter->drawText(origin + QPointF(0, line.y() + line.ascent()), lines.last_line);
        else
            line.draw(painter, origin);
    }
    painter->restore();
}

bool PlaylistRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const MediaEntry* entry = entry_of(index);
    if (event && event->type() == QEvent::ToolTip && entry) {
        const QRect name = wrapped_name_rect(option.rect, kind_of(index), option.font);
        QTextLayout layout(display_text(entry->name), metrics(option.font).name);
        if (break_name(layout, metrics(option.font).name, name.width()).cut) {
            QToolTip::showText(event->globalPos(), plain_tooltip(entry->name, view->screen()),
                               view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace qorvel
