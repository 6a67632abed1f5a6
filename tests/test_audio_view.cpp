// The audio page: titles, the visualiser switch, the engine's state driving the record and the
// meter, the meter's simulated and real ticks, and the record's spin and tonearm inputs.

#include "core/media_entry.h"
#include "core/player_engine.h"
#include "core/spectrum_feed.h"
#include "core/theme.h"
#include "ui/audio_view.h"
#include "ui/spectrum_bars.h"
#include "ui/spectrum_geometry.h"
#include "ui/vinyl_disc.h"

#include <QImage>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QtTest>

#include <array>

using namespace qorvel;

namespace {

// The path is the same for each entry, as the tests here vary just the name and the kind.
MediaEntry entry(const QString& name, bool is_video) {
    MediaEntry e;
    e.path = QStringLiteral("/music/x.mp3");
    e.name = name;
    e.is_video = is_video;
    return e;
}

} // namespace

// Tests the page and its visualisers by emitting the engine's signals directly, so no media has to
// play. The engine and the spectrum feed are reached through global functions and outlive the
// widgets, which each test makes anew.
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

        // The title must come back with its tags and ampersand unchanged. The format is checked
        // too, because a QLabel left on its default format would guess that this text is markup
        // and render it.
        view.set_media(entry(QStringLiteral("<b>Song</b> & co"), false));
        QCOMPARE(view.title->text(), QStringLiteral("<b>Song</b> & co"));
        QCOMPARE(view.title->textFormat(), Qt::PlainText);
        QCOMPARE(view.status->text(), QStringLiteral("音频文件"));
        view.set_media(entry(QStringLiteral("Clip"), true));
        QCOMPARE(view.status->text(), QStringLiteral("正在播放"));

        // An error message replaces the status line behind a fixed prefix, and its tags must stay
        // visible as text just like those in the title.
        emit engine().error_occurred(QStringLiteral("<font color=red>no decoder</font>"));
        QCOMPARE(view.status->text(),
                 QStringLiteral("播放出错：<font color=red>no decoder</font>"));
        QCOMPARE(view.status->textFormat(), Qt::PlainText);
        // Setting the next media clears the error from the status line.
        view.set_media(entry(QStringLiteral("Next"), false));
        QCOMPARE(view.status->text(), QStringLiteral("音频文件"));
    }

    void toggle_mode_switches_pages_and_capture() {
        AudioView view;
        view.resize(600, 500);
        view.show();
        // The visibility checks below need a window that is really shown, since a child of a
        // hidden window does not count as visible.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        emit engine().state_changed(QMediaPlayer::PlayingState);
        QVERIFY(!spectrum_feed().active()); // the meter plays but is hidden behind the record
        view.anim->toggle_mode();
        QCOMPARE(view.anim->stack->currentIndex(), 1);
        QVERIFY(view.anim->spec->isVisible());
        QVERIFY(!view.anim->disc->isVisible());
        // Compared with available() instead of true, so the test also holds on a machine where
        // nothing can be captured: there both sides are false.
        QCOMPARE(spectrum_feed().active(), spectrum_feed().available());
        // New media must leave the chosen visualiser in place.
        view.set_media(entry(QStringLiteral("a"), false));
        QCOMPARE(view.anim->mode(), QStringLiteral("spec"));
        view.anim->toggle_mode();
        QCOMPARE(view.anim->stack->currentIndex(), 0);
        QVERIFY(view.anim->disc->isVisible());
        QVERIFY(!spectrum_feed().active());
        view.anim->toggle_mode();
        QCOMPARE(spectrum_feed().active(), spectrum_feed().available());
        // Pausing has to end the capture even though the meter is still the page in front.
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
        // Each row starts from playing, so the paused and stopped rows test a real change of state
        // and the playing row tests a repeated signal.
        emit engine().state_changed(QMediaPlayer::PlayingState);
        QVERIFY(view.anim->disc->spinning);
        QVERIFY(view.anim->spec->timer()->isActive());
        // The meter ticks every 40 ms, 25 times a second, and the record every 33 ms, about 30
        // times a second.
        QCOMPARE(view.anim->spec->timer()->interval(), 40);
        QCOMPARE(view.anim->disc->timer()->interval(), 33);
        // Waits for at least one tick so that the meter has risen. Without it the levels could
        // still be zero from the start, and the check for darkness below would prove nothing.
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

    // Calls the tick directly with no source, which selects the simulated wave, so the numbers
    // depend on the count of ticks and not on timing.
    void meter_simulated_ticks() {
        SpectrumBars bars;
        QCOMPARE(int(bars.levels.size()), 36);
        QCOMPARE(SpectrumBars::BARS, 36);
        QVERIFY(!bars.timer()->isActive());
        bars._advance(nullptr);
        QCOMPARE(bars.time, 1);
        QVERIFY(qAbs(bars.levels[0] - 0.168542) < 1e-6);
        // These columns aim at 1.0 in the first tick and cover 35 % of the way from zero, which
        // gives 0.35.
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(qAbs(bars.levels[i] - 0.35) < 1e-12);
        }
        bars._advance(nullptr);
        bars._advance(nullptr);
        // Three such ticks leave 0.65 * 0.65 * 0.65 = 0.274625 of the distance to 1.0, hence
        // 0.725375.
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
        // The column climbs from 0.0 because stopping cleared it, but its target is the one for
        // time 4, because the count was kept.
        QVERIFY(qAbs(bars.levels[0] - spectrum::follow_sim(0.0, spectrum::sim_target(0, 4))) <
                1e-12);
        bars.set_playing(false);
    }

    void meter_real_ticks() {
        SpectrumBars bars;
        std::array<double, 36> target{};
        target.fill(0.8);
        const std::span<const double> src(target);
        // Each tick covers 55 % of the remaining distance to 0.8: 0.8 * 0.55 = 0.44, then 0.44 +
        // 0.36 * 0.55 = 0.638, then 0.638 + 0.162 * 0.55 = 0.7271.
        const double rising[3] = {0.44, 0.638, 0.7271};
        for (double expected : rising) {
            bars._advance(&src);
            QVERIFY(qAbs(bars.levels[7] - expected) < 1e-12);
        }
        // Fewer values than columns: the missing ones fall with the release factor.
        const std::array<double, 2> shorter{0.8, 0.8};
        const std::span<const double> short_src(shorter);
        // Column 20 lies beyond the two values given next, so it must fall from 0.7271 as if its
        // value were zero.
        const double before = bars.levels[20];
        bars._advance(&short_src);
        QVERIFY(qAbs(bars.levels[20] - before * (1 - spectrum::REAL_RELEASE)) < 1e-12);
        // Column 0 still has a value and goes on rising, from 0.7271 to 0.767195.
        QVERIFY(qAbs(bars.levels[0] - spectrum::follow_real(0.7271, 0.8)) < 1e-12);
        // From 0.8 down to silence.
        SpectrumBars falling;
        std::fill(falling.levels.begin(), falling.levels.end(), 0.8);
        const std::array<double, 36> silence{};
        const std::span<const double> quiet(silence);
        // Falling is slower than rising: each tick keeps 82 % of the level, so 0.8 becomes 0.656,
        // then 0.53792, then 0.4410944.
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
        // Set by hand, with the timer stopped, so the picture does not depend on a tick.
        std::fill(bars.levels.begin(), bars.levels.end(), 0.5);
        QImage img(600, 300, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        bars.render(&img, QPoint(), QRegion(),
                    QWidget::RenderFlags()); // no background: black shows
        const spectrum::LedLayout l = spectrum::led_layout(600, 300, 36, R::px(8), R::px(2));
        // Half of 30 rows is 15, so rows 0 to 14 are lit and row 15 is the first dim one.
        QCOMPARE(l.rows, 30);
        const QRect bottom = spectrum::led_cell(l, 0, 0);
        // One step of difference per channel is allowed for rounding in the painting.
        const auto same = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 &&
                   qAbs(a.blue() - b.blue()) <= 1;
        };
        QVERIFY(same(img.pixelColor(bottom.center()), QColor::fromHsv(118, 235, 245)));
        const QRect top_lit = spectrum::led_cell(l, 0, 14);
        // The hue drops from 118 in row 0 to 61 in row 14, while saturation and brightness stay
        // the same.
        QVERIFY(same(img.pixelColor(top_lit.center()), QColor::fromHsv(61, 235, 245)));
        const QRect first_dim = spectrum::led_cell(l, 0, 15);
        const QColor dim = img.pixelColor(first_dim.center());
        QCOMPARE(dim.red(), dim.blue()); // faint white over black
        QVERIFY(dim.red() > 10 && dim.red() < 40);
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
        // Long enough for about three ticks of 33 ms, so a timer that still ran would have moved
        // the angle.
        QTest::qWait(100);
        QCOMPARE(disc.angle, angle); // resumes from the kept angle later

        // The record takes its progress from the engine's signals by itself; here it stands at
        // half of three minutes.
        emit engine().duration_changed(180'000);
        emit engine().position_changed(90'000);
        QCOMPARE(disc.dur_ms(), 180'000);
        QCOMPARE(disc.pos_ms(), 90'000);
        // The painted lamp follows the spin state; the arm does not.
        disc.resize(300, 300);
        QImage off(300, 300, QImage::Format_ARGB32_Premultiplied);
        off.fill(Qt::black);
        disc.render(&off);
        // Both pictures have the same size and background, and no event loop runs between them
        // that could deliver a timer tick, so the difference comes from the switch to spinning.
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
