// The media back end the program chooses, and the audio sinks of its pipelines: a sink taken into
// any bin does no clock slaving (the skew correction of the PulseAudio sink goes wrong after a
// flushing seek on the pipeline's system clock).

#include "core/playback/media_backend.h"

#include <QtTest>

#include <gst/gst.h>

using namespace qorvel;

namespace {

// The sink's "slave-method" as its nick ("skew", "none", ...).
QByteArray slave_method(GstElement* sink) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "slave-method");
    if (!spec)
        return {};
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_object_get_property(G_OBJECT(sink), "slave-method", &value);
    GEnumClass* enums = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
    const GEnumValue* v = g_enum_get_value(enums, g_value_get_enum(&value));
    const QByteArray nick = v ? QByteArray(v->value_nick) : QByteArray();
    g_type_class_unref(enums);
    g_value_unset(&value);
    return nick;
}

} // namespace

class TestMediaBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_environment_wins();
    void audio_sinks_in_bins_do_no_slaving_data();
    void audio_sinks_in_bins_do_no_slaving();
};

void TestMediaBackend::the_environment_wins() {
    // The test process chose as the program does: the default, unless the runner named one.
    const QByteArray chosen = qgetenv("QT_MEDIA_BACKEND");
    QVERIFY(!chosen.isEmpty());
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    choose_media_backend();
    QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray("ffmpeg"));
    QVERIFY(!gstreamer_backend());
    qunsetenv("QT_MEDIA_BACKEND");
    choose_media_backend();
    QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray(DEFAULT_MEDIA_BACKEND));
    QVERIFY(gstreamer_backend());
    qputenv("QT_MEDIA_BACKEND", chosen);
}

void TestMediaBackend::audio_sinks_in_bins_do_no_slaving_data() {
    QTest::addColumn<QByteArray>("factory");
    QTest::addColumn<bool>("nested"); // inside a bin that is itself inside the pipeline
    QTest::newRow("PulseAudio sink") << QByteArray("pulsesink") << false;
    QTest::newRow("PulseAudio sink in an output bin") << QByteArray("pulsesink") << true;
}

void TestMediaBackend::audio_sinks_in_bins_do_no_slaving() {
    QFETCH(QByteArray, factory);
    QFETCH(bool, nested);
    qputenv("QT_MEDIA_BACKEND", DEFAULT_MEDIA_BACKEND);
    prepare_media_backend();
    GstElement* sink = gst_element_factory_make(factory.constData(), nullptr);
    QVERIFY2(sink, factory.constData());
    gst_object_ref_sink(sink);
    QCOMPARE(slave_method(sink), QByteArray("skew")); // the sinks' own default
    GstElement* pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    GstElement* output = nested ? gst_bin_new(nullptr) : pipeline;
    if (nested)
        gst_bin_add(GST_BIN(pipeline), output);
    QVERIFY(gst_bin_add(GST_BIN(output), sink));
    QCOMPARE(slave_method(sink), QByteArray("none"));
    // Elements that are no audio sinks are left alone.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    QVERIFY(gst_bin_add(GST_BIN(output), queue));
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

QTEST_GUILESS_MAIN(TestMediaBackend)
#include "test_media_backend.moc"
