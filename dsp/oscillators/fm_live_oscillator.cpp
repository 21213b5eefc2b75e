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

// With a zero index, index * sin(m) + c is c to the bit when m and c are finite and c is not
// -0 (+-0 added to -0 could give +0). Each test leaves its verdict in the top bit and uses only
// integer operations: kLargestFiniteBits - magnitude wraps exactly for infinity and NaN, and
// ~(x | -x) has the top bit set exactly for x == 0. Skipping the modulator's sines where no
// sample of a block sets it changes no output.
std::uint64_t unmodulated_sum_inexact(double modulator, double carrier) {
    constexpr std::uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
    constexpr std::uint64_t kLargestFiniteBits = 0x7fefffffffffffffULL;
    constexpr std::uint64_t kMinusZeroBits = 0x8000000000000000ULL;
    const std::uint64_t m = std::bit_cast<std::uint64_t>(modulator);
    const std::uint64_t c = std::bit_cast<std::uint64_t>(carrier);
    const std::uint64_t from_minus_zero = c ^ kMinusZeroBits;
    return (kLargestFiniteBits - (m & kMagnitudeBits)) |
           (kLargestFiniteBits - (c & kMagnitudeBits)) | ~(from_minus_zero | (0 - from_minus_zero));
}

} // namespace

// Inlined into next_arguments, so that the angles stay in registers.
#define KELVANE_LAYOUT_INLINE inline __attribute__((always_inline))

// Lays out `count` angles of both sines from locals (`out` could alias the members, which
// would keep them in memory) and returns the tests of both shortcuts, which only a zero index
// needs: bit 63 of the first says the sum may be inexact, of the second that an angle is
// beyond the reduced range.
template <bool Tests>
KELVANE_LAYOUT_INLINE void QL_FM_Live_Oscillator::lay_out(double* modulator, double* out,
                                                          unsigned count, std::uint64_t& inexact,
                                                          std::uint64_t& beyond) {
    double carrier = carrier_angle;
    double modulator_now = modulator_angle;
#pragma GCC unroll 4
    for (unsigned i = 0; i < count; ++i) {
        const double m = modulator_offset + modulator_now;
        const double c = carrier_offset + carrier;
        modulator[i] = m;
        out[i] = c;
        if constexpr (Tests) {
            inexact |= unmodulated_sum_inexact(m, c);
            beyond |= kelvane::sin_block_beyond(c);
        }
        advance(carrier, carrier_step, two_pi);
        advance(modulator_now, modulator_step, two_pi);
    }
    carrier_angle = carrier;
    modulator_angle = modulator_now;
}

bool QL_FM_Live_Oscillator::tested_arguments(double* out, unsigned count) {
    // The angle recurrence is serial and cheap; the sines dominate, so the angles are laid out
    // first and the sines then run as vector loops.
    double modulator[kArgumentChunk];
    const double index = modulation_index;
    std::uint64_t inexact = 0;
    std::uint64_t beyond = 0;
    if (index == 0.0) {
        lay_out<true>(modulator, out, count, inexact, beyond);
        // The modulator angle has advanced all the same, so a later index continues exactly.
        if ((inexact >> 63) == 0)
            return (beyond >> 63) == 0;
    } else {
        lay_out<false>(modulator, out, count, inexact, beyond);
    }
    // Every element the call reads was written above; GCC cannot see that through the loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    kelvane::sin_block(modulator, modulator, count);
#pragma GCC diagnostic pop
    beyond = 0;
    for (unsigned i = 0; i < count; ++i) {
        out[i] = index * modulator[i] + out[i];
        beyond |= kelvane::sin_block_beyond(out[i]);
    }
    return (beyond >> 63) == 0;
}

void QL_FM_Live_Oscillator::next_samples(double* out, unsigned count) {
    while (count > 0) {
        const unsigned n = count < kArgumentChunk ? count : kArgumentChunk;
        if (next_arguments(out, n))
            kelvane::sin_block_reduced(out, out, n);
        else
            kelvane::sin_block(out, out, n);
        out += n;
        count -= n;
    }
}
