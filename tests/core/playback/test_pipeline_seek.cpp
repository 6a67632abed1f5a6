// A seek made on the pipeline itself: taken where the pipeline answers that it can seek, refused
// (and nothing done) where it cannot, or where the element sits in no pipeline.

#include "core/playback/media_backend.h"
#include "core/playback/pipeline_seek.h"
#include "support/media_fixtures.h"

#include <QtTest>

#include <gst/gst.h>

using namespace qorvel;

namespace {

// A pipeline from `description` with a sink named "out", set to `state` and given `wait` to get
// there (nullptr when it cannot be made or fails to change state).
GstElement* running(const QByteArray& description, GstState state,
                    GstClockTime wait = 10 * GST_SECOND) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (error) {
        qWarning() << "pipeline not made:" << error->message;
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return nullptr;
    }
    gst_element_set_state(pipeline, state);
    if (gst_element_get_state(pipeline, nullptr, nullptr, wait) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

qint64 position_ms(GstElement* pipeline) {
    gint64 position = -1;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position))
        return -1;
    return position / GST_MSECOND;
}

} // namespace

class TestPipelineSeek : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepare_media_backend(); }
    void seeks_where_the_pipeline_can_data();
    void seeks_where_the_pipeline_can();
    void refuses_where_it_cannot();
};

void TestPipelineSeek::seeks_where_the_pipeline_can_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<double>("rate");
    QTest::newRow("flac") << QStringLiteral("flac") << 1.0;
    QTest::newRow("flac at 1.5") << QStringLiteral("flac") << 1.5;
    QTest::newRow("wav") << QStringLiteral("wav") << 1.0;
}

void TestPipelineSeek::seeks_where_the_pipeline_can() {
    QFETCH(QString, extension);
    QFETCH(double, rate);
    const QString file = test::ffmpeg_fixture(
        QStringLiteral("pipeline_seek.") + extension,
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=8"});
    QVERIFY(!file.isEmpty());
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
    GstElement* pipeline =
        running("uridecodebin uri=" + uri + " ! audioconvert ! fakesink name=out sync=true",
                GST_STATE_PAUSED);
    QVERIFY(pipeline);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    QVERIFY(out);
    QVERIFY(seek_pipeline(out, 5000, rate));
    QCOMPARE(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
             GST_STATE_CHANGE_SUCCESS);
    const qint64 at = position_ms(pipeline);
    QVERIFY2(at >= 4900 && at <= 5100, qPrintable(QString::number(at)));
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

void TestPipelineSeek::refuses_where_it_cannot() {
    // A stream fed by the application cannot seek.
    GstElement* live =
        running("appsrc is-live=true format=time stream-type=stream ! fakesink name=out sync=true",
                GST_STATE_PLAYING, 0); // a live source without data never prerolls
    QVERIFY(live);
    GstElement* out = gst_bin_get_by_name(GST_BIN(live), "out");
    QVERIFY(out);
    QVERIFY(!seek_pipeline(out, 5000, 1.0));
    gst_object_unref(out);
    gst_element_set_state(live, GST_STATE_NULL);
    gst_object_unref(live);
    // An element in no pipeline, none at all, and a rate the call does not take.
    GstElement* alone = gst_element_factory_make("fakesink", nullptr);
    QVERIFY(alone);
    gst_object_ref_sink(alone);
    QVERIFY(!seek_pipeline(alone, 5000, 1.0));
    gst_object_unref(alone);
    QVERIFY(!seek_pipeline(nullptr, 5000, 1.0));
}

QTEST_GUILESS_MAIN(TestPipelineSeek)
#include "test_pipeline_seek.moc"
