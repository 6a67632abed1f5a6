// The PulseAudio implementation of the loopback capture interface, on a threaded main loop.

#include "platform/loopback_backend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>
#include <utility>

namespace qorvel::platform {

namespace {

constexpr char CLIENT_NAME[] = "Qorvel Player";
// The name of the capture's PulseAudio thread (at most 15 bytes, the kernel's limit).
constexpr char LOOP_THREAD_NAME[] = "qorvel-capture";
constexpr char STREAM_NAME[] = "SpectrumFeed";

// Holds the main loop's lock for a scope.
class LoopLock {
public:
    // Must not be used on the loop's own thread: the library's callbacks run there with the lock
    // already held.
    explicit LoopLock(pa_threaded_mainloop* loop)
        : _loop(loop) {
        pa_threaded_mainloop_lock(_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* _loop;
};

// Copies what is needed, since `info` is valid only during the library's callback.
LoopbackDevice device_of(const pa_source_info* info) {
    LoopbackDevice d;
    d.index = static_cast<int>(info->index);
    d.name = QString::fromUtf8(info->name ? info->name : "");
    d.default_sample_rate = static_cast<double>(info->sample_spec.rate);
    d.max_input_channels = info->sample_spec.channels;
    return d;
}

class PulseStream;

// Owns the main loop and the server connection. Each query takes the lock, starts an operation
// whose callback fills a Reply on the caller's stack, and waits for it. The caller owns the stream
// that open() returns; instance and stream point at each other so that either may be destroyed
// first.
class PulseInstance : public LoopbackInstance {
public:
    explicit PulseInstance(const QString& server);
    ~PulseInstance() override;

    std::optional<LoopbackDevice> default_loopback_device() override;
    QString default_output_name() override;
    QList<LoopbackDevice> loopback_devices() override;
    std::unique_ptr<LoopbackStream> open(const LoopbackDevice& device, int rate, int channels,
                                         int frames_per_buffer, LoopbackCallback callback) override;

    pa_threaded_mainloop* loop() const { return _loop; }
    pa_context* context() const { return _context; }
    // Throws the context's latest error, so it has to be called before another library call can
    // replace that error.
    [[noreturn]] void fail() const;
    // Waits (lock held) until `op` has finished; the operation is released.
    void wait(pa_operation* op) const;
    void forget(PulseStream* stream);

private:
    QString default_sink_name();

    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
    PulseStream* _stream = nullptr; // the stream still open, if any
};

// One recording stream, cutting what the server sends into equal chunks. The methods called from
// outside take the loop's lock; on_read, on_state and deliver run on the loop's thread, which
// holds it already.
class PulseStream : public LoopbackStream {
public:
    PulseStream(PulseInstance* owner, int channels, int frames_per_buffer,
                LoopbackCallback callback)
        : _owner(owner)
        , _chunk_bytes(static_cast<size_t>(channels) * 2 * static_cast<size_t>(frames_per_buffer))
        , _callback(std::move(callback)) {}
    ~PulseStream() override;

    void connect(const LoopbackDevice& device, int rate, int channels);
    void stop() override;
    void close() override;
    // Releases the stream; lock held. Never fails.
    void release_locked();
    // The instance went away first: nothing is left to release.
    void orphan() { _owner = nullptr; }

private:
    static void on_read(pa_stream* s, size_t nbytes, void* self);
    static void on_state(pa_stream* s, void* self);
    void deliver(const void* data, size_t nbytes);

    // Null once the instance is gone; stop, close and the destructor then do nothing.
    PulseInstance* _owner;
    pa_stream* _stream = nullptr;
    // Two bytes per sample: 2 channels and 1024 frames make 2 * 2 * 1024 = 4096 bytes.
    const size_t _chunk_bytes;
    LoopbackCallback _callback;
    // Bytes received that do not yet fill a chunk.
    QByteArray _pending;
    bool _stopped = false;
};

PulseInstance::PulseInstance(const QString& server) {
    _loop = pa_threaded_mainloop_new();
    if (!_loop)
        throw LoopbackError("pa_threaded_mainloop_new failed");
    // Named, so that a crash report tells our capture's PulseAudio thread from the media back
    // end's (the test runner reads it off core dumps).
    pa_threaded_mainloop_set_name(_loop, LOOP_THREAD_NAME);
    _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), CLIENT_NAME);
    if (!_context) {
        pa_threaded_mainloop_free(_loop);
        throw LoopbackError("pa_context_new failed");
    }
    // Wakes whoever waits on the loop at each change of the connection state; without it the wait
    // below could sleep on after the connection is ready or has failed.
    pa_context_set_state_callback(
        _context,
        [](pa_context*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        _loop);
    const QByteArray address = server.toUtf8();
    std::string failure;
    // The loop's thread does not run yet, so connecting needs no lock. NOAUTOSPAWN keeps the
    // client library from starting a server of its own.
    if (pa_context_connect(_context, address.isEmpty() ? nullptr : address.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(_loop) < 0) {
        failure = pa_strerror(pa_context_errno(_context));
    } else {
        pa_threaded_mainloop_lock(_loop);
        pa_context_state_t state = pa_context_get_state(_context);
        // A wake-up says only that something happened, so the state is read again each time. The
        // loop ends when the context is ready, failed or terminated.
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_wait(_loop);
            state = pa_context_get_state(_context);
        }
        if (state != PA_CONTEXT_READY)
            failure = pa_strerror(pa_context_errno(_context));
        pa_threaded_mainloop_unlock(_loop);
        if (state == PA_CONTEXT_READY)
            return;
    }
    // The destructor does not run for a constructor that throws: release everything here.
    pa_threaded_mainloop_lock(_loop);
    pa_context_set_state_callback(_context, nullptr, nullptr);
    pa_context_disconnect(_context);
    pa_context_unref(_context);
    pa_threaded_mainloop_unlock(_loop);
    // Stopping waits for the loop's thread to end, and that thread may need the lock, so the lock
    // is released first.
    pa_threaded_mainloop_stop(_loop);
    pa_threaded_mainloop_free(_loop);
    throw LoopbackError(failure);
}

// The inner scope gives the lock back before the loop is stopped, as stopping with it held could
// deadlock.
PulseInstance::~PulseInstance() {
    {
        LoopLock lock(_loop);
        // A local copy is needed because release_locked() calls forget(), which clears _stream.
        // Orphaning comes last, as the release still uses the owner; afterwards the stream's own
        // destructor leaves the freed loop alone.
        if (PulseStream* stream = _stream) {
            stream->release_locked();
            stream->orphan();
        }
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
        pa_context_unref(_context);
    }
    pa_threaded_mainloop_stop(_loop);
    pa_threaded_mainloop_free(_loop);
}

void PulseInstance::fail() const {
    throw LoopbackError(pa_strerror(pa_context_errno(_context)));
}

// A null operation means the request could not be sent, and throws. Waiting gives up the lock
// while asleep, which lets the loop's thread run the callback. An operation cancelled by a lost
// connection also counts as finished, so the reply may be unfilled on return.
void PulseInstance::wait(pa_operation* op) const {
    if (!op)
        fail();
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(_loop);
    pa_operation_unref(op);
}

// The comparison keeps a stream that is not the recorded one from clearing another's entry.
void PulseInstance::forget(PulseStream* stream) {
    if (_stream == stream)
        _stream = nullptr;
}

// The reply may live on the stack because wait() does not return while the operation is still
// running.
QString PulseInstance::default_sink_name() {
    struct Reply {
        pa_threaded_mainloop* loop;
        QString name;
    } reply{_loop, {}};
    LoopLock lock(_loop);
    wait(pa_context_get_server_info(
        _context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (info && info->default_sink_name)
                r->name = QString::fromUtf8(info->default_sink_name);
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &reply));
    // A lost connection leaves the name empty as well; this check tells that apart from a server
    // without a default sink.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(_context)))
        fail();
    return reply.name;
}

QString PulseInstance::default_output_name() {
    return default_sink_name();
}

// Goes from the default sink's name to the name of its monitor source and then to that source's
// details. A missing answer at any of these steps gives no device. default_sink_name() takes and
// releases the lock itself, so the lock here is taken after it.
std::optional<LoopbackDevice> PulseInstance::default_loopback_device() {
    const QString sink = default_sink_name();
    if (sink.isEmpty())
        return std::nullopt;
    struct Reply {
        pa_threaded_mainloop* loop;
        QByteArray monitor;
        std::optional<LoopbackDevice> device;
    } reply{_loop, {}, {}};
    LoopLock lock(_loop);
    const QByteArray sink_name = sink.toUtf8();
    wait(pa_context_get_sink_info_by_name(
        _context, sink_name.constData(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            // The callback runs once more with `eol` set to mark the end or an error, and then
            // carries no entry.
            if (!eol && info && info->monitor_source_name)
                r->monitor = info->monitor_source_name;
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &reply));
    if (reply.monitor.isEmpty())
        return std::nullopt;
    wait(pa_context_get_source_info_by_name(
        _context, reply.monitor.constData(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (!eol && info)
                r->device = device_of(info);
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &reply));
    return reply.device;
}

QList<LoopbackDevice> PulseInstance::loopback_devices() {
    struct Reply {
        pa_threaded_mainloop* loop;
        QList<LoopbackDevice> devices;
    } reply{_loop, {}};
    LoopLock lock(_loop);
    wait(pa_context_get_source_info_list(
        _context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            // Ordinary inputs such as microphones have no sink here and are left out. The callback
            // signals after each entry, but wait() sleeps again until the whole list has come.
            if (!eol && info && info->monitor_of_sink != PA_INVALID_INDEX)
                r->devices << device_of(info);
            pa_threaded_mainloop_signal(r->loop, 0);
        },
        &reply));
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(_context)))
        fail();
    return reply.devices;
}

// Buffers may reach the callback before this returns, since the stream is already running once
// connect() is done. If connect() throws, the stream is destroyed here and was not yet recorded.
std::unique_ptr<LoopbackStream> PulseInstance::open(const LoopbackDevice& device, int rate,
                                                    int channels, int frames_per_buffer,
                                                    LoopbackCallback callback) {
    // The channel limit also ensures that the count fits the 8-bit field of the sample format.
    if (rate <= 0 || channels <= 0 || channels > static_cast<int>(PA_CHANNELS_MAX) ||
        frames_per_buffer <= 0)
        throw LoopbackError(pa_strerror(PA_ERR_INVALID));
    auto stream =
        std::make_unique<PulseStream>(this, channels, frames_per_buffer, std::move(callback));
    stream->connect(device, rate, channels);
    _stream = stream.get();
    return stream;
}

PulseStream::~PulseStream() {
    if (!_owner)
        return;
    if (_stream) {
        LoopLock lock(_owner->loop());
        release_locked();
    }
    _owner->forget(this);
}

void PulseStream::connect(const LoopbackDevice& device, int rate, int channels) {
    pa_sample_spec format;
    format.format = PA_SAMPLE_S16NE;
    format.rate = static_cast<uint32_t>(rate);
    format.channels = static_cast<uint8_t>(channels);
    LoopLock lock(_owner->loop());
    _stream = pa_stream_new(_owner->context(), STREAM_NAME, &format, nullptr);
    if (!_stream)
        _owner->fail();
    pa_stream_set_state_callback(_stream, &PulseStream::on_state, this);
    pa_stream_set_read_callback(_stream, &PulseStream::on_read, this);
    pa_buffer_attr attr;
    // The value -1 leaves the choice to the server; the three fields on the next line matter for
    // playback only.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Asks for fragments of one chunk, and PA_STREAM_ADJUST_LATENCY lets the server tune the
    // source's latency to that. Fragments may still differ in size, so deliver() cuts them again.
    attr.fragsize = static_cast<uint32_t>(_chunk_bytes);
    const QByteArray source = device.name.toUtf8();
    if (pa_stream_connect_record(_stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) <
        0) {
        // Read before the release, whose own library calls could change the error.
        const int err = pa_context_errno(_owner->context());
        release_locked();
        throw LoopbackError(pa_strerror(err));
    }
    // on_state wakes this wait. The lock is given up while asleep, so the server's answer can be
    // handled.
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(_stream);
        if (state == PA_STREAM_READY)
            return;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int err = pa_context_errno(_owner->context());
            release_locked();
            throw LoopbackError(pa_strerror(err));
        }
        pa_threaded_mainloop_wait(_owner->loop());
    }
}

