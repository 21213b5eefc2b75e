#include "dsp/oscillators/fm_live_oscillator.h"

#include "dsp/common.h"
#include "dsp/oscillators/sin_block.h"

#include <bit>
#include <cstdint>

QL_FM_Live_Oscillator::QL_FM_Live_Oscillator(double period, double tone_hz, double start_phase)
    : two_pi(kelvane::kTwoPi), sample_period(period), tone(tone_hz), carrier_angle(0.0),
      carrier_step(tone_hz * kelvane::kTwoPi * period), modulation_factor(0.0),
      modulation_index(0.0), modulator_angle(0.0), modulator_step(0.0),
      carrier_offset(kelvane::kTwoPi * start_phase), modulator_offset(0.0) {}

void QL_FM_Live_Oscillator::set_tone(double tone_hz) {
    tone = tone_hz;
    carrier_step = tone_hz * two_pi * sample_period;
    modulator_step = carrier_step * modulation_factor;
}

void QL_FM_Live_Oscillator::set_modulation_factor(double factor) {
    modulation_factor = factor;
    modulator_step = carrier_step * factor;
    modulator_offset = factor * carrier_offset;
}

void QL_FM_Live_Oscillator::set_modulation_index(double index_radians) {
    modulation_index = index_radians;
}

void QL_FM_Live_Oscillator::set_sample_period(double period) {
    sample_period = period;
    carrier_angle = 0.0;
    modulator_angle = 0.0;
}

namespace {

// With a zero index, index * sin(m) + c is c to the bit when every m and c is finite and no c
// is -0 (+-0 added to -0 could give +0). One pass over the bits says whether that holds, so
// the modulator's sines can be skipped without changing a single output.
bool unmodulated_sum_is_exact(const double* modulator, const double* carrier, unsigned n) {
    constexpr std::uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
    constexpr std::uint64_t kLargestFiniteBits = 0x7fefffffffffffffULL;
    constexpr std::uint64_t kMinusZeroBits = 0x8000000000000000ULL;
    // Every test leaves its verdict in the top bit and uses only integer operations, so the
    // loop vectorises: kLargestFiniteBits - magnitude wraps exactly for infinity and NaN, and
    // ~(x | -x) has the top bit set exactly for x == 0.
    std::uint64_t bad = 0;
    for (unsigned i = 0; i < n; ++i) {
        const std::uint64_t m = std::bit_cast<std::uint64_t>(modulator[i]);
        const std::uint64_t c = std::bit_cast<std::uint64_t>(carrier[i]);
        const std::uint64_t from_minus_zero = c ^ kMinusZeroBits;
        bad |= (kLargestFiniteBits - (m & kMagnitudeBits)) |
               (kLargestFiniteBits - (c & kMagnitudeBits)) |
               ~(from_minus_zero | (0 - from_minus_zero));
    }
    return (bad >> 63) == 0;
}

} // namespace

void QL_FM_Live_Oscillator::next_samples(double* out, unsigned count) {
    // The angle recurrence is serial and cheap; the sines dominate, so the angles of a chunk
    // are laid out first and both sines then run as vector loops.
    constexpr unsigned kChunk = 128;
    double modulator[kChunk];
    double carrier[kChunk];
    while (count > 0) {
        const unsigned n = count < kChunk ? count : kChunk;
        for (unsigned i = 0; i < n; ++i) {
            modulator[i] = modulator_offset + modulator_angle;
            carrier[i] = carrier_offset + carrier_angle;
            advance();
        }
        const double index = modulation_index;
        // The modulator angle has advanced all the same, so a later index continues exactly.
        if (index != 0.0 || !unmodulated_sum_is_exact(modulator, carrier, n)) {
            kelvane::sin_block(modulator, modulator, n);
            for (unsigned i = 0; i < n; ++i)
                carrier[i] = index * modulator[i] + carrier[i];
        }
        kelvane::sin_block(carrier, out, n);
        out += n;
        count -= n;
    }
}
