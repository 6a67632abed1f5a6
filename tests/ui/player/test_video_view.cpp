// The video page: subtitle cues from the engine position, errors in the strip, the strip's
// width, the track names and the audio-track and subtitle menus read while they are open.

#include "core/app/theme.h"
#include "core/media_entry.h"
#include "core/playback/player_engine.h"
#include "core/playback/subtitle_loader.h"
#include "core/sources/local_folders.h"
#include "platform/file_names.h"
#include "support/byte_names.h"
#include "support/markup_probe.h"
#include "support/media_fixtures.h"
#include "support/no_load_document.h"
#include "ui/player/control_bar.h"
#include "ui/player/video_view.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMediaMetaData>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <unistd.h>

using namespace qorvel;

using test::NoLoadDocument;

namespace {

// Drives the video page and the control bar as real widgets and checks what a user would see.
// Subtitle tests write a file, hand it to the view and poll the strip, because cues arrive through
// a loader and appear on a clock tick; errors are injected by emitting the shared engine's signal.
// Menu tests click a button and read the popup from inside its own event loop, then compare the
// entries as one line of text. Since the engine is shared by the tests, it is stopped after each
// one.
struct MenuEntry {
    QString text;
    bool enabled;
    bool checkable;
    bool checked;
    bool separator;
};

// Clicks `button`, reads the menu that opens, then triggers the entry `pick` (or closes the menu
// when `pick` is empty). Returns the entries read.
QList<MenuEntry> read_menu(QPushButton* button, const QString& pick = {}) {
    QList<MenuEntry> entries;
    QPointer<QMenu> seen;
    // Queued before the click because the click does not return until the menu has closed; the
    // timer fires inside the menu's event loop. The captures by reference stay valid for the same
    // reason.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        seen = menu;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            entries.append(
                {a->text(), a->isEnabled(), a->isCheckable(), a->isChecked(), a->isSeparator()});
            // The check for an empty pick keeps an entry without text, such as a separator, from
            // matching by accident.
            if (!pick.isEmpty() && a->text() == pick) {
                chosen = a;
            }
        }
        if (chosen) {
            // The entries were all copied before this, so they show the state from before the
            // choice. Triggering an action from code does not close the popup, hence the separate
            // close, which lets the click return.
            chosen->trigger();
        }
        menu->close();
    });
    button->click();
    // Each menu is destroyed once it has run.
    if (!seen.isNull()) {
        // The QPointer turns null when the menu is deleted. If it has not, the list is emptied so
        // that the caller's comparison fails as well.
        qWarning("menu still alive after exec returned");
        entries.clear();
    }
    return entries;
}

// Joins the entries with "|", writes a separator as "---" and marks disabled entries with [off]
// and checked ones with [x], so a whole menu compares as one string.
QString texts(const QList<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& e : entries) {
        out << (e.separator ? QStringLiteral("---")
                            : e.text + (e.enabled ? "" : " [off]") + (e.checked ? " [x]" : ""));
    }
    return out.join(QLatin1Char('|'));
}

QString write_srt(const QTemporaryDir& dir, const QByteArray& body) {
    // Numbers the files so that several can live in one test's directory without overwriting each
    // other.
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("cues%1.srt").arg(++serial));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        // An empty path reports the failure. The view takes such a path as no subtitles, so a test
        // waiting for a cue then times out.
        return {};
    }
    f.write(body);
    // The file object is destroyed on return, which flushes and closes it, so the caller can load
    // the path at once.
    return path;
}

// What the strip shows: its text as written when plain; when rich, the text Qt's reader makes of
// it, with the bold runs in brackets.
QString shown(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText)
        return label->text();
    NoLoadDocument doc;
    doc.setHtml(label->text());
    QString out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QString text = f.text();
            // Qt stores a <br> as a line separator inside the block, while blocks themselves are
            // joined by a newline above; both read as the same line break here.
            text.replace(QChar::LineSeparator, u'\n');
            out += f.charFormat().fontWeight() >= QFont::Bold ? u'[' + text + u']' : text;
        }
    }
    // A request for a picture or other resource replaces the whole result, so every comparison
    // also proves that the markup asks for none.
    return doc.asked == 0 ? out : QStringLiteral("(asked for a resource)");
}

} // namespace

class VideoViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(global_qss()); }
    // Runs after each test function and each data row. Playback left running would move the
    // position away from 0, which the tests without media rely on.
    void cleanup() { engine().stop(); }

    void cues_errors_and_clock() {
        // Without media the engine's position is 0: the cue covering 0 shows, deterministically.
        QTemporaryDir dir;
        const QString srt = write_srt(dir, "1\n00:00:00,000 --> 00:00:01,000\nfirst <b>cue</b>\n");
        VideoView view;
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.subtitle_lbl->isVisible());
        view.load_subtitle(srt);
        QVERIFY(!view.subtitle_lbl->isVisible()); // the first tick shows it
        QTRY_VERIFY(view.subtitle_lbl->isVisible());
        QCOMPARE(shown(view.subtitle_lbl), QStringLiteral("first [cue]")); // the bold kept
        QCOMPARE(view.subtitle_lbl->textFormat(), Qt::RichText);
        QCOMPARE(view.subtitle_lbl->width(), view.subtitle_lbl->parentWidget()->width());
        QCOMPARE(view.subtitle_lbl->x(), 0);

        // An error shows at once, as plain text, and gives way to the cue at the next tick.
        emit engine().error_occurred(QStringLiteral("<i>broken</i> stream"));
        QCOMPARE(view.subtitle_lbl->text(), QStringLiteral("播放出错：<i>broken</i> stream"));
        QCOMPARE(view.subtitle_lbl->textFormat(), Qt::PlainText);
        QVERIFY(view.subtitle_lbl->isVisible());
        QTRY_COMPARE(shown(view.subtitle_lbl), QStringLiteral("first [cue]"));

        // A file whose only cue starts after 0: hidden at the next tick.
        const QString later = write_srt(dir, "1\n00:00:00,001 --> 00:00:01,000\nlater\n");
        view.load_subtitle(later);
        QTRY_VERIFY(!view.subtitle_lbl->isVisible());

        // No subtitles: clock stopped, strip hidden (also over an error), errors then stay.
        view.load_subtitle(srt);
        QTRY_VERIFY(view.subtitle_lbl->isVisible());
        emit engine().error_occurred(QStringLiteral("x"));
        view.load_subtitle(std::nullopt);
        QVERIFY(!view.subtitle_lbl->isVisible());
        emit engine().error_occurred(QStringLiteral("stays"));
        // Gives a clock that was still running time to tick and wipe the error; with no subtitles
        // loaded the message has to survive.
        QTest::qWait(300);
        QVERIFY(view.subtitle_lbl->isVisible());
        QCOMPARE(view.subtitle_lbl->text(), QStringLiteral("播放出错：stays"));
        // A path that is present but empty counts as no subtitles, just like nullopt.
        view.load_subtitle(QString());
        QVERIFY(!view.subtitle_lbl->isVisible());
        emit engine().error_occurred(QStringLiteral("y"));
        view.load_subtitle(dir.filePath(QStringLiteral("missing.srt")));
        // Checked without polling: the strip is already hidden when the call returns, before the
        // loader can report on the missing file.
        QVERIFY(!view.subtitle_lbl->isVisible());
    }

    void hostile_cues_show_as_text_data() {
        // %1 stands for a file of the test's own that the cue's markup names.
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("picture alone") << R"(<img src="%1">after)"
                                       << "after";
        QTest::newRow("picture as an address") << "<img src=file://%1>x"
                                               << "x";
        // The spaces on both sides of the dropped picture stay, which gives two in a row. Italic
        // text is not bracketed, because shown() marks bold runs alone.
        QTest::newRow("picture beside a style") << R"(<b>bold</b> <img src="%1"> <i>x</i>)"
                                                << "[bold]  x";
        QTest::newRow("picture in a link and a table")
            << R"(<a href="%1">link<img src="%1"></a><table><tr><td><b>c</b>)"
            << "link[c]";
        // Character references are decoded to text after the markup has been dealt with, so the
        // picture tag they spell is displayed and not acted on.
        QTest::newRow("picture in a reference") << R"(<b>b</b>&lt;img src=&quot;%1&quot;&gt;)"
                                                << R"([b]<img src="%1">)";
        QTest::newRow("picture in a reference of a plain cue")
            << R"(&lt;img src=&quot;%1&quot;&gt;)"
            << R"(<img src="%1">)";
        // The attributes make a tag of over 20000 characters. The picture behind it must still be
        // dropped, and the text between must survive.
        QTest::newRow("picture after a long attribute list")
            << "<font" + QStringLiteral(" x=1").repeated(5000) +
                   R"( color=red>r</font><img src="%1">)"
            << "r";
    }
    void hostile_cues_show_as_text() {
        // A cue whose markup names a file: the strip drops the markup, shows a reference to it as
        // text, and never opens the file, neither when the cue is set nor when the strip is laid
        // out and painted.
        QFETCH(QString, cue);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        test::OpenWatch picture(dir.filePath(QStringLiteral("cue-picture.png")));
        QVERIFY(picture.valid());
        const QString srt = write_srt(dir, "1\n00:00:00,000 --> 00:00:09,000\n" +
                                               cue.arg(picture.path()).toUtf8() + "\n");
        VideoView view;
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.load_subtitle(srt);
        QTRY_VERIFY(view.subtitle_lbl->isVisible());
        // Painting and measuring make the label lay out its document, the moment at which a
        // picture left in the markup would be fetched.
        view.repaint();
        (void)view.subtitle_lbl->sizeHint();
        QVERIFY(!picture.opened());
        const QStringList leaks = test::rich_markup_leaks();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
        // The path is filled in just for rows that show it, since arg() warns when the string has
        // no place marker.
        QCOMPARE(shown(view.subtitle_lbl),
                 expected.contains(QLatin1String("%1")) ? expected.arg(picture.path()) : expected);
    }

    void large_cues_show_bounded_data() {
        QTest::addColumn<QByteArray>("cue");
        QTest::addColumn<QString>("expected"); // as shown() reads it
        // One piece is 9 bytes, so (1 << 20) / 9 = 116508 pieces make 1048572 bytes, just under 1
        // MiB. They are cut at 300 visible characters, which is 150 times "xy", and the ellipsis
        // is bold.
        QTest::newRow("styled runs, 1 MiB")
            << QByteArray("<b>x</b>y").repeated((1 << 20) / 9)
            << QStringLiteral("[x]y").repeated(150) + QStringLiteral("[\u2026]");
        // Here the line limit applies long before the character limit: four lines remain, and the
        // ellipsis joins the last one.
        QTest::newRow("line breaks")
            << QByteArray("a<br>").repeated(200000) << QStringLiteral("a\na\na\na\u2026");
        QTest::newRow("plain lines") << QByteArray("line\n").repeated(200000)
                                     << QStringLiteral("line\nline\nline\nline\u2026");
    }
    void large_cues_show_bounded() {
        // A huge cue shows its first lines and characters and then "…", and the strip needs the
        // height of a few lines only.
        QFETCH(QByteArray, cue);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString srt = write_srt(dir, "1\n00:00:00,000 --> 00:00:09,000\n" + cue + "\n");
        VideoView view;
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.load_subtitle(srt);
        QTRY_VERIFY_WITH_TIMEOUT(view.subtitle_lbl->isVisible(), 20000);
        QCOMPARE(shown(view.subtitle_lbl), expected);
        // Asks for the wrapped height at the strip's real width, since the plain size hint would
        // not reflect that wrapping.
        const int needed = view.subtitle_lbl->heightForWidth(view.subtitle_lbl->width());
        QVERIFY2(needed < view.height() / 2, qPrintable(QString::number(needed)));
    }

    void subtitles_are_read_off_the_gui_thread_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("large file") << QByteArray("large");
        QTest::newRow("FIFO swapped in after the listing") << QByteArray("fifo");
        QTest::newRow("link to /dev/zero") << QByteArray("zero");
    }
    void subtitles_are_read_off_the_gui_thread() {
        // The subtitle is paired by the folder listing, then replaced as the row says; loading
        // it never holds the window.
        QFETCH(QByteArray, kind);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray srt = root + "/影片.srt";
        QByteArray cues;
        // All cues cover position 0, so whichever of them the view picks, the text begins with
        // "cue ".
        for (int i = 0; i < 20000; ++i)
            cues += QByteArray::number(i + 1) + "\n00:00:00,000 --> 00:00:59,000\ncue " +
                    QByteArray::number(i) + "\n\n";
        // The file has to be a regular one while the folder is listed, or it might not be paired
        // with the video. The other two kinds are put in its place afterwards.
        QVERIFY(test::write_bytes(srt, kind == "large" ? cues : QByteArray("1\n")));
        QVERIFY(test::write_bytes(root + "/影片.mp4", "not played here"));
        const QList<MediaEntry> listed = list_directory(dir.path());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].subtitle_path.value_or(QString()), platform::name_from_bytes(srt));
        if (kind == "fifo") {
            QVERIFY(::unlink(srt.constData()) == 0);
            // Opening a FIFO for reading normally blocks until a writer appears, and none ever
            // does here. The link to /dev/zero is the opposite case, a file without an end.
            QVERIFY(::mkfifo(srt.constData(), 0600) == 0);
        } else if (kind == "zero") {
            QVERIFY(::unlink(srt.constData()) == 0);
            QVERIFY(::symlink("/dev/zero", srt.constData()) == 0);
        }

        VideoView view;
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Loading returns at once; the cues come later, through the view's loader.
        view.load_subtitle(listed[0].subtitle_path);
        auto* loader = view.findChild<SubtitleLoader*>();
        QVERIFY(loader);
        // Set up before the event loop turns again, so that a result delivered through the loop is
        // still to come when the wait starts.
        QSignalSpy spy(loader, &SubtitleLoader::loaded);
        int turns = 0; // turns of the window's event loop while the file is read
        QTimer ticker;
        ticker.setInterval(0);
        // A timer with interval 0 fires on each turn of the loop. Turns are counted until the
        // result is in, so a read on this thread would leave the count at 0.
        connect(&ticker, &QTimer::timeout, [&] { turns += spy.isEmpty() ? 1 : 0; });
        ticker.start();
        QVERIFY(spy.wait(120000));
        const auto got = spy[0][2].value<QList<SubtitleCue>>();
        if (kind == "large") {
            QVERIFY2(turns > 0, "the window's event loop did not run during the read");
            QCOMPARE(got.size(), 20000);
            QTRY_VERIFY(view.subtitle_lbl->isVisible());
            QVERIFY(view.subtitle_lbl->text().startsWith(QStringLiteral("cue ")));
        } else {
            // An unreadable file still ends in the loaded signal, with an empty list, so the wait
            // above does not time out.
            QVERIFY(got.isEmpty());
            QTest::qWait(250);
            QVERIFY(!view.subtitle_lbl->isVisible());
        }
    }

    void cues_follow_playback() {
        const QString clip = test::fixture_h264_aac_ts(); // 12 s
        QVERIFY(!clip.isEmpty());
        QTemporaryDir dir;
        const QString srt = write_srt(dir, "1\n00:00:00,000 --> 00:00:02,999\nfirst\n\n"
                                           "2\n00:00:06,000 --> 00:00:08,999\nsecond\n");
        VideoView view;
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        engine().open_url(QUrl::fromLocalFile(clip));
        view.bind();
        view.load_subtitle(srt);
        QTRY_COMPARE_WITH_TIMEOUT(view.subtitle_lbl->text(), QStringLiteral("first"), 15000);
        // Between the cues the strip is hidden; the second cue follows.
        QTRY_VERIFY_WITH_TIMEOUT(!view.subtitle_lbl->isVisible() && engine().position() >= 3000,
                                 15000);
        QTRY_COMPARE_WITH_TIMEOUT(view.subtitle_lbl->text(), QStringLiteral("second"), 15000);
        QVERIFY(view.subtitle_lbl->isVisible());
        const qint64 pos = engine().position();
        // The position is read a little after the tick that showed the cue, so 100 ms of slack is
        // allowed around its range of 6000 to 8999 ms.
        QVERIFY2(pos >= 5900 && pos <= 9100, qPrintable(QString::number(pos)));
    }

    void strip_style_fills_width() {
        VideoView view;
        QVERIFY(!view.subtitle_lbl->styleSheet().contains(QStringLiteral("max-width")));
        QVERIFY(view.subtitle_lbl->styleSheet().contains(
            QStringLiteral("font-size: %1px;").arg(R::fs(15))));
        view.resize(800, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The 300 letters offer no place to break, followed by words that do; neither may make the
        // strip wider or narrower than its parent.
        emit engine().error_occurred(QString(300, QLatin1Char('w')) +
                                     QStringLiteral(" long message that wraps"));
        QTRY_COMPARE(view.subtitle_lbl->width(), view.subtitle_lbl->parentWidget()->width());
        QVERIFY(view.subtitle_lbl->height() > 0);
    }

    void meta_names_data() {
        QTest::addColumn<QString>("title");
        // The value for not set has to be negative because QLocale::AnyLanguage is 0 and is a case
        // of its own below.
        QTest::addColumn<int>("language"); // QLocale::Language, -1 = not set
        QTest::addColumn<QString>("name");
        QTest::newRow("title and language")
            << "Commentary" << int(QLocale::English) << "Commentary（English）";
        QTest::newRow("language only") << "" << int(QLocale::English) << "English";
        QTest::newRow("title only") << "国语" << -1 << "国语";
        QTest::newRow("neither") << "" << -1 << "";
        QTest::newRow("any language is none") << "Main" << int(QLocale::AnyLanguage) << "Main";
        QTest::newRow("only any language") << "" << int(QLocale::AnyLanguage) << "";
    }
    void meta_names() {
        QFETCH(QString, title);
        QFETCH(int, language);
        QFETCH(QString, name);
        QMediaMetaData md;
        // An empty title is left out of the metadata, so these rows test a missing key and not an
        // empty value.
        if (!title.isEmpty()) {
            md.insert(QMediaMetaData::Title, title);
        }
        if (language >= 0) {
            md.insert(QMediaMetaData::Language, QVariant::fromValue(QLocale::Language(language)));
        }
        QCOMPARE(VideoView::_meta_name(md), name);
    }

    void empty_menus() {
        ControlBar bar;
        bar.show();
        // With no tracks the title and the placeholder are both disabled. The subtitle menu also
        // has its off entry, checked from the start.
        QCOMPARE(texts(read_menu(bar.btn_track)),
                 QStringLiteral("选择音轨 [off]|---|无可用选项 [off]"));
        QCOMPARE(texts(read_menu(bar.btn_sub)),
                 QStringLiteral("选择字幕 [off]|---|关闭字幕 [x]|---|无可用选项 [off]"));
    }

    void track_menu_lists_and_reports() {
        ControlBar bar;
        bar.show();
        QSignalSpy spy(&bar, &ControlBar::track_selected);
        // Unnamed tracks get a label with their position counted from 1, so index 2 becomes 轨道 3.
        // The ampersand is doubled in the menu because Qt would otherwise take it as a shortcut
        // mark.
        bar.set_tracks({"", "Commentary（English）", "", "R&B"});
        bar.set_active_track(1);
        const QList<MenuEntry> entries = read_menu(bar.btn_track, QStringLiteral("轨道 3"));
        QCOMPARE(texts(entries),
                 QStringLiteral("选择音轨 [off]|---|轨道 1|Commentary（English） [x]|轨道 3|R&&B"));
        // Starts at 2 to skip the title and the separator.
        for (int i = 2; i < entries.size(); ++i) {
            QVERIFY(entries[i].checkable);
        }
        QCOMPARE(spy.count(), 1);
        // The signal carries the index counted from 0, so the entry labelled 3 reports 2.
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(bar.active_track(), 2);
        // The checked entry can be chosen again; an index past the end checks nothing.
        read_menu(bar.btn_track, QStringLiteral("轨道 3"));
        QCOMPARE(spy.count(), 2);
        bar.set_active_track(9);
        QVERIFY(!texts(read_menu(bar.btn_track)).contains(QStringLiteral("[x]")));
    }

    void subtitle_menu_off_entry() {
        ControlBar bar;
        bar.show();
        QSignalSpy spy(&bar, &ControlBar::subtitle_selected);
        bar.set_subtitles({"English", ""});
        bar.set_active_sub(0);
        QCOMPARE(texts(read_menu(bar.btn_sub, QStringLiteral("关闭字幕"))),
                 QStringLiteral("选择字幕 [off]|---|关闭字幕|---|English [x]|轨道 2"));
        QCOMPARE(spy.count(), 1);
        // Switching subtitles off is reported as index -1, and the next reading shows the check
        // mark moved to that entry.
        QCOMPARE(spy.at(0).at(0).toInt(), -1);
        QCOMPARE(texts(read_menu(bar.btn_sub)),
                 QStringLiteral("选择字幕 [off]|---|关闭字幕 [x]|---|English|轨道 2"));
    }

    void menu_keeps_bar_floating_open() {
        ControlBar bar;
        bar.show();
        bool open_seen = false;
        // Queued before the click for the same reason as in read_menu: the state has to be sampled
        // while the popup is open, and the click returns once it is closed.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            open_seen = bar.floating_open();
            QApplication::activePopupWidget()->close();
        });
        bar.btn_sub->click();
        QVERIFY(open_seen);
        QVERIFY(!bar.floating_open());
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(VideoViewTest)
#include "test_video_view.moc"
