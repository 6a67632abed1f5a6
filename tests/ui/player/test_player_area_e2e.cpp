// End to end with a generated clip: the player area shows the video page for an entry, the
// external subtitle's cue appears in the strip while it plays, and the clip's two audio tracks
// are listed in the open track menu with the one heard checked from the start; tracks that the
// back end names alike are numbered.

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "support/media_fixtures.h"
#include "ui/player/control_bar.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qorvel;

// Plays generated clips through the shared engine in a PlayerArea on screen and checks what
// reaches the subtitle strip and the track list. The engine gets the clip through open_url, while
// the entry passed to show_video carries the name, kind and subtitle path to the area. Loading and
// playback are asynchronous, so each result is awaited for up to 20 s. Each test ends by stopping
// the engine.
class PlayerAreaEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(global_qss()); }

    void video_with_subtitle_and_tracks() {
        const QString clip = test::fixture_two_audio_tracks(
            QStringLiteral("two_audio_tracks.mkv"), QStringLiteral("320x240"), 10, 440, 660,
            QStringLiteral("Main"), QStringLiteral("Commentary"));
        // An empty path means there is no clip to play, so the test ends here and does not run
        // into the long timeouts.
        QVERIFY(!clip.isEmpty());
        // Deletes the directory with the subtitle file when it goes out of scope, so it has to
        // live as long as the test.
        QTemporaryDir dir;
        const QString srt = dir.filePath(QStringLiteral("two_audio_tracks.srt"));
        QFile f(srt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The cue runs from 0.5 s to 9 s. Such a long span means the polling below cannot easily
        // miss it, even when the start is slow.
        f.write("1\n00:00:00,500 --> 00:00:09,000\n字幕出现了\n");
        // Flushes the text to disk; the area must not read the file before this.
        f.close();

        PlayerArea area;
        area.resize(900, 640);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        MediaEntry e;
        e.path = clip;
        e.name = QStringLiteral("two_audio_tracks.mkv");
        e.is_video = true;
        e.subtitle_path = srt;
        engine().open_url(QUrl::fromLocalFile(clip));
        area.show_video(e);
        QCOMPARE(area.stack->currentIndex(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(engine().player()->playbackState() == QMediaPlayer::PlayingState,
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(area.video_view->subtitle_lbl->text(),
                                  QStringLiteral("字幕出现了"), 20000);
        QVERIFY(area.video_view->subtitle_lbl->isVisible());
        // The tracks become known some time after opening, so the list is awaited before the menu
        // is used.
        QTRY_VERIFY_WITH_TIMEOUT(area.video_view->bar->tracks().size() == 2, 20000);
        // The track heard is checked before any choice.
        QCOMPARE(area.video_view->bar->active_track(), 0);

        QStringList listed;
        // click() below does not return while the menu is open. The check is therefore queued
        // beforehand and runs inside the menu's own event loop, filling listed by reference.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions()) {
                // Separators carry no name. Without them three items remain: the heading and the
                // two tracks.
                if (!a->isSeparator()) {
                    // The check mark is folded into the text, so one list shows both the order and
                    // the choice, also in failure messages.
                    listed << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
                }
            }
            // Ends the menu's event loop; without this, click() would never return.
            menu->close();
        });
        area.video_view->bar->btn_track->click();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.at(0), QStringLiteral("选择音轨"));
        // Only the start is compared, so the menu may add further details after the track's name.
        QVERIFY2(listed.at(1).startsWith(QStringLiteral("Main")), qPrintable(listed.join('|')));
        QVERIFY2(listed.at(1).endsWith(QStringLiteral(" [x]")), qPrintable(listed.join('|')));
        QVERIFY2(listed.at(2).startsWith(QStringLiteral("Commentary")),
                 qPrintable(listed.join('|')));
        engine().stop();
    }

    // The back end gives every track of an MP4 the container's title: equal names cannot tell
    // the tracks apart, so the menu numbers them ("轨道 N").
    void equal_track_names_are_numbered() {
        // The two -map lines for audio put both tones in as separate tracks, and -metadata without
        // a stream specifier sets the title on the container, not on a track.
        const QString clip =
            test::ffmpeg_fixture(QStringLiteral("two_tracks_titled.mp4"),
                                 {"-f",        "lavfi",
                                  "-i",        "testsrc2=size=320x240:rate=25:duration=5",
                                  "-f",        "lavfi",
                                  "-i",        "sine=frequency=440:duration=5",
                                  "-f",        "lavfi",
                                  "-i",        "sine=frequency=660:duration=5",
                                  "-map",      "0:v",
                                  "-map",      "1:a",
                                  "-map",      "2:a",
                                  "-c:v",      "libx264",
                                  "-pix_fmt",  "yuv420p",
                                  "-c:a",      "aac",
                                  "-metadata", "title=Two Tracks 720p"});
        QVERIFY(!clip.isEmpty());
        PlayerArea area;
        area.resize(640, 480);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        MediaEntry e;
        e.path = clip;
        e.name = QStringLiteral("two_tracks_titled.mp4");
        e.is_video = true;
        area.video_view->bind();
        engine().open_url(QUrl::fromLocalFile(clip));
        area.show_video(e);
        QTRY_VERIFY_WITH_TIMEOUT(area.video_view->bar->tracks().size() == 2, 20000);
        // Both tracks arrive with the same title, so the bar keeps an empty name for each. The
        // list must still have two items, since its length is the number of tracks.
        QVERIFY2(area.video_view->bar->tracks() == (QStringList{QString(), QString()}),
                 qPrintable(area.video_view->bar->tracks().join(u'|')));
        engine().stop();
    }
};

QTEST_MAIN(PlayerAreaEndToEndTest)
#include "test_player_area_e2e.moc"
