#include "dsp/oscillators/fm_live_oscillator.h"

#include "dsp/common.h"
#include "dsp/oscillators/sin_block.h"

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
        kelvane::sin_block(modulator, modulator, n);
        const double index = modulation_index;
        for (unsigned i = 0; i < n; ++i)
            carrier[i] = index * modulator[i] + carrier[i];
        kelvane::sin_block(carrier, out, n);
        out += n;
        count -= n;
    }
}