// The owner is still set here, because release_locked() removes this callback before the instance
// orphans the stream.
void PulseStream::on_state(pa_stream*, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    pa_threaded_mainloop_signal(s->_owner->loop(), 0);
}

void PulseStream::on_read(pa_stream* stream, size_t, void* self) {
    auto* s = static_cast<PulseStream*>(self);
    try {
        // Takes all fragments that are waiting, as one call may announce several. On an error the
        // size is a huge value, not 0, and the peek below then fails and ends the loop.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t nbytes = 0;
            if (pa_stream_peek(stream, &data, &nbytes) < 0)
                return;
            // Nothing was peeked, so there is nothing to drop. A hole, by contrast, has a length
            // and must be dropped like data.
            if (nbytes == 0)
                return;
            if (!s->_stopped)
                s->deliver(data, nbytes); // a hole (no data) is silence
            pa_stream_drop(stream);
        }
    } catch (...) {
        // Nothing may escape into the library's thread; a lost buffer shows as a stall.
    }
}

// Appends the fragment, hands over each full chunk and keeps the rest. With chunks of 4096 bytes,
// 1000 pending and 8000 new bytes make 9000: two buffers go out and 808 bytes stay for the next
// call.
void PulseStream::deliver(const void* data, size_t nbytes) {
    if (data)
        _pending.append(static_cast<const char*>(data), static_cast<qsizetype>(nbytes));
    else
        _pending.append(static_cast<qsizetype>(nbytes), '\0');
    const auto chunk = static_cast<qsizetype>(_chunk_bytes);
    qsizetype used = 0;
    while (_pending.size() - used >= chunk) {
        // mid() gives the callback its own copy, which stays valid when _pending changes.
        _callback(_pending.mid(used, chunk));
        used += chunk;
    }
    _pending.remove(0, used);
}

