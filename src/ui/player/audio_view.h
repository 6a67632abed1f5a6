#pragma once
// The audio page: the record or the spectrum meter on top, the entry's title and a status line
// under it, and the page's own control bar.

#include <QMediaPlayer>
#include <QWidget>

class QLabel;
class QTimer;
class QStackedLayout;

namespace qorvel {

class ControlBar;
class SpectrumBars;
class VinylDisc;
struct MediaEntry;

// The two visualisers in a stack: the record (shown first) and the spectrum meter.
class AudioAnimation : public QWidget {
    Q_OBJECT
public:
    explicit AudioAnimation(QWidget* parent = nullptr);

    void set_playing(bool play);
    // Switches between the record and the meter; the choice is not stored.
    void toggle_mode();
    const QString& mode() const { return _mode; }

    QStackedLayout* stack = nullptr;
    VinylDisc* disc = nullptr;
    SpectrumBars* spec = nullptr;

private:
    QString _mode;
};

class AudioView : public QWidget {
    Q_OBJECT
public:
    explicit AudioView(QWidget* parent = nullptr);

    // Title and status line of the entry being shown.
    void set_media(const MediaEntry& entry);
    // Shows `text` on the status line for NOTICE_MS, then what it said before.
    void show_notice(const QString& text);
    static constexpr int NOTICE_MS = 3000;

    AudioAnimation* anim = nullptr;
    QLabel* title = nullptr;
    QLabel* status = nullptr;
    ControlBar* bar = nullptr;

private:
    void _on_state(QMediaPlayer::PlaybackState state);
    void _on_error(const QString& msg);

    QTimer* _notice_timer = nullptr;
    QString _notice;
    QString _before_notice;
};

} // namespace qorvel
