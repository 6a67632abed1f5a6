#pragma once
// The 36 levels of the LED spectrum meter from one captured buffer: channels averaged, a Hann
// window, a real FFT, each band's largest magnitude in dB with a small rising tilt towards the
// high bands, and a fixed window from DB_FLOOR to DB_CEIL mapped onto 0..1.

#include <QByteArrayView>

#include <array>
#include <stdexcept>

namespace qorvel {

inline constexpr int BANDS = 36;
inline constexpr int CHUNK = 2048; // frames per captured buffer; the FFT length
inline constexpr double F_MIN = 40.0;
inline constexpr double F_MAX = 16000.0;
inline constexpr double DB_FLOOR = -62.0;
inline constexpr double DB_CEIL = -10.0;
inline constexpr double HF_TILT_DB = 6.0;

// Band i covers the FFT bins lo <= k < hi.
struct BandRange {
    int lo = 0;
    int hi = 0;
    bool operator==(const BandRange&) const = default;
};
using BandTable = std::array<BandRange, BANDS>;
using SpectrumLevels = std::array<double, BANDS>;

// A buffer that cannot be analysed; what() says why.
class SpectrumError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bands of a stream at `rate` Hz for buffers of CHUNK frames: 37 edges spaced geometrically
// from F_MIN to min(F_MAX, 95 % of half the rate), each band at least one bin wide.
BandTable band_bins(int rate);

// The levels of `raw` (interleaved signed 16-bit samples of `channels` channels, native order).
// Throws SpectrumError for a byte count that is not whole samples, a sample count that is not
// whole frames, an empty buffer, or a band beyond the buffer's spectrum.
SpectrumLevels compute_levels(QByteArrayView raw, int channels, const BandTable& bands);

} // namespace qorvel