// Taking the lock waits for a callback in progress, which is why no buffer follows once this
// returns. For the same reason it must not be called from the buffer callback. The stream stays
// connected until close().
void PulseStream::stop() {
    if (!_owner)
        return;
    LoopLock lock(_owner->loop());
    _stopped = true;
    if (_stream)
        pa_stream_set_read_callback(_stream, nullptr, nullptr);
}

// A second call finds no stream and does nothing.
void PulseStream::close() {
    if (!_owner)
        return;
    LoopLock lock(_owner->loop());
    if (!_stream)
        return;
    // On a dead connection there is nothing left to disconnect, so closing then counts as success.
    const bool alive = PA_CONTEXT_IS_GOOD(pa_context_get_state(_owner->context())) &&
                       PA_STREAM_IS_GOOD(pa_stream_get_state(_stream));
    const int rc = alive ? pa_stream_disconnect(_stream) : 0;
    const int err = pa_context_errno(_owner->context());
    release_locked();
    // Thrown after the release, so the stream is freed even when disconnecting failed.
    if (rc < 0)
        throw LoopbackError(pa_strerror(err));
}

// The callbacks go first, so that disconnecting cannot call back into an object that may be about
// to be destroyed. Repeated calls are harmless, because _stream is null after the first.
void PulseStream::release_locked() {
    if (!_stream)
        return;
    pa_stream_set_read_callback(_stream, nullptr, nullptr);
    pa_stream_set_state_callback(_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(_stream)))
        pa_stream_disconnect(_stream);
    pa_stream_unref(_stream);
    _stream = nullptr;
    _owner->forget(this);
}

// Holds just the server address; each instance makes its own connection with its own loop thread.
class PulseBackend : public LoopbackBackend {
public:
    explicit PulseBackend(QString server)
        : _server(std::move(server)) {}
    std::unique_ptr<LoopbackInstance> make_instance() override {
        return std::make_unique<PulseInstance>(_server);
    }

private:
    const QString _server;
};

} // namespace

std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend(const QString& server) {
    return std::make_shared<PulseBackend>(server);
}

} // namespace qorvel::platform
