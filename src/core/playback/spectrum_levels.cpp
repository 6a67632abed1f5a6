/*
 * Turns a captured buffer of 16-bit samples into the levels of a spectrum meter. band_bins works
 * out from the sample rate which FFT bins each band reads; compute_levels takes that table with a
 * buffer, mixes the channels to one, applies the window, gets the bin magnitudes and reduces each
 * band to a level in 0..1. The table assumes buffers of CHUNK frames, so it depends on the rate
 * alone and must be made again when the rate changes. Only the per-thread FFT plan is kept between
 * calls.
 */
#include "core/playback/spectrum_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <kiss_fft.h>
#include <kiss_fftr.h>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace qorvel {

namespace {

constexpr int BINS = CHUNK / 2 + 1;

struct FreeDeleter {
    // The plans come from KissFFT's own allocator, so they go back through kiss_fft_free and not
    // through delete.
    void operator()(void* p) const { kiss_fft_free(p); }
};
using RealPlan = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, FreeDeleter>;
using ComplexPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, FreeDeleter>;

// Magnitudes |X_k| for k = 0 .. n/2 of the real signal x.
std::vector<float> magnitudes(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<float> mag(static_cast<size_t>(n / 2 + 1));
    // kiss_fftr takes even lengths only, and its plan holds scratch space that a transform writes
    // to, so threads must not share one.
    if (n == CHUNK) {
        // The plan of the common length is made once per thread.
        thread_local RealPlan plan(kiss_fftr_alloc(CHUNK, 0, nullptr, nullptr));
        if (!plan)
            throw SpectrumError("FFT plan could not be made");
        std::vector<kiss_fft_cpx> out(static_cast<size_t>(BINS));
        kiss_fftr(plan.get(), x.data(), out.data());
        for (size_t k = 0; k < mag.size(); ++k)
            mag[k] = std::hypot(out[k].r, out[k].i);
        return mag;
    }
    // Any other length (odd ones too) through the complex transform.
    ComplexPlan plan(kiss_fft_alloc(n, 0, nullptr, nullptr));
    if (!plan)
        throw SpectrumError("FFT plan could not be made");
    std::vector<kiss_fft_cpx> in(static_cast<size_t>(n));
    std::vector<kiss_fft_cpx> out(static_cast<size_t>(n));
    for (int m = 0; m < n; ++m)
        in[static_cast<size_t>(m)] = kiss_fft_cpx{x[static_cast<size_t>(m)], 0.0f};
    kiss_fft(plan.get(), in.data(), out.data());
    // The upper half of a real signal's spectrum mirrors the lower, so n / 2 + 1 bins are enough:
    // for n = 5, bins 0 to 2.
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::hypot(out[k].r, out[k].i);
    return mag;
}

} // namespace

BandTable band_bins(int rate) {
    const double r = rate;
    const double step = 1.0 / (CHUNK * (1.0 / r));
    std::array<double, BINS> freq{};
    for (int k = 0; k < BINS; ++k)
        freq[static_cast<size_t>(k)] = k * step;
    // Keeps the top edge below half the rate: at 22050 Hz it is 10473.75 instead of 16000.
    const double top = std::min(F_MAX, r / 2.0 * 0.95);
    std::array<int, BANDS + 1> edge_bin{};
    for (int j = 0; j <= BANDS; ++j) {
        const double edge = F_MIN * std::pow(top / F_MIN, static_cast<double>(j) / BANDS);
        edge_bin[static_cast<size_t>(j)] =
            static_cast<int>(std::lower_bound(freq.begin(), freq.end(), edge) - freq.begin());
    }
    BandTable table{};
    for (int i = 0; i < BANDS; ++i) {
        const int lo = edge_bin[static_cast<size_t>(i)];
        // At low frequencies several edges fall on one bin. At 48000 Hz a bin is 23.4375 Hz wide,
        // edges 1 to 3 (about 47, 56 and 66 Hz) all give bin 3, and lo + 1 lets bands 1 to 3 each
        // read it instead of being empty.
        const int hi = std::min(std::max(lo + 1, edge_bin[static_cast<size_t>(i) + 1]), BINS);
        table[static_cast<size_t>(i)] = BandRange{lo, hi};
    }
    return table;
}

SpectrumLevels compute_levels(QByteArrayView raw, int channels, const BandTable& bands) {
    if (channels < 1)
        throw SpectrumError("channel count " + std::to_string(channels) + " is not positive");
    if (raw.size() % 2 != 0)
        throw SpectrumError("buffer of " + std::to_string(raw.size()) +
                            " bytes is not whole 16-bit samples");
    const qsizetype samples = raw.size() / 2;
    if (samples == 0)
        throw SpectrumError("empty buffer");
    if (samples % channels != 0)
        throw SpectrumError(std::to_string(samples) + " samples are not whole frames of " +
                            std::to_string(channels) + " channels");
    const auto n = static_cast<size_t>(samples / channels);

    std::vector<float> x(n);
    for (size_t f = 0; f < n; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            std::int16_t v;
            // Copying the bytes avoids a misaligned read, as raw need not start at an even
            // address.
            std::memcpy(&v, raw.data() + 2 * (f * static_cast<size_t>(channels) + c), 2);
            sum += static_cast<float>(v) / 32768.0f;
        }
        x[f] = channels > 1 ? sum / static_cast<float>(channels) : sum;
    }
    // Symmetric Hann window in 32-bit floats; its sum taken in 64 bits.
    double window_sum = 0.0;
    for (size_t m = 0; m < n; ++m) {
        // A single frame would divide by n - 1 = 0, so it gets the weight 1.
        const float w =
            n == 1 ? 1.0f
                   : static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / (n - 1)));
        window_sum += w;
        x[m] *= w;
    }
    std::vector<float> mag = magnitudes(x);
    // A sine of amplitude A centred on a bin gives a magnitude of A times half the window sum;
    // dividing by that makes full scale about 1.0, or 0 dB, at any buffer length.
    const auto scale = static_cast<float>(window_sum / 2.0);
    for (float& v : mag)
        v /= scale;

    SpectrumLevels levels{};
    for (int i = 0; i < BANDS; ++i) {
        const BandRange band = bands[static_cast<size_t>(i)];
        // Checked before the search below reads the range: 1024 frames give 513 bins, too few for
        // the upper bands of a 48000 Hz table.
        if (band.lo < 0 || band.hi > static_cast<int>(mag.size()))
            throw SpectrumError("band " + std::to_string(i) + " (" + std::to_string(band.lo) + "-" +
                                std::to_string(band.hi) + ") lies beyond the " +
                                std::to_string(mag.size()) + " bins of the buffer");
        double peak = 0.0;
        if (band.hi > band.lo)
            peak = *std::max_element(mag.begin() + band.lo, mag.begin() + band.hi);
        // The small addend keeps the logarithm finite: a peak of 0 gives -200 dB, which ends as
        // level 0.
        double db = 20.0 * std::log10(peak + 1e-10);
        db += HF_TILT_DB * i / (BANDS - 1);
        // With the floor at -62 and the ceiling at -10, -36 dB gives 26 / 52 = 0.5; values outside
        // the window are clamped below.
        const double lv = (db - DB_FLOOR) / (DB_CEIL - DB_FLOOR);
        levels[static_cast<size_t>(i)] = std::min(1.0, std::max(0.0, lv));
    }
    return levels;
}

} // namespace qorvel
