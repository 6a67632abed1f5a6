// The audio page: titles, the visualiser switch, the engine's state driving the record and the
// meter, the meter's simulated and real ticks, and the record's spin and tonearm inputs.

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "core/playback/spectrum_feed.h"
#include "ui/player/audio_view.h"
#include "ui/player/spectrum_bars.h"
#include "ui/player/spectrum_geometry.h"
#include "ui/player/vinyl_disc.h"

#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QtTest>

#include <array>

using namespace qorvel;

namespace {

// How far two pictures of the same size are apart: the largest difference of a channel, and
// the number of pixels that differ at all.
struct PixelDiff {
    int largest = 0;
    int pixels = 0;
};
PixelDiff compare(const QImage& a, const QImage& b) {
    PixelDiff d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                       std::abs(qGreen(p[col]) - qGreen(q[col])),
                                       std::abs(qBlue(p[col]) - qBlue(q[col])),
                                       std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            d.largest = std::max(d.largest, diff);
            d.pixels += diff > 0 ? 1 : 0;
        }
    }
    return d;
}

// The page colour behind the visualisers, with a stripe that shows any wrong blending.
QImage backdrop(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(11, 16, 28));
    QPainter p(&img);
    p.fillRect(QRect(0, size.height() / 3, size.width(), size.height() / 3), QColor(120, 40, 90));
    return img;
}

// The widget painted by itself (its caches) and drawn straight, both over the backdrop.
template <typename W>
std::pair<QImage, QImage> cached_and_direct(W& w) {
    QImage cached = backdrop(w.size());
    w.render(&cached, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage direct = backdrop(w.size());
    QPainter p(&direct);
    w.paint_direct(p);
    p.end();
    return {cached, direct};
}

// A visualiser on a page of the real background colour, shown as a window of its own, with
// the regions of its paint events recorded.
class Stage : public QWidget {
public:
    explicit Stage(QWidget* child, QSize size) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(11, 16, 28));
        setPalette(pal);
        child->setParent(this);
        child->setGeometry(QRect(QPoint(0, 0), size));
        child->installEventFilter(this);
        resize(size);
    }
    QRegion painted;
    // What the window shows now, as the window system got it.
    QImage screen() const {
        const auto* img = dynamic_cast<const QImage*>(backingStore()->paintDevice());
        return img ? img->copy(rect()) : QImage();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return QWidget::eventFilter(watched, event);
    }
};

QImage page_with(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(11, 16, 28));
    return img;
}

MediaEntry entry(const QString& name, bool is_video) {
    MediaEntry e;
    e.path = QStringLiteral("/music/x.mp3");
    e.name = name;
    e.is_video = is_video;
    return e;
}

} // namespace

class AudioViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(global_qss()); }

    void fresh_page_and_set_media() {
        AudioView view;
        QCOMPARE(view.anim->stack->currentIndex(), 0);
        QCOMPARE(view.anim->mode(), QStringLiteral("disc"));
        QVERIFY(view.title->text().isEmpty());
        QVERIFY(view.status->text().isEmpty());
        QCOMPARE(view.title->objectName(), QStringLiteral("trackTitle"));
        QCOMPARE(view.status->objectName(), QStringLiteral("statusSub"));
        QVERIFY(view.title->wordWrap());

        view.set_media(entry(QStringLiteral("<b>Song</b> & co"), false));
        QCOMPARE(view.title->text(), QStringLiteral("<b>Song</b> & co"));
        QCOMPARE(view.title->textFormat(), Qt::PlainText);
        QCOMPARE(view.status->text(), QStringLiteral("音频文件"));
        view.set_media(entry(QStringLiteral("Clip"), true));
        QCOMPARE(view.status->text(), QStringLiteral("正在播放"));

        emit engine().error_occurred(QStringLiteral("<font color=red>no decoder</font>"));
        QCOMPARE(view.status->text(),
                 QStringLiteral("播放出错：<font color=red>no decoder</font>"));
        QCOMPARE(view.status->textFormat(), Qt::PlainText);
        view.set_media(entry(QStringLiteral("Next"), false));
        QCOMPARE(view.status->text(), QStringLiteral("音频文件"));
    }

    void toggle_mode_switches_pages_and_capture() {
        AudioView view;
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        emit engine().state_changed(QMediaPlayer::PlayingState);
        QVERIFY(!spectrum_feed().active()); // the meter plays but is hidden behind the record
        view.anim->toggle_mode();
        QCOMPARE(view.anim->stack->currentIndex(), 1);
        QVERIFY(view.anim->spec->isVisible());
        QVERIFY(!view.anim->disc->isVisible());
        QCOMPARE(spectrum_feed().active(), spectrum_feed().available());
        view.set_media(entry(QStringLiteral("a"), false));
        QCOMPARE(view.anim->mode(), QStringLiteral("spec"));
        view.anim->toggle_mode();
        QCOMPARE(view.anim->stack->currentIndex(), 0);
        QVERIFY(view.anim->disc->isVisible());
        QVERIFY(!spectrum_feed().active());
        view.anim->toggle_mode();
        QCOMPARE(spectrum_feed().active(), spectrum_feed().available());
        emit engine().state_changed(QMediaPlayer::PausedState);
        QVERIFY(!spectrum_feed().active());
    }

    void engine_state_drives_visualisers_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("running");
        QTest::newRow("playing") << int(QMediaPlayer::PlayingState) << true;
        QTest::newRow("paused") << int(QMediaPlayer::PausedState) << false;
        QTest::newRow("stopped") << int(QMediaPlayer::StoppedState) << false;
    }
    void engine_state_drives_visualisers() {
        QFETCH(int, state);
        QFETCH(bool, running);
        AudioView view; // hidden: both visualisers still follow the engine
        emit engine().state_changed(QMediaPlayer::PlayingState);
        QVERIFY(view.anim->disc->spinning);
        QVERIFY(view.anim->spec->timer()->isActive());
        QCOMPARE(view.anim->spec->timer()->interval(), 40);
        QCOMPARE(view.anim->disc->timer()->interval(), 50);
        QTRY_VERIFY(view.anim->spec->time > 0);
        emit engine().state_changed(QMediaPlayer::PlaybackState(state));
        QCOMPARE(view.anim->disc->spinning, running);
        QCOMPARE(view.anim->disc->timer()->isActive(), running);
        QCOMPARE(view.anim->spec->timer()->isActive(), running);
        QCOMPARE(view.anim->spec->playing, running);
        if (!running) {
            for (double lv : view.anim->spec->levels) {
                QCOMPARE(lv, 0.0); // dark at once, no decay
            }
        }
    }

    void meter_simulated_ticks() {
        SpectrumBars bars;
        QCOMPARE(int(bars.levels.size()), 36);
        QCOMPARE(SpectrumBars::BARS, 36);
        QVERIFY(!bars.timer()->isActive());
        bars._advance(nullptr);
        QCOMPARE(bars.time, 1);
        QVERIFY(qAbs(bars.levels[0] - 0.168542) < 1e-6);
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(qAbs(bars.levels[i] - 0.35) < 1e-12);
        }
        bars._advance(nullptr);
        bars._advance(nullptr);
        QVERIFY(qAbs(bars.levels[1] - 0.725375) < 1e-12);
        // Stopping darkens at once; starting again continues the wave's time.
        bars.set_playing(false);
        QCOMPARE(bars.levels[1], 0.0);
        QCOMPARE(bars.time, 3);
        bars.set_playing(true);
        QVERIFY(bars.timer()->isActive());
        bars.set_playing(true); // a second start does not restart the timer
        bars._advance(nullptr);
        QCOMPARE(bars.time, 4);
        QVERIFY(qAbs(bars.levels[0] - spectrum::follow_sim(0.0, spectrum::sim_target(0, 4))) <
                1e-12);
        bars.set_playing(false);
    }

    void meter_real_ticks() {
        SpectrumBars bars;
        std::array<double, 36> target{};
        target.fill(0.8);
        const std::span<const double> src(target);
        const double rising[3] = {0.44, 0.638, 0.7271};
        for (double expected : rising) {
            bars._advance(&src);
            QVERIFY(qAbs(bars.levels[7] - expected) < 1e-12);
        }
        // Fewer values than columns: the missing ones fall with the release factor.
        const std::array<double, 2> shorter{0.8, 0.8};
        const std::span<const double> short_src(shorter);
        const double before = bars.levels[20];
        bars._advance(&short_src);
        QVERIFY(qAbs(bars.levels[20] - before * (1 - spectrum::REAL_RELEASE)) < 1e-12);
        QVERIFY(qAbs(bars.levels[0] - spectrum::follow_real(0.7271, 0.8)) < 1e-12);
        // From 0.8 down to silence.
        SpectrumBars falling;
        std::fill(falling.levels.begin(), falling.levels.end(), 0.8);
        const std::array<double, 36> silence{};
        const std::span<const double> quiet(silence);
        const double down[3] = {0.656, 0.53792, 0.4410944};
        for (double expected : down) {
            falling._advance(&quiet);
            QVERIFY(qAbs(falling.levels[35] - expected) < 1e-12);
        }
    }

    void meter_paints_lit_cells() {
        // A 600 x 300 meter at level 0.5: column 0 has 15 lit rows coloured by height, the rest
        // dim.
        SpectrumBars bars;
        bars.resize(600, 300);
        std::fill(bars.levels.begin(), bars.levels.end(), 0.5);
        QImage img(600, 300, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        bars.render(&img, QPoint(), QRegion(),
                    QWidget::RenderFlags()); // no background: black shows
        const spectrum::LedLayout l = spectrum::led_layout(600, 300, 36, R::px(8), R::px(2));
        QCOMPARE(l.rows, 30);
        const QRect bottom = spectrum::led_cell(l, 0, 0);
        const auto same = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 &&
                   qAbs(a.blue() - b.blue()) <= 1;
        };
        QVERIFY(same(img.pixelColor(bottom.center()), QColor::fromHsv(118, 235, 245)));
        const QRect top_lit = spectrum::led_cell(l, 0, 14);
        QVERIFY(same(img.pixelColor(top_lit.center()), QColor::fromHsv(61, 235, 245)));
        const QRect first_dim = spectrum::led_cell(l, 0, 15);
        const QColor dim = img.pixelColor(first_dim.center());
        QCOMPARE(dim.red(), dim.blue()); // faint white over black
        QVERIFY(dim.red() > 10 && dim.red() < 40);
    }

    void meter_cache_matches_direct_drawing_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("600x300") << QSize(600, 300);
        QTest::newRow("smallest 300x120") << QSize(300, 120);
        QTest::newRow("wide 1000x200") << QSize(1000, 200);
        QTest::newRow("odd 817x431") << QSize(817, 431);
        QTest::newRow("tall, most rows") << QSize(500, 1000);
    }
    void meter_cache_matches_direct_drawing() {
        QFETCH(QSize, size);
        SpectrumBars bars;
        bars.resize(size);
        // Every number of lit rows from none to all, and levels outside 0..1.
        for (int i = 0; i < SpectrumBars::BARS; ++i)
            bars.levels[i] = -0.2 + 1.4 * i / (SpectrumBars::BARS - 1);
        const auto [cached, direct] = cached_and_direct(bars);
        const PixelDiff d = compare(cached, direct);
        QCOMPARE(d.largest, 0);
        // The same after the levels change: the strips are drawn once and copied again.
        std::reverse(bars.levels.begin(), bars.levels.end());
        const auto [cached2, direct2] = cached_and_direct(bars);
        QCOMPARE(compare(cached2, direct2).largest, 0);
        QVERIFY(cached2 != cached);
    }

    void meter_repaints_only_cells_that_change() {
        auto* bars = new SpectrumBars;
        Stage stage(bars, QSize(600, 300));
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        QTRY_VERIFY(!stage.painted.isEmpty());
        QTest::qWait(100); // the window's first paints are over
        // A tick that leaves every column with the same lit rows paints nothing.
        const spectrum::LedLayout l = spectrum::led_layout(600, 300, 36, R::px(8), R::px(2));
        std::vector<double> real(36, 0.0);
        const std::span<const double> src(real);
        stage.painted = QRegion();
        bars->_advance(&src);
        QTest::qWait(50);
        QVERIFY(stage.painted.isEmpty());
        // A rise in column 3 repaints those cells of column 3 and nothing else.
        real[3] = 1.0;
        bars->_advance(&src);
        QTest::qWait(50);
        const int lit = spectrum::lit_rows(bars->levels[3], l.rows);
        QVERIFY(lit > 0);
        QRegion expected;
        for (int g = 0; g < lit; ++g)
            expected += spectrum::led_cell(l, 3, g);
        QVERIFY((expected - stage.painted).isEmpty());
        QVERIFY(stage.painted.boundingRect().left() >= spectrum::led_cell(l, 3, 0).left());
        QVERIFY(stage.painted.boundingRect().right() <= spectrum::led_cell(l, 3, 0).right());
        // Many ticks of the wave, then what the window shows equals a full drawing.
        for (int i = 0; i < 40; ++i) {
            bars->_advance(nullptr);
            QTest::qWait(i % 3 == 0 ? 5 : 0);
        }
        real.assign(36, 0.05);
        for (int i = 0; i < 10; ++i)
            bars->_advance(&src);
        QTest::qWait(50);
        QImage direct = page_with(stage);
        QPainter p(&direct);
        bars->paint_direct(p);
        p.end();
        QCOMPARE(compare(stage.screen(), direct).largest, 0);
        // Stopping darkens the whole grid at once.
        bars->set_playing(false);
        QTest::qWait(50);
        QImage dark = page_with(stage);
        QPainter q(&dark);
        bars->paint_direct(q);
        q.end();
        QCOMPARE(compare(stage.screen(), dark).largest, 0);
    }

    void record_cache_matches_direct_drawing_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("spinning");
        QTest::newRow("300x300 start") << QSize(300, 300) << qint64(0) << 0.0 << false;
        QTest::newRow("300x300 half, spinning")
            << QSize(300, 300) << qint64(90'000) << 37.2 << true;
        QTest::newRow("wide, end") << QSize(801, 300) << qint64(180'000) << 359.6 << true;
        QTest::newRow("smallest") << QSize(200, 200) << qint64(45'000) << 181.2 << false;
        QTest::newRow("tall, odd") << QSize(457, 611) << qint64(123'456) << 92.4 << true;
        QTest::newRow("page size") << QSize(1180, 420) << qint64(12'000) << 250.8 << true;
    }
    void record_cache_matches_direct_drawing() {
        QFETCH(QSize, size);
        QFETCH(qint64, pos);
        QFETCH(double, angle);
        QFETCH(bool, spinning);
        VinylDisc disc;
        disc.resize(size);
        emit engine().duration_changed(180'000);
        emit engine().position_changed(pos);
        disc.angle = angle;
        disc.set_spinning(spinning);
        const auto [cached, direct] = cached_and_direct(disc);
        const PixelDiff d = compare(cached, direct);
        // The layers are composited on their own before they go onto the record, so where
        // translucent pixels stack (antialiased edges, the label's outline, the arm's shadow)
        // the 8-bit rounding may differ by a step or two; nothing else may differ.
        QVERIFY2(d.largest <= 2 && d.pixels * 100 < size.width() * size.height(),
                 qPrintable(QStringLiteral("%1 in %2 pixels").arg(d.largest).arg(d.pixels)));
        disc.set_spinning(false);
    }

    void record_repaints_what_moves() {
        auto* disc = new VinylDisc;
        Stage stage(disc, QSize(600, 400));
        emit engine().duration_changed(60'000);
        emit engine().position_changed(0);
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        QTRY_VERIFY(!stage.painted.isEmpty());
        QTest::qWait(100); // the window's first paints are over
        disc->set_spinning(true);
        QTest::qWait(50);
        // A turn of the sheen repaints part of the record, not the widget.
        stage.painted = QRegion();
        QTRY_VERIFY(!stage.painted.isEmpty());
        const QRect turned = stage.painted.boundingRect();
        QVERIFY(turned.width() * turned.height() < 600 * 400 / 2);
        // The stylus walks on while the record turns; then it stops.
        for (int i = 1; i <= 20; ++i) {
            emit engine().position_changed(i * 1'500);
            QTest::qWait(20);
        }
        disc->set_spinning(false);
        QTest::qWait(80);
        QImage direct = page_with(stage);
        QPainter p(&direct);
        disc->paint_direct(p);
        p.end();
        const PixelDiff d = compare(stage.screen(), direct);
        QVERIFY2(d.largest <= 2 && d.pixels * 100 < 600 * 400,
                 qPrintable(QStringLiteral("%1 in %2 pixels").arg(d.largest).arg(d.pixels)));
        // Stopped: a progress step repaints the arm only.
        stage.painted = QRegion();
        emit engine().position_changed(45'000);
        QTest::qWait(50);
        QVERIFY(!stage.painted.isEmpty());
        QVERIFY(stage.painted.boundingRect().width() < 300);
        QImage moved = page_with(stage);
        QPainter q(&moved);
        disc->paint_direct(q);
        q.end();
        QVERIFY(compare(stage.screen(), moved).largest <= 2);
        // A step that moves the stylus by less than a pixel repaints nothing; the next pixel
        // does (r = 184: the stylus runs 84.64 px in 85 steps of 706 ms of this song).
        stage.painted = QRegion();
        emit engine().position_changed(45'100);
        QTest::qWait(50);
        QVERIFY(stage.painted.isEmpty());
        emit engine().position_changed(46'000);
        QTRY_VERIFY(!stage.painted.isEmpty());
        QImage stepped = page_with(stage);
        QPainter s(&stepped);
        disc->paint_direct(s);
        s.end();
        QVERIFY(compare(stage.screen(), stepped).largest <= 2);
    }

    void record_spin_and_progress() {
        VinylDisc disc;
        QCOMPARE(disc.angle, 0.0);
        QVERIFY(!disc.spinning);
        disc.set_spinning(true);
        QVERIFY(disc.timer()->isActive());
        QTRY_VERIFY(disc.angle > 0.0);
        const double angle = disc.angle;
        disc.set_spinning(false);
        QVERIFY(!disc.timer()->isActive());
        QTest::qWait(100);
        QCOMPARE(disc.angle, angle); // resumes from the kept angle later

        emit engine().duration_changed(180'000);
        emit engine().position_changed(90'000);
        QCOMPARE(disc.dur_ms(), 180'000);
        QCOMPARE(disc.pos_ms(), 90'000);
        // The painted lamp follows the spin state; the arm does not.
        disc.resize(300, 300);
        QImage off(300, 300, QImage::Format_ARGB32_Premultiplied);
        off.fill(Qt::black);
        disc.render(&off);
        disc.set_spinning(true);
        QImage on(300, 300, QImage::Format_ARGB32_Premultiplied);
        on.fill(Qt::black);
        disc.render(&on);
        disc.set_spinning(false);
        QVERIFY(off != on);
    }
};

QTEST_MAIN(AudioViewTest)
#include "test_audio_view.moc"
