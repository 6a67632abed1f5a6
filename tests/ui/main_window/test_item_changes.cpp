// Two hundred changes of item in a row through the real main window on the real back end, in four
// rounds of fifty: short videos and songs that end and hand over by themselves, alternating with
// changes asked for by the "next" road while an item plays. Every item after a change must play;
// none may stay stuck.

#include "core/playback/player_engine.h"
#include "core/playback/spectrum_feed.h"
#include "support/media_fixtures.h"
#include "support/pulse_daemon.h"
#include "ui/main_window/main_window.h"
#include "ui/player/control_bar.h"
#include "ui/player/loop_modes.h"
#include "ui/player/player_area.h"
#include "ui/player/video_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qorvel;

namespace {

constexpr int ROUNDS = 4;
constexpr int CHANGES_PER_ROUND = 50;
// An item that has not started playing this long after its change is stuck.
constexpr int STUCK_MS = 15000;

MediaEntry entry_of(const QString& path, bool video) {
    return MediaEntry{.path = path, .name = QFileInfo(path).fileName(), .is_video = video};
}

bool plays(const QString& path) {
    return engine().source().toLocalFile() == path && engine().playing() &&
           engine().position() > 100;
}

} // namespace

class TestItemChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void changes_none_stuck_data();
    void changes_none_stuck();

private:
    test::PulseDaemon _pulse;
    QTemporaryDir _dir;
    QList<MediaEntry> _list;
    std::unique_ptr<MainWindow> _win;
    QStringList _warnings;
    int _index = 0; // the row playing
    int _changes = 0;
};

void TestItemChanges::initTestCase() {
    QVERIFY(_pulse.start());
    qputenv("PULSE_SERVER", _pulse.server().toUtf8());
    QVERIFY(_dir.isValid());
    const QString clip =
        test::ffmpeg_fixture(QStringLiteral("ic_clip06.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.6",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=0.6", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString song = test::ffmpeg_fixture(
        QStringLiteral("ic_song06.mp3"), {"-f", "lavfi", "-i", "sine=frequency=660:duration=0.6"});
    const QString flac = test::ffmpeg_fixture(
        QStringLiteral("ic_song06.flac"), {"-f", "lavfi", "-i", "sine=frequency=550:duration=0.6"});
    QVERIFY(!clip.isEmpty() && !song.isEmpty() && !flac.isEmpty());
    // Files of their own names, so that the playlist tells its rows apart.
    const auto copy = [this](const QString& from, const QString& name, bool video) {
        const QString to = _dir.filePath(name);
        QFile::copy(from, to);
        return entry_of(to, video);
    };
    _list = {copy(clip, "v1.mp4", true),   copy(song, "a1.mp3", false), copy(clip, "v2.mp4", true),
             copy(flac, "a2.flac", false), copy(song, "a3.mp3", false), copy(clip, "v3.mp4", true),
             copy(clip, "v4.mp4", true)};

    spectrum_feed().activate(true); // the LED meter records the monitor, as in the player
    _win = std::make_unique<MainWindow>();
    _win->warn = [this](const QString& title, const QString& text) {
        _warnings << title + u'|' + text;
    };
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    _win->playlist->set_entries(_list);
    _win->player_area->video_view->bar->set_loop_mode(LOOP_LIST);
    _win->_on_loop_changed(LOOP_LIST);
    _win->play_entry(_list.front());
    QTRY_VERIFY_WITH_TIMEOUT(plays(_list.front().path), STUCK_MS);
}

void TestItemChanges::cleanupTestCase() {
    if (_win)
        _win->close();
    _win.reset();
    engine().stop();
    spectrum_feed().activate(false);
}

void TestItemChanges::changes_none_stuck_data() {
    QTest::addColumn<int>("round");
    for (int round = 1; round <= ROUNDS; ++round)
        QTest::addRow("round %d", round) << round;
}

void TestItemChanges::changes_none_stuck() {
    QVERIFY(_win);
    for (int i = 0; i < CHANGES_PER_ROUND; ++i) {
        ++_changes;
        // Every other change is asked for while the item plays; the others come from its end.
        if (_changes % 2 == 0)
            _win->play_next();
        _index = (_index + 1) % int(_list.size());
        const QString& path = _list.at(_index).path;
        QTRY_VERIFY2_WITH_TIMEOUT(
            plays(path),
            qPrintable(QStringLiteral("change %1: %2 does not play (now %3, state %4, "
                                      "position %5)")
                           .arg(_changes)
                           .arg(QFileInfo(path).fileName(), engine().source().fileName())
                           .arg(int(engine().player()->playbackState()))
                           .arg(engine().position())),
            STUCK_MS);
    }
    QVERIFY2(_warnings.isEmpty(), qPrintable(_warnings.join(u'\n')));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestItemChanges test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_item_changes.moc"
