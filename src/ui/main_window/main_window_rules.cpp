/*
 * Turns playback errors, stalls, key presses, pointer positions and local paths into decisions or
 * values that the window then acts on. FailoverState is the one part that remembers anything
 * between calls: start_entry must come first for each item, has_next_source guards advance_source,
 * and the error and stall methods return an action without touching the player. The index it hands
 * out points into the list from source_urls, whose size was given to start_entry. The remaining
 * functions work from their arguments alone, apart from the path functions, which also ask the
 * platform layer about files.
 */
#include "ui/main_window/main_window_rules.h"

#include "core/sources/iptv_playlist.h"
#include "core/sources/net_scan.h"
#include "platform/file_names.h"
#include "platform/media_url.h"

#include <QDir>

#include <algorithm>

namespace qorvel {

// ---- stream fail-over -------------------------------------------------------------------

void FailoverState::start_entry(int source_count) {
    // At least one stream is assumed, so a count of 0 means that nothing was ever started. The
    // skip count and the recorded error are left alone on purpose of the rules below: both must
    // outlast a single entry, or a run of broken items could never add up.
    _source_count = std::max(1, source_count);
    _cur_src = 0;
    _stall_reported = false;
    _reopened = false;
    ++_generation;
}

bool FailoverState::has_next_source() const {
    return _source_count > 0 && _cur_src + 1 < _source_count;
}

int FailoverState::advance_source() {
    if (has_next_source()) {
        // The new stream has not been reopened yet, so its first stall earns a reopening instead
        // of giving up. _stall_reported stays set, as logging is once per entry start, not per
        // stream.
        ++_cur_src;
        _reopened = false;
    }
    return _cur_src;
}

ErrorDecision FailoverState::on_error(const QString& message, const QString& source, double now) {
    ErrorDecision d;
    // A repeat needs the same message, the same source and less than ERR_WINDOW_S since the
    // recorded error.
    d.repeat =
        message == _last_err_msg && source == _last_err_src && now - _last_err_time < ERR_WINDOW_S;
    // A repeat does not renew the time, so the window runs from the first report: with equal
    // errors at 0, 6 and 11 seconds, the one at 6 is a repeat and the one at 11 is recorded
    // afresh.
    if (!d.repeat) {
        _last_err_msg = message;
        _last_err_src = source;
        _last_err_time = now;
    }
    // A spare stream is tried even for a repeat; only with none left does a repeat get swallowed,
    // which keeps one failure from using up several skips.
    if (has_next_source()) {
        d.action = ErrorAction::SwitchSource;
        return d;
    }
    if (d.repeat) {
        d.action = ErrorAction::Nothing;
        return d;
    }
    // With no playing status in between, three new errors skip and the fourth warns. The count
    // then returns to 0, so playback started by hand gets three skips again.
    if (_err_skips < MAX_ERR_SKIPS) {
        ++_err_skips;
        d.action = ErrorAction::SkipItem;
        return d;
    }
    _err_skips = 0;
    d.action = ErrorAction::Warn;
    return d;
}

StallAction FailoverState::on_unanswered_stall(bool played_on) {
    if (_source_count == 0)
        return StallAction::Nothing;
    // Tested before the flag is set, so the first stall cannot give up. A first stall returns
    // Reopen; the next returns GiveUp if the stream never played on, or ReopenQuietly if it did.
    if (_reopened && !played_on)
        return StallAction::GiveUp;
    _reopened = true;
    if (_stall_reported)
        return StallAction::ReopenQuietly;
    _stall_reported = true;
    return StallAction::Reopen;
}

QStringList source_urls(const MediaEntry& entry) {
    // The main path has to stay at index 0, because start_entry begins there and advance_source
    // counts upwards from it.
    QStringList urls{entry.path};
    urls += entry.alt_paths;
    return urls;
}

QUrl to_qurl(const QString& path) {
    if (is_http_url(path) || detail::is_url(path))
        return QUrl(path, QUrl::TolerantMode);
    return platform::media_url(path);
}

// ---- keyboard ---------------------------------------------------------------------------

KeyAction player_key_action(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context) {
    if (context.modal_or_popup)
        return KeyAction::None;
    // Shift is not in this mask, so Shift+Space still acts as Space.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return KeyAction::None;
    if (context.text_focus)
        return KeyAction::None;
    switch (key) {
    case Qt::Key_Space:
        return context.has_source ? KeyAction::TogglePlay : KeyAction::None;
    case Qt::Key_Escape:
        return context.fullscreen ? KeyAction::LeaveFullscreen : KeyAction::None;
    case Qt::Key_Up:
        return context.fullscreen ? KeyAction::VolumeUp : KeyAction::None;
    case Qt::Key_Down:
        return context.fullscreen ? KeyAction::VolumeDown : KeyAction::None;
    default:
        return KeyAction::None;
    }
}

// ---- frameless frame --------------------------------------------------------------------

int hit_zone(const QRect& frame, QPoint global, int edge, bool maximised_or_fullscreen) {
    if (maximised_or_fullscreen)
        return HT_CLIENT;
    const int x = global.x();
    const int y = global.y();
    // QRect's right() and bottom() are the last pixels inside. For a frame from x = 0 with width
    // 100 and an edge of 5, the left zone is 0 to 5 and the right zone 94 to 99.
    const bool left = x <= frame.left() + edge;
    const bool right = x >= frame.right() - edge;
    const bool top = y <= frame.top() + edge;
    const bool bottom = y >= frame.bottom() - edge;
    // Corners are tested first, since a corner point also satisfies both of its side tests.
    if (top && left)
        return HT_TOPLEFT;
    if (top && right)
        return HT_TOPRIGHT;
    if (bottom && left)
        return HT_BOTTOMLEFT;
    if (bottom && right)
        return HT_BOTTOMRIGHT;
    if (left)
        return HT_LEFT;
    if (right)
        return HT_RIGHT;
    if (top)
        return HT_TOP;
    if (bottom)
        return HT_BOTTOM;
    return HT_CLIENT;
}

Qt::Edges zone_edges(int zone) {
    switch (zone) {
    case HT_LEFT:
        return Qt::LeftEdge;
    case HT_RIGHT:
        return Qt::RightEdge;
    case HT_TOP:
        return Qt::TopEdge;
    case HT_BOTTOM:
        return Qt::BottomEdge;
    case HT_TOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case HT_TOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case HT_BOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HT_BOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape zone_cursor(int zone) {
    switch (zone) {
    case HT_LEFT:
    case HT_RIGHT:
        return Qt::SizeHorCursor;
    case HT_TOP:
    case HT_BOTTOM:
        return Qt::SizeVerCursor;
    // The F diagonal runs from top left to bottom right, the B diagonal from top right to bottom
    // left.
    case HT_TOPLEFT:
    case HT_BOTTOMRIGHT:
        return Qt::SizeFDiagCursor;
    case HT_TOPRIGHT:
    case HT_BOTTOMLEFT:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QRect resized_frame(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum) {
    int left = start.left();
    int top = start.top();
    int right = start.right();
    int bottom = start.bottom();
    // A minimum of 0 or less counts as one pixel, so the frame cannot turn inside out.
    const int min_w = std::max(1, minimum.width());
    const int min_h = std::max(1, minimum.height());
    // Edges are inclusive, hence the 1 in each limit. With left 100, right 499 and a minimum width
    // of 300, dragging the left edge by 150 asks for 250 but stops at 200, which leaves exactly
    // 300 pixels.
    if (edges & Qt::LeftEdge)
        left = std::min(left + delta.x(), right - min_w + 1);
    if (edges & Qt::RightEdge)
        right = std::max(right + delta.x(), left + min_w - 1);
    if (edges & Qt::TopEdge)
        top = std::min(top + delta.y(), bottom - min_h + 1);
    if (edges & Qt::BottomEdge)
        bottom = std::max(bottom + delta.y(), top + min_h - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---- IPTV texts -------------------------------------------------------------------------

QString iptv_stats_note(const std::optional<IptvLoadStats>& stats, bool cached) {
    // Without statistics the note is empty even for a cached load.
    if (!stats)
        return {};
    QStringList parts;
    if (cached)
        parts << QStringLiteral("已检测");
    // Zero counts are left out, so a cached load with 3 dead and 2 merged reads "已检测 · 失效 3 · 合并
    // 2".
    const auto add = [&parts](const QString& label, int n) {
        if (n != 0)
            parts << label + QString::number(n);
    };
    add(QStringLiteral("屏蔽 "), stats->blocked);
    add(QStringLiteral("失效 "), stats->dead);
    add(QStringLiteral("低速 "), stats->slow);
    add(QStringLiteral("合并 "), stats->merged);
    add(QStringLiteral("未检测 "), stats->skipped);
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> iptv_progress_text(int done, int total) {
    // The lower bound keeps the remainder below from dividing by zero when total is under 100. For
    // 250 probes the step is 2, so 1 gives no text and 2 does; below 200 each probe is shown.
    const int step = std::max(1, total / 100);
    if (done < total && done % step != 0)
        return std::nullopt;
    return QStringLiteral("正在检测 %1/%2…").arg(done).arg(total);
}

QString iptv_load_message(const QList<MediaEntry>& entries,
                          const std::optional<IptvLoadStats>& stats) {
    const auto with_alt = std::count_if(entries.cbegin(), entries.cend(),
                                        [](const MediaEntry& e) { return !e.alt_paths.isEmpty(); });
    return QStringLiteral("IPTV 载入 %1 个频道，其中 %2 个带备用源（收起 %3 条）")
        .arg(entries.size())
        .arg(with_alt)
        .arg(stats ? stats->merged : 0);
}

// ---- local files ------------------------------------------------------------------------

namespace {

// The nine audio extensions a drop knows.
bool is_drop_audio_ext(const QString& ext) {
    static const QStringList exts{
        QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("wav"),
        QStringLiteral("m4a"), QStringLiteral("aac"),  QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("wma")};
    return exts.contains(ext);
}

QString base_name(const QString& path) {
    return platform::base_name(path);
}

bool is_regular_file(const QString& path) {
    return platform::is_regular_file(path);
}

} // namespace

QString file_ext_of(const QString& path) {
    const QString name = base_name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0). Searching the base name keeps a dot in a
    // folder's name out of it: "/a.b/file" has no extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

std::optional<MediaEntry> entry_from_path(const QString& path) {
    if (!is_regular_file(path))
        return std::nullopt;
    const QString ext = file_ext_of(path);
    if (!is_media_ext(ext))
        return std::nullopt;
    return MediaEntry{.path = path,
                      .name = platform::display_name(base_name(path)),
                      .is_video = !is_audio_ext(ext)};
}

std::optional<MediaEntry> dropped_entry(const QString& path) {
    if (!is_regular_file(path))
        return std::nullopt;
    // The whole path is searched here, unlike in file_ext_of: "/m/.mp3" yields "mp3" here but no
    // extension there.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    if (!is_media_ext(ext))
        return std::nullopt;
    // A media extension outside the drop's own list opens as video, whatever is_audio_ext says of
    // it.
    return MediaEntry{.path = path,
                      .name = platform::display_name(base_name(path)),
                      .is_video = !is_drop_audio_ext(ext)};
}

QStringList handed_files(const QStringList& paths) {
    QStringList kept;
    for (const QString& p : paths) {
        // A relative path would be looked up in this process's working folder, which need not be
        // the sender's.
        if (p.isEmpty() || !QDir::isAbsolutePath(p))
            continue;
        if (is_regular_file(p))
            kept << p;
    }
    return kept;
}

QString absolute_clean(const QString& path) {
    return platform::absolute_path(path);
}

QString local_path_of(const QUrl& url) {
    // The window's file dialogs take an empty result as nothing chosen and stop there.
    return platform::path_from_url(url);
}

} // namespace qorvel
