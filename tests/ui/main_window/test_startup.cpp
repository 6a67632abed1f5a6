// What a start-up brings up: the main window is the first and only window shown (no part of it
// flashes as a window of its own while it is built); it is painted before the media back end and
// the video widget exist; both come up right after the first paint, with the volume chosen before,
// and the first video's picture goes to the video page's widget.

#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "ui/main_window/main_window.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QtTest>

using namespace qorvel;

namespace {

constexpr int PLAY_TIMEOUT_MS = 30000; // generous: sanitizers and a loaded machine

// Records every widget shown while it is a window of its own (the window system maps it), as
// "class name#object name WxH".
class WindowShowRecorder : public QObject {
public:
    using QObject::QObject;
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                shown << QStringLiteral("%1#%2 %3x%4")
                             .arg(QString::fromLatin1(widget->metaObject()->className()),
                                  widget->objectName())
                             .arg(widget->width())
                             .arg(widget->height());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void back_end_comes_up_after_the_first_paint();
    // Last: its window's first paint brings the media back end up.
    void only_the_main_window_shows();

private:
    QTemporaryDir _runtime;
};

void TestStartup::initTestCase() {
    // Playing writes the diagnostic log into the runtime folder; other tests running at the same
    // time count that log's lines, so this test keeps its own.
    QVERIFY(_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
}

void TestStartup::only_the_main_window_shows() {
    // Building the window shows no window; its own show is the first and only one until it is
    // painted.
    WindowShowRecorder recorder;
    qApp->installEventFilter(&recorder);
    MainWindow window;
    QVERIFY2(recorder.shown.isEmpty(), qPrintable(recorder.shown.join(u", ")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qApp->removeEventFilter(&recorder);
    QVERIFY2(recorder.shown.size() == 1 && recorder.shown[0].startsWith(u"qorvel::MainWindow#"),
             qPrintable(recorder.shown.join(u", ")));
}

void TestStartup::back_end_comes_up_after_the_first_paint() {
    const QString clip = test::fixture_h264_aac_mp4();
    QVERIFY(!clip.isEmpty());

    MainWindow window;
    window.warn = [](const QString& title, const QString& text) {
        QFAIL(qPrintable(title + QStringLiteral(": ") + text));
    };
    // Neither the media back end nor the video widget is made before the window is painted.
    VideoView* page = window.player_area->video_view;
    QVERIFY(!engine().has_backend());
    QCOMPARE(page->video, nullptr);
    // A volume chosen while nothing plays is kept for the output made later.
    page->bar->nudge_volume(-30);
    QVERIFY(!engine().has_backend());
    // A video handed over before the first paint shows its page and waits for it.
    const MediaEntry early{.path = clip, .name = QFileInfo(clip).fileName(), .is_video = true};
    window.play_entry(early);
    QCOMPARE(window.player_area->stack->currentWidget(), page);
    QVERIFY(!engine().has_backend());
    QCOMPARE(page->video, nullptr);

    // Once painted, the back end comes up with the video widget as its output, and the video
    // handed over plays.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(engine().has_backend() && page->video);
    QCOMPARE(engine().player()->videoOutput(), page->video);
    QTRY_VERIFY_WITH_TIMEOUT(engine().source().toLocalFile() == clip && engine().position() > 500,
                             PLAY_TIMEOUT_MS);

    window.play_entry(
        MediaEntry{.path = clip, .name = QFileInfo(clip).fileName(), .is_video = true});
    QVERIFY(engine().has_backend());
    QVERIFY(page->video);
    QCOMPARE(page->video->parentWidget()->objectName(), QStringLiteral("videoHost"));
    QCOMPARE(engine().player()->videoOutput(), page->video);
    QCOMPARE(engine().frame_sink(), page->video->videoSink());
    QVERIFY2(qAbs(engine().player()->audioOutput()->volume() - 0.7f) < 1e-4f,
             qPrintable(QString::number(engine().player()->audioOutput()->volume())));
    QTRY_VERIFY_WITH_TIMEOUT(engine().position() > 500, PLAY_TIMEOUT_MS);
    QVERIFY(page->video->isVisible());
    QVERIFY(page->video->width() > 0 && page->video->height() > 0);

    // Later entries reuse the same widget.
    QVideoWidget* first = page->video;
    window.play_entry(
        MediaEntry{.path = clip, .name = QFileInfo(clip).fileName(), .is_video = true});
    QCOMPARE(page->video, first);
    engine().stop();
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
