#pragma once
// Capture of what the system is playing on its default output (a "loopback" device), as the
// spectrum feed needs it: a library instance, the loopback device of the default output, the
// list of loopback devices, the default output's name, and a 16-bit capture stream that hands
// over buffers of a fixed number of frames on the library's own thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qorvel::platform {

// A failure of the audio library; what() is the library's own text (UTF-8).
class LoopbackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoopbackDevice {
    int index = -1;
    QString name;
    double default_sample_rate = 0.0;
    int max_input_channels = 0;
};

// An open capture stream. Buffers arrive on the library's thread until stop() returns.
class LoopbackStream {
public:
    virtual ~LoopbackStream() = default;
    // After it returns no buffer is delivered any more. Throws LoopbackError.
    virtual void stop() = 0;
    // Releases the stream. Throws LoopbackError.
    virtual void close() = 0;
};

// Called once per buffer of exactly the requested frames: interleaved signed 16-bit samples in
// native byte order. Runs on the library's thread; must not block.
using LoopbackCallback = std::function<void(QByteArray buffer)>;

// One instance of the audio library; destroying it closes a stream still open and releases
// the library.
class LoopbackInstance {
public:
    virtual ~LoopbackInstance() = default;
    // The loopback device of the default output device, or none. Throws LoopbackError.
    virtual std::optional<LoopbackDevice> default_loopback_device() = 0;
    // The default output device's name. Throws LoopbackError.
    virtual QString default_output_name() = 0;
    // Every loopback device, in the library's order; each name contains the name of the
    // output device it mirrors. Throws LoopbackError.
    virtual QList<LoopbackDevice> loopback_devices() = 0;
    // Opens and starts a capture stream. Throws LoopbackError.
    virtual std::unique_ptr<LoopbackStream> open(const LoopbackDevice& device, int rate,
                                                 int channels, int frames_per_buffer,
                                                 LoopbackCallback callback) = 0;
};

class LoopbackBackend {
public:
    virtual ~LoopbackBackend() = default;
    // A new library instance. Throws LoopbackError.
    virtual std::unique_ptr<LoopbackInstance> make_instance() = 0;
};

// The PulseAudio backend (also PipeWire through pipewire-pulse): the default loopback device is
// the default sink's monitor source, the loopback devices are the monitor sources. `server` is
// a PulseAudio server address; empty means the client library's default (PULSE_SERVER, the
// session's server).
std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend(const QString& server = {});

} // namespace qorvel::platform
