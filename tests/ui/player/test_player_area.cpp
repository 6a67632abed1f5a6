// The player area: pages and the active bar, its two signals, the footer link, the plus button,
// and player full screen (overlay bar, idle hiding with the cursor, activity, volume keys).

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "ui/player/audio_view.h"
#include "ui/player/control_bar.h"
#include "ui/player/link_label.h"
#include "ui/player/open_placeholder.h"
#include "ui/player/player_area.h"
#include "ui/player/player_math.h"
#include "ui/player/video_view.h"
#include "ui/player/volume_popup.h"
#include "ui/widgets.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWindow>
#include <QtTest>

using namespace qorvel;

namespace {

// Stands in for the web browser: records the addresses handed to QDesktopServices::openUrl.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in arrival order, so a test can check both how often an address was opened and which
    // one it was.
    QList<QUrl> opened;
public slots:
    // Has to stay a slot taking a QUrl: setUrlHandler is given the name "open" as a string, and Qt
    // looks it up through the meta-object at run time.
    void open(const QUrl& url) { opened << url; }
};

// Builds an entry whose path is a placeholder. Tests that need playback hand a real clip to
// engine() themselves, so is_video decides which page suits the entry and not what is heard.
MediaEntry entry(bool is_video, std::optional<QString> subtitle = {}) {
    MediaEntry e;
    e.path = QStringLiteral("/media/x");
    e.name = QStringLiteral("Item");
    e.is_video = is_video;
    e.subtitle_path = std::move(subtitle);
    return e;
}

// Both cursors are checked because a child widget with a cursor of its own overrides its parent's:
// blanking the area alone would leave a pointer over the picture.
bool cursor_blank(const PlayerArea& area) {
    return area.cursor().shape() == Qt::BlankCursor &&
           area.video_view->video->cursor().shape() == Qt::BlankCursor;
}

} // namespace

