// The track selectors of the GStreamer back end: caught while a player is made (only those added
// on this thread meanwhile, by the names the plug-in gives them), switched while the pipeline
// runs, and the language of each track read from its tags, whatever ISO 639 code names it.

#include "core/playback/media_backend.h"
#include "core/playback/track_selector.h"

#include <QtTest>

#include <gst/gst.h>

using namespace qorvel;

namespace {

// A pipeline like the plug-in's: two tones tagged with the given language codes, into an
// input-selector of the given name, into a sink that does not wait for the clock.
GstElement* make_pipeline(const char* selector_name, const char* first_code,
                          const char* second_code) {
    const QByteArray name(selector_name);
    const auto tone = [&name](int hz, const char* code) {
        return QByteArrayLiteral(" audiotestsrc freq=") + QByteArray::number(hz) +
               " ! taginject tags=\"language-code=" + code + "\" ! " + name + ".";
    };
    const QByteArray description = "input-selector name=" + name + " ! fakesink sync=false" +
                                   tone(440, first_code) + tone(1320, second_code);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        qWarning() << "pipeline not made:" << error->message;
        g_clear_error(&error);
    }
    return pipeline;
}

} // namespace

class TestTrackSelector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepare_media_backend(); }
    void language_codes_data();
    void language_codes();
    void caught_only_while_a_player_is_made();
    void switches_and_reads_languages();
};

void TestTrackSelector::language_codes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("language");
    QTest::newRow("639-2/B eng") << "eng" << int(QLocale::English);
    QTest::newRow("639-1 en") << "en" << int(QLocale::English);
    QTest::newRow("639-2/B chi") << "chi" << int(QLocale::Chinese);
    QTest::newRow("639-2/T zho") << "zho" << int(QLocale::Chinese);
    QTest::newRow("639-1 zh") << "zh" << int(QLocale::Chinese);
    QTest::newRow("639-2/B ger") << "ger" << int(QLocale::German);
    QTest::newRow("upper case") << "ENG" << int(QLocale::English);
    QTest::newRow("undetermined") << "und" << int(QLocale::AnyLanguage);
    QTest::newRow("empty") << "" << int(QLocale::AnyLanguage);
    QTest::newRow("unknown") << "qqx" << int(QLocale::AnyLanguage);
}

void TestTrackSelector::language_codes() {
    QFETCH(QString, code);
    QFETCH(int, language);
    QCOMPARE(int(detail::language_of_code(code)), language);
}

void TestTrackSelector::caught_only_while_a_player_is_made() {
    // Made outside a catch: nobody's.
    GstElement* outside = make_pipeline("audioInputSelector", "en", "zh");
    QVERIFY(outside);
    GstElement* pipeline = nullptr;
    const PlayerSelectors caught = catch_selectors([&] {
        pipeline = make_pipeline("audioInputSelector", "en", "zh");
        // Another name is not a track selector of the plug-in's.
        gst_object_unref(make_pipeline("videoInputSelector", "en", "zh"));
    });
    QVERIFY(pipeline);
    QVERIFY(caught.audio.valid());
    QVERIFY(!caught.subtitle.valid());
    QCOMPARE(caught.audio.count(), 2);
    GstElement* mine = gst_bin_get_by_name(GST_BIN(pipeline), "audioInputSelector");
    QVERIFY(mine);
    gst_object_unref(mine);
    const PlayerSelectors none = catch_selectors([] {});
    QVERIFY(!none.audio.valid());
    gst_object_unref(outside);
    gst_object_unref(pipeline);
}

void TestTrackSelector::switches_and_reads_languages() {
    GstElement* pipeline = nullptr;
    PlayerSelectors caught =
        catch_selectors([&] { pipeline = make_pipeline("subTitleInputSelector", "eng", "chi"); });
    QVERIFY(pipeline);
    TrackSelector& selector = caught.subtitle;
    QVERIFY(selector.valid());
    QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE, false);
    QCOMPARE(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
             GST_STATE_CHANGE_SUCCESS);
    // The tags reach each pad with the stream.
    QTRY_COMPARE(int(selector.language(1)), int(QLocale::Chinese));
    QCOMPARE(int(selector.language(0)), int(QLocale::English));
    QCOMPARE(int(selector.language(2)), int(QLocale::AnyLanguage));

    QCOMPARE(selector.active(), 0);
    QVERIFY(selector.select(1, 1.0));
    QCOMPARE(selector.active(), 1);
    QVERIFY(!selector.select(2, 1.0));
    QVERIFY(!selector.select(-1, 1.0));
    QCOMPARE(selector.active(), 1);
    QVERIFY(selector.select(0, 1.0));
    QCOMPARE(selector.active(), 0);
    // Still running after the seeks in place (each flushing seek takes the pipeline through
    // PAUSED on its way back to PLAYING).
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    QTRY_VERIFY2(gst_element_get_state(pipeline, &state, &pending, 0) == GST_STATE_CHANGE_SUCCESS &&
                     state == GST_STATE_PLAYING && pending == GST_STATE_VOID_PENDING,
                 qPrintable(QStringLiteral("state %1, pending %2").arg(state).arg(pending)));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

QTEST_GUILESS_MAIN(TestTrackSelector)
#include "test_track_selector.moc"
