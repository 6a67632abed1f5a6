// The watch over the sound reaching an audio sink, on a real GStreamer pipeline that plays a live
// tone into the suite's PulseAudio daemon: a valve in front of the sink stands for sound that
// stops coming while the pipeline plays on.

#include "core/playback/audio_sink_flow.h"
#include "core/playback/media_backend.h"

#include <QtTest>

#include <gst/gst.h>

#include <memory>

using namespace qorvel;

namespace {

struct PipelineDeleter {
    void operator()(GstElement* e) const {
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(e);
    }
};
using Pipeline = std::unique_ptr<GstElement, PipelineDeleter>;

Pipeline make_pipeline(const char* description) {
    GError* error = nullptr;
    GstElement* p = gst_parse_launch(description, &error);
    if (error) {
        qWarning() << "pipeline not made:" << error->message;
        g_clear_error(&error);
    }
    return Pipeline(p);
}

void set_valve(GstElement* pipeline, bool drop) {
    GstElement* valve = gst_bin_get_by_name(GST_BIN(pipeline), "valve");
    g_object_set(valve, "drop", drop, nullptr);
    gst_object_unref(valve);
}

bool reach(GstElement* pipeline, GstState state) {
    gst_element_set_state(pipeline, state);
    GstState now = GST_STATE_VOID_PENDING;
    return gst_element_get_state(pipeline, &now, nullptr, 10 * GST_SECOND) !=
               GST_STATE_CHANGE_FAILURE &&
           now == state;
}

} // namespace

class TestAudioSinkFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void idle_time_of_a_playing_sink();
    void ended_sink_is_not_judged();
};

void TestAudioSinkFlow::initTestCase() {
    choose_media_backend();
    prepare_media_backend();
    QVERIFY(gst_is_initialized());
    QCOMPARE(playing_audio_sink_idle_ms(), qint64(-1)); // no sink yet
}

void TestAudioSinkFlow::idle_time_of_a_playing_sink() {
    Pipeline p = make_pipeline(
        "audiotestsrc is-live=true samplesperbuffer=480 ! valve name=valve ! audioconvert ! "
        "audioresample ! pulsesink name=out");
    QVERIFY(p);
    // Sound flows: the sink took a buffer a moment ago.
    QVERIFY(reach(p.get(), GST_STATE_PLAYING));
    QTRY_VERIFY(playing_audio_sink_idle_ms() >= 0);
    QTest::qWait(300);
    QVERIFY2(playing_audio_sink_idle_ms() < 200,
             qPrintable(QString::number(playing_audio_sink_idle_ms())));

    // The sound stops coming while the pipeline plays on: the idle time grows with the clock.
    set_valve(p.get(), true);
    QTest::qWait(1000);
    const qint64 idle = playing_audio_sink_idle_ms();
    QVERIFY2(idle >= 900 && idle < 5000, qPrintable(QString::number(idle)));

    // Paused, the sink is not judged.
    QVERIFY(reach(p.get(), GST_STATE_PAUSED));
    QCOMPARE(playing_audio_sink_idle_ms(), qint64(-1));

    // Playing again, a flush (as a seek makes) clears the sink: no sound since, nothing to judge,
    // until sound comes again.
    set_valve(p.get(), false);
    QVERIFY(reach(p.get(), GST_STATE_PLAYING));
    set_valve(p.get(), true);
    GstElement* out = gst_bin_get_by_name(GST_BIN(p.get()), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_send_event(pad, gst_event_new_flush_start());
    gst_pad_send_event(pad, gst_event_new_flush_stop(TRUE));
    gst_object_unref(pad);
    gst_object_unref(out);
    QTest::qWait(300);
    QCOMPARE(playing_audio_sink_idle_ms(), qint64(-1));
}

void TestAudioSinkFlow::ended_sink_is_not_judged() {
    Pipeline p = make_pipeline("audiotestsrc num-buffers=20 samplesperbuffer=480 ! audioconvert ! "
                               "audioresample ! pulsesink");
    QVERIFY(p);
    QVERIFY(reach(p.get(), GST_STATE_PLAYING));
    GstBus* bus = gst_element_get_bus(p.get());
    GstMessage* eos = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_EOS);
    gst_object_unref(bus);
    QVERIFY(eos);
    gst_message_unref(eos);
    QTest::qWait(500);
    // Still playing, no buffer for a while, but at its end.
    QCOMPARE(playing_audio_sink_idle_ms(), qint64(-1));
}

QTEST_GUILESS_MAIN(TestAudioSinkFlow)
#include "test_audio_sink_flow.moc"