// Drives real PlayerArea windows and checks what they do to their bars, popups, cursor and
// signals. Each test builds its own area on the stack, while engine() is shared by all of them, so
// playback and volume are reset between tests. Tests that depend on window geometry or popups show
// the area and wait for exposure first. Results that arrive through the event loop, such as
// slides, polls and popups, are awaited with QTRY macros, and fixed waits check that something
// stays as it is.
class PlayerAreaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(global_qss()); }
    // Runs after each test function, also after one that failed half way. The engine outlives the
    // areas, so a clip still playing or a volume left at 60 would otherwise carry over into the
    // next test.
    void cleanup() {
        engine().stop();
        engine().set_volume(100);
    }

    void pages_and_active_bar() {
        PlayerArea area;
        QCOMPARE(area.objectName(), QStringLiteral("playerArea"));
        QCOMPARE(area.stack->currentIndex(), 0);
        // The hint page at index 0 counts the video bar as the active one, so callers get a usable
        // bar before anything is opened.
        QCOMPARE(area.active_bar(), area.video_view->bar);
        QVERIFY(!area._fullscreen);
        area.show_audio(entry(false));
        QCOMPARE(area.stack->currentIndex(), 2);
        QCOMPARE(area.active_bar(), area.audio_view->bar);
        // The area is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() asks whether the widget would appear if the given ancestor were shown.
        QVERIFY(area.audio_view->bar->btn_mode->isVisibleTo(&area));
        QVERIFY(!area.audio_view->bar->btn_full->isVisibleTo(area.audio_view));
        QCOMPARE(area.audio_view->title->text(), QStringLiteral("Item"));
        area.show_video(entry(true));
        QCOMPARE(area.stack->currentIndex(), 1);
        QCOMPARE(area.active_bar(), area.video_view->bar);
        QVERIFY(!area.video_view->bar->btn_mode->isVisibleTo(area.video_view));
        area.show_hint();
        QCOMPARE(area.stack->currentIndex(), 0);
        QCOMPARE(area.active_bar(), area.video_view->bar);
        QCOMPARE(area.copyright_bar->height(), R::px(26));
    }

    void signals_reach_the_main_window() {
        PlayerArea area;
        area.resize(800, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QSignalSpy open(&area, &PlayerArea::open_file_requested);
        QSignalSpy full(&area, &PlayerArea::fullscreen_clicked);
        QTest::mouseClick(area.placeholder->plus_btn, Qt::LeftButton);
        QCOMPARE(open.count(), 1);
        // A press released outside the button emits nothing.
        QTest::mousePress(area.placeholder->plus_btn, Qt::LeftButton);
        // The position is local to the button, so (-20, -20) lies above and to the left of it.
        QTest::mouseRelease(area.placeholder->plus_btn, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(open.count(), 1);
        area.show_video(entry(true));
        // The click lands on the video page's bar but the spy listens to the area, so this checks
        // that the area passes the request on.
        area.video_view->bar->btn_full->click();
        QCOMPARE(full.count(), 1);
    }

    void plus_button_looks() {
        PlusButton button(R::px(72));
        // The literal sizes in this test expect R::px to leave 72 and 1 unchanged; under any other
        // scale these numbers would not match.
        QCOMPARE(button.size(), QSize(72, 72));
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
        QCOMPARE(button.toolTip(), QStringLiteral("打开文件"));
        const PlusGeometry g = plus_geometry(button.rect(), R::px(1));
        // The circle is inset by 1 px on each side of the 72 px button: 72 - 2 = 70.
        QCOMPARE(g.circle, QRectF(1, 1, 70, 70));
        // A QRect 72 px wide from 0 has its right edge at 71, and the integer centre of 0 and 71
        // is 35, not 36.
        QCOMPARE(g.centre, QPoint(35, 35));
        // 17.28 is 0.24 of the 72 px side. It is compared with a tolerance because the product is
        // a floating-point value.
        QVERIFY(qAbs(g.arm - 17.28) < 1e-9);
        QCOMPARE(button.outline_pen().width(), 2);
        QCOMPARE(button.outline_pen().style(), Qt::CustomDashLine);
        // Qt measures dashes in pen widths, so with a 2 px pen this is 12 px drawn and 8 px left
        // open.
        QCOMPARE(button.outline_pen().dashPattern(), (QList<qreal>{6, 4}));
        QCOMPARE(button.fill_color().alpha(), 24);
        // The event is sent straight to the button, so the result depends neither on the real
        // pointer nor on the button being shown.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.hovered());
        QCOMPARE(button.outline_pen().style(), Qt::SolidLine);
        QCOMPARE(button.fill_color().alpha(), 60);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(button.outline_pen().style(), Qt::CustomDashLine);
    }

    void link_label_colours() {
        LinkLabel link(QStringLiteral("www.qorvel.example"),
                       QStringLiteral("http://www.qorvel.example"));
        QCOMPARE(link.styleSheet(),
                 QStringLiteral("color: #9aa7bd; font-size: %1px;").arg(R::fs(11)));
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&link, &enter);
        QCOMPARE(link.styleSheet(),
                 QStringLiteral("color: #00e5ff; font-size: %1px;").arg(R::fs(11)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&link, &leave);
        QVERIFY(link.styleSheet().startsWith(QStringLiteral("color: #9aa7bd;")));
        // A left click opens the address once, on the release; other buttons open nothing.
        UrlCatcher catcher;
        // Must come before the first click: from here on http addresses go to the catcher, and
        // without it the test would start the desktop's browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QTest::mousePress(&link, Qt::LeftButton);
        QVERIFY(catcher.opened.isEmpty());
        QTest::mouseRelease(&link, Qt::LeftButton);
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("http://www.qorvel.example"))}));
        QTest::mouseClick(&link, Qt::RightButton);
        QTest::mouseClick(&link, Qt::MiddleButton);
        QCOMPARE(catcher.opened.size(), 1);
        // Unregistered while the catcher still exists, as it is a local of this function, and so
        // that http goes back to the desktop for later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

        PlayerArea area;
        QCOMPARE(area.copyright_link->url(), QStringLiteral("http://www.qorvel.example"));
        QCOMPARE(area.copyright_link->text(), QStringLiteral("www.qorvel.example"));
        QVERIFY(area.copyright_lbl->text().endsWith(QStringLiteral("   ")));
    }

    void overlay_bar_on_and_off() {
        PlayerArea area;
        area.setGeometry(0, 0, 800, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.show_video(entry(true));
        VideoView* view = area.video_view;
        ControlBar* bar = view->bar;
        // bar_done reports the end of a slide, with true for a bar that came in and false for one
        // that went out.
        QSignalSpy done(view, &VideoView::bar_done);

        view->set_bar_overlay(false); // the current mode: nothing happens
        QCOMPARE(bar->parentWidget(), view);
        QVERIFY(bar->isVisible());

        view->set_bar_overlay(true);
        // In overlay mode the bar is a window of its own, still owned by the area, and starts out
        // parked just below the area's lower edge.
        QVERIFY(bar->isWindow());
        QCOMPARE(bar->parentWidget(), &area);
        QVERIFY(bar->windowFlags() & Qt::Tool);
        QVERIFY(bar->windowFlags() & Qt::FramelessWindowHint);
        // While it is out, the bar lets the mouse through, so it cannot take clicks meant for
        // whatever lies below.
        QVERIFY(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Keeps the bar from taking the focus off the area when it appears.
        QVERIFY(bar->testAttribute(Qt::WA_ShowWithoutActivating));
        const int h = bar->sizeHint().height();
        const QRect g = area.geometry(); // the window's client area on the screen
        // QRect::bottom() is the last row inside, so bottom() + 1 is the first row below. For a
        // window at y = 0 and 600 px high that is 599 and 600.
        QCOMPARE(bar->geometry(), QRect(g.x(), g.bottom() + 1, g.width(), h));
        QVERIFY(!view->bar_shown());
        QCOMPARE(view->layout()->contentsMargins().bottom(), 0);

        view->slide_bar(true);
        QVERIFY(view->bar_animating());
        // The bar accepts the mouse from the start of the slide in, not only once it has arrived.
        QVERIFY(!bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        // Fully in, the bar's last row is the area's last row: its top is h rows above the parked
        // position.
        QCOMPARE(bar->geometry(), QRect(g.x(), g.bottom() + 1 - h, g.width(), h));

        view->slide_bar(false);
        // The reverse holds on the way out: clicks pass through as soon as the slide begins.
        QVERIFY(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->pos(), QPoint(g.x(), g.bottom() + 1));

        // Leaving during a slide stops it without bar_done and docks the bar visibly.
        view->slide_bar(true);
        QVERIFY(view->bar_animating());
        view->set_bar_overlay(false);
        QVERIFY(!view->bar_animating());
        // A stopped slide that still sent its signal would do so during this wait, and the count
        // below would rise to 3.
        QTest::qWait(400);
        QCOMPARE(done.count(), 2);
        QVERIFY(!bar->isWindow());
        QCOMPARE(bar->parentWidget(), view);
        QVERIFY(bar->isVisible());
        QVERIFY(!bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(view->layout()->contentsMargins().bottom(), R::px(8));
        // The bar has to return to its old place as second item of the vertical layout, not just
        // anywhere in it.
        QCOMPARE(static_cast<QVBoxLayout*>(view->layout())->indexOf(bar), 1);
    }

    void idle_hiding_and_activity() {
        // The clip must keep playing through all the waits below, because a paused player keeps
        // the bar. Sound alone is enough: entry(true) brings up the video page whatever the file
        // holds.
        const QString clip = test::fixture_sine_wav(440, 0.1, 48000, 2, 60);
        QVERIFY(!clip.isEmpty());
        PlayerArea area;
        area.setGeometry(0, 0, 800, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        engine().set_volume(60);
        engine().open_url(QUrl::fromLocalFile(clip));
        area.show_video(entry(true));
        QTRY_VERIFY_WITH_TIMEOUT(engine().player()->playbackState() == QMediaPlayer::PlayingState,
                                 15000);
        VideoView* view = area.video_view;
        QSignalSpy done(view, &VideoView::bar_done);
        const QPoint picture(400, 200);
        // QCursor::setPos takes screen coordinates. The area is placed at the screen's origin, so
        // (400, 200) is also a point in its picture, well above the bar.
        QCursor::setPos(picture);

        area.set_fullscreen(true);
        QVERIFY(area._fullscreen);
        QVERIFY(area.idle_timer()->isActive());
        QCOMPARE(area.idle_timer()->interval(), 60);
        // Entering full screen slides the bar in, which gives the first bar_done; the later counts
        // build on it.
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(area.bar_visible());

        // Resting over the shown bar keeps it.
        const QRect bar_rect = area._controls_rect();
        // The rectangle is in screen coordinates, which is why it is compared with geometry() and
        // can be given to QCursor::setPos.
        QCOMPARE(bar_rect.bottom(), area.geometry().bottom());
        QCOMPARE(bar_rect.width(), area.width());
        QCursor::setPos(QPoint(bar_rect.x() + 300, bar_rect.center().y()));
        // Longer than the 3 s idle limit with 600 ms to spare, so a bar that ignored the resting
        // pointer would be gone by now. The same wait serves the cases below.
        QTest::qWait(3600);
        QVERIFY(area.bar_visible());
        QVERIFY(view->bar_shown());

        // Resting over the picture: hidden after 3 s, then the cursor goes blank.
        QCursor::setPos(picture);
        QElapsedTimer idle;
        idle.start();
        QTRY_VERIFY_WITH_TIMEOUT(!area.bar_visible(), 10000);
        // The bound sits 100 ms under the 3 s limit to leave room for timer inaccuracy, yet still
        // catches a bar that hides early.
        QVERIFY(idle.elapsed() >= 2900);
        // The second bar_done marks the end of the slide out. The cursor is checked after it
        // because it goes blank last.
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(done.last().at(0).toBool(), false);
        QVERIFY(cursor_blank(area));
        QVERIFY(area.cursor_hidden());

        // Jitter of 2 px is no movement; 2 right and 1 down is.
        QCursor::setPos(picture + QPoint(2, 0));
        // Spans about five polls of 60 ms, enough for a wrongly counted movement to bring the bar
        // back.
        QTest::qWait(300);
        QVERIFY(!area.bar_visible());
        // From the last spot this is 2 + 1 = 3 px, and from the first 4 + 1 = 5 px: over the 2 px
        // of jitter whichever one the area compares with.
        QCursor::setPos(picture + QPoint(4, 1));
        QTRY_VERIFY(area.bar_visible());
        QVERIFY(!cursor_blank(area));
        QTRY_COMPARE(done.count(), 3);

        // A held mouse button keeps the bar, however long.
        QTest::mousePress(area.windowHandle(), Qt::LeftButton, {}, picture + QPoint(4, 1));
        QTest::qWait(3600);
        QVERIFY(area.bar_visible());
        QTest::mouseRelease(area.windowHandle(), Qt::LeftButton, {}, picture + QPoint(4, 1));
        // Releasing the button lets the idle time run out again, so the bar goes without any
        // further movement.
        QTRY_VERIFY_WITH_TIMEOUT(!area.bar_visible(), 10000);

        // An open menu brings it back and keeps it.
        QMenu menu;
        menu.addAction(QStringLiteral("x"));
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        menu.popup(QPoint(100, 100));
        QTRY_VERIFY(area.bar_visible());
        QTest::qWait(3600);
        QVERIFY(area.bar_visible());
        menu.close();

        // Paused: shown and kept.
        QTRY_VERIFY_WITH_TIMEOUT(!area.bar_visible(), 10000);
        engine().player()->pause();
        // The pointer has not moved here: pausing alone brings the bar back.
        QTRY_VERIFY(area.bar_visible());
        QTest::qWait(3600);
        QVERIFY(area.bar_visible());
        QVERIFY(!cursor_blank(area));

        // A volume key while the bar is out restarts the idle time, slides the bar in and shows
        // the popup once the slide is done.
        engine().player()->play();
        QTRY_VERIFY_WITH_TIMEOUT(!area.bar_visible(), 10000);
        QTRY_VERIFY(cursor_blank(area));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        // Taken right before the nudge, so a later value can only mean that the idle time was
        // restarted.
        const double since = area.idle_since();
        const int volume = volume_percent(engine().volume());
        area.nudge_volume(-5);
        QCOMPARE(volume_percent(engine().volume()), volume - 5);
        QVERIFY(area.idle_since() > since);
        QVERIFY(!cursor_blank(area));
        // Checked without returning to the event loop, so the slide must have begun inside
        // nudge_volume itself.
        QVERIFY(view->bar_animating());
        QElapsedTimer hint;
        hint.start();
        QTRY_VERIFY(view->bar->volume_popup()->isVisible());
        // A popup shown at once, before the slide is over, would fail this lower bound.
        QVERIFY(hint.elapsed() >= 250);

        // Leaving full screen docks the bar, restores the cursor and stops the poll.
        QTRY_VERIFY_WITH_TIMEOUT(!area.bar_visible(), 10000);
        QTRY_VERIFY(cursor_blank(area));
        // The bar is out and at rest here, so a higher count later could only come from leaving
        // full screen, which must not report a slide.
        const int before = done.count();
        area.set_fullscreen(false);
        QVERIFY(!area._fullscreen);
        QVERIFY(!area.idle_timer()->isActive());
        QVERIFY(!cursor_blank(area));
        QVERIFY(area.bar_visible());
        QVERIFY(!view->bar->isWindow());
        QVERIFY(view->bar->isVisible());
        QTest::qWait(400);
        QCOMPARE(done.count(), before);
        QVERIFY(!view->bar->volume_popup()->isVisible()); // dismissed on the way back
    }

    void nudge_volume_outside_full_screen() {
        // Set before the area is built. 98 + 5 would be 103, so the nudge below also checks the
        // upper limit.
        engine().set_volume(98);
        PlayerArea area;
        area.setGeometry(0, 0, 800, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        area.show_video(entry(true));
        const double since = area.idle_since();
        area.nudge_volume(+5);
        QCOMPARE(volume_percent(engine().volume()), 100);
        // Outside full screen nothing is hidden, so the idle time stays untouched.
        QCOMPARE(area.idle_since(), since);
        QVERIFY(!area.active_bar()->volume_popup()->isVisible()); // never inside the call
        QTRY_VERIFY(area.active_bar()->volume_popup()->isVisible());
        area.active_bar()->dismiss_volume_popup();

        // The audio page's bar is the active one there; a hidden bar shows no popup.
        area.show_audio(entry(false));
        area.nudge_volume(-5);
        QCOMPARE(volume_percent(engine().volume()), 95);
        // 100 - 5 = 95, and the active bar's button must already show the matching glyph when the
        // call returns.
        QCOMPARE(area.audio_view->bar->btn_vol->text(), QStringLiteral("🔊"));
        QTRY_VERIFY(area.audio_view->bar->volume_popup()->isVisible());
        area.audio_view->bar->dismiss_volume_popup();
        area.show_video(entry(true));
        // A step of 0 leaves the volume alone but still asks for the popup. This bar's page is not
        // showing, so nothing may appear.
        area.audio_view->bar->nudge_volume(0);
        area.nudge_volume(0);
        // The popup comes through the event loop and not inside the call, so its absence proves
        // something only after a wait.
        QTest::qWait(200);
        QVERIFY(!area.audio_view->bar->volume_popup()->isVisible());
    }

    // The popup is a window of its own. A window manager puts a full-screen window above every
    // other, those that stay on top included, but keeps a window above the one it is transient
    // for: the popup is transient for the window its bar sits in, in and out of full screen.
    void volume_popup_stays_with_the_bar_window() {
        PlayerArea area;
        area.setGeometry(0, 0, 800, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        area.show_video(entry(true));
        ControlBar* bar = area.video_view->bar;
        // Fetched once and used in both modes, so the bar has to keep the same popup object while
        // it turns into a window and back.
        const VolumePopup* popup = bar->volume_popup();

        area.set_fullscreen(true);
        QVERIFY(bar->isWindow());
        area.nudge_volume(-5);
        QTRY_VERIFY(popup->isVisible());
        // In full screen the chain runs from the popup to the bar and from the bar to the area,
        // which stacks each above the next.
        QCOMPARE(popup->windowHandle()->transientParent(), bar->windowHandle());
        QCOMPARE(bar->windowHandle()->transientParent(), area.windowHandle());
        // Closed before the mode changes, so that the next wait for visibility sees a fresh
        // showing and not this one.
        bar->dismiss_volume_popup();

        area.set_fullscreen(false);
        QVERIFY(!bar->isWindow());
        area.nudge_volume(+5);
        QTRY_VERIFY(popup->isVisible());
        // The docked bar is no longer a window, so the popup must now hang on the area's window
        // directly. One still tied to the bar's former window would fail here.
        QCOMPARE(popup->windowHandle()->transientParent(), area.windowHandle());
        bar->dismiss_volume_popup();
    }
};

// Creates a full QApplication, which widgets need. The .moc include below is required because
// Q_OBJECT classes are defined in this .cpp.
QTEST_MAIN(PlayerAreaTest)
#include "test_player_area.moc"
