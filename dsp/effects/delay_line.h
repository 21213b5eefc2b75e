#pragma once

// Delay lines: a ring of whole samples with a delay counted in samples, and a ring with a
// delay in seconds read by linear interpolation. Mono and stereo classes share one body per
// family; the stereo channels share every position and the delay.

#include "dsp/common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kelvane {

// Ring of whole samples. Writes wrap at `delay` (≤ `capacity`); age k (1 = latest) lives at
// (write_position − k) modulo delay, so every read stays inside the active ring whatever k is.
template <unsigned Channels> class sample_delay_ring {
public:
    // New delay in samples, at most `capacity` and at least 1 (a ring needs one slot); the
    // history is kept.
    void set_delay(unsigned samples_delay) {
        if (samples_delay == delay)
            return;
        delay = std::clamp(samples_delay, 1u, capacity);
        // A shortened ring must not leave the write position outside it.
        if (write_position >= delay)
            write_position %= delay;
    }
    // Silences the history; positions are kept.
    void clear() {
        for (auto& channel : samples)
            std::fill_n(channel.get(), capacity, 0.0);
    }

    unsigned capacity;
    unsigned delay;
    unsigned write_position;
    std::unique_ptr<double[]> samples[Channels]; // left (or only) channel first

protected:
    // `count` samples of history, at least one.
    explicit sample_delay_ring(unsigned count)
        : capacity(std::max(count, 1u)), delay(capacity), write_position(0) {
        for (auto& channel : samples)
            channel = std::make_unique<double[]>(capacity);
    }
    ~sample_delay_ring() = default;

    void advance() {
        if (++write_position >= delay)
            write_position = 0;
    }
    // Index of age k; age 0 and age `delay` are the same slot, the oldest one.
    unsigned age_index(unsigned k) const {
        const unsigned back = k % delay;
        return back <= write_position ? write_position - back : write_position + delay - back;
    }
    static bool outside_taps(unsigned k, unsigned capacity) { return k == 0 || k > capacity; }
};

// Ring read by linear interpolation. Every value is stored twice (at p and M + p), and so is
// its difference from the previous input, so a read needs no wrap test and costs one multiply
// and one add.
template <unsigned Channels> class interpolated_delay_ring {
public:
    // Host rate in Hz. On change the ring is resized for `max_delay`; the history is always
    // cleared.
    void set_sample_rate(double rate) {
        if (differs(rate, sample_rate)) {
            sample_rate = rate;
            sample_period = 1.0 / rate;
            length = ring_length(max_delay, rate);
            allocate();
            delay = std::max(delay, 2.0 * sample_period);
            place_read();
        }
        for (unsigned c = 0; c < Channels; ++c) {
            std::fill_n(samples[c].get(), 2 * length, 0.0);
            std::fill_n(differences[c].get(), 2 * length, 0.0);
        }
        write_position = 0;
        previous_position = length - 1;
    }
    // Delay in seconds, at least two sample periods.
    void set_delay(double seconds) {
        const double d = std::max(seconds, 2.0 * sample_period);
        if (!differs(d, delay))
            return;
        delay = d;
        place_read();
    }

    double sample_rate;
    double sample_period;
    double max_delay;
    unsigned length;
    std::unique_ptr<double[]> samples[Channels];     // left (or only) channel first
    std::unique_ptr<double[]> differences[Channels]; // left (or only) channel first
    unsigned write_position;
    unsigned previous_position;
    double delay;
    unsigned read_offset;
    double fraction;

protected:
    // `rate` in Hz, `maximum_delay` in seconds.
    interpolated_delay_ring(double rate, double maximum_delay)
        : sample_rate(rate), sample_period(1.0 / rate), max_delay(maximum_delay),
          length(ring_length(maximum_delay, rate)), write_position(0),
          previous_position(length - 1), delay(4.0 / rate) {
        allocate();
        place_read();
    }
    ~interpolated_delay_ring() = default;

    void write_channel(unsigned c, double x) {
        const unsigned p = write_position;
        double* s = samples[c].get();
        double* d = differences[c].get();
        const double difference = x - s[previous_position];
        s[p] = x;
        s[length + p] = x;
        d[p] = difference;
        d[length + p] = difference;
    }
    void advance() {
        previous_position = write_position;
        if (++write_position >= length)
            write_position = 0;
    }
    // Interpolated value of channel c: `weight`·(age n) + (1 − weight)·(age n + 1), with
    // i = M + write_position − n.
    double read_channel(unsigned c, unsigned i, double weight) const {
        return samples[c][i - 1] + weight * differences[c][i];
    }
    // Read index for the stored delay.
    unsigned stored_index() const { return write_position + read_offset; }

    // Splits a delay of `x` samples into whole samples n and a fraction. The delay is held
    // at 1 sample or more and just below M, so n ≤ M − 1 and both interpolated ages (n and
    // n + 1 ≤ M) are still in the ring, whatever the caller asks for.
    void split(double x, unsigned* whole, double* part) const {
        const double limit = std::nextafter(static_cast<double>(length), 0.0);
        const double held = x >= 1.0 ? std::min(x, limit) : 1.0; // a NaN becomes 1
        const double n = std::floor(held);
        *whole = static_cast<unsigned>(n);
        *part = held - n;
    }

private:
    // M = ⌈max_delay·fs⌉, with room for the shortest delay (two samples) plus the older
    // neighbour, and small enough that 2M indexes in 32 bits.
    static unsigned ring_length(double maximum_delay, double rate) {
        const double m = std::ceil(maximum_delay * rate);
        constexpr double kLargest = 0x7fffffff;
        return m >= 3.0 ? static_cast<unsigned>(std::min(m, kLargest)) : 3u;
    }
    void allocate() {
        for (unsigned c = 0; c < Channels; ++c) {
            samples[c] = std::make_unique<double[]>(2 * size_t{length});
            differences[c] = std::make_unique<double[]>(2 * size_t{length});
        }
    }
    void place_read() {
        unsigned n = 0;
        split(sample_rate * delay, &n, &fraction);
        read_offset = length - n;
    }
};

} // namespace kelvane

class QL_Sample_Delay_Line_Mono : public kelvane::sample_delay_ring<1> {
public:
    // `count` samples of capacity (at least 1); the delay starts at the capacity.
    explicit QL_Sample_Delay_Line_Mono(unsigned count) : sample_delay_ring(count) {}
    virtual ~QL_Sample_Delay_Line_Mono() = default;

    void write(double x) {
        samples[0][write_position] = x;
        advance();
    }
    // The oldest value of the ring (age `delay`), the one the next write replaces.
    void read(double* out) const { *out = samples[0][write_position]; }
    // Age k, 1 = the latest write; k is taken modulo the delay.
    double tap(unsigned k) const { return samples[0][age_index(k)]; }
    // As tap, but 0.0 when k is 0 or beyond the capacity.
    void tap_or_zero(unsigned k, double* out) const {
        *out = outside_taps(k, capacity) ? 0.0 : tap(k);
    }
};

class QL_Sample_Delay_Line_Stereo : public kelvane::sample_delay_ring<2> {
public:
    explicit QL_Sample_Delay_Line_Stereo(unsigned count) : sample_delay_ring(count) {}
    virtual ~QL_Sample_Delay_Line_Stereo() = default;

    void write(double left, double right) {
        samples[0][write_position] = left;
        samples[1][write_position] = right;
        advance();
    }
    void read(double* left, double* right) const {
        *left = samples[0][write_position];
        *right = samples[1][write_position];
    }
    void tap(unsigned k, double* left, double* right) const {
        const unsigned i = age_index(k);
        *left = samples[0][i];
        *right = samples[1][i];
    }
    void tap_or_zero(unsigned k, double* left, double* right) const {
        if (outside_taps(k, capacity)) {
            *left = 0.0;
            *right = 0.0;
            return;
        }
        tap(k, left, right);
    }
};

class QL_Fractional_Delay_Line_Linear_Interpolation_Mono
    : public kelvane::interpolated_delay_ring<1> {
public:
    // `sample_rate_hz` in Hz; `max_delay_seconds` fixes the ring length. Delay starts at four
    // sample periods.
    QL_Fractional_Delay_Line_Linear_Interpolation_Mono(double sample_rate_hz,
                                                       double max_delay_seconds)
        : interpolated_delay_ring(sample_rate_hz, max_delay_seconds) {}
    virtual ~QL_Fractional_Delay_Line_Linear_Interpolation_Mono() = default;

    void write(double x) {
        write_channel(0, x);
        advance();
    }
    // The value `delay` seconds ago, interpolated between its two neighbouring samples.
    void read(double* out) const { *out = read_channel(0, stored_index(), 1.0 - fraction); }
    // The value `seconds` ago, without storing that delay.
    void read_at(double seconds, double* out) const {
        unsigned n = 0;
        double part = 0.0;
        split(sample_rate * seconds, &n, &part);
        *out = read_channel(0, length + write_position - n, 1.0 - part);
    }
};

class QL_Fractional_Delay_Line_Linear_Interpolation_Stereo
    : public kelvane::interpolated_delay_ring<2> {
public:
    QL_Fractional_Delay_Line_Linear_Interpolation_Stereo(double sample_rate_hz,
                                                         double max_delay_seconds)
        : interpolated_delay_ring(sample_rate_hz, max_delay_seconds) {}
    virtual ~QL_Fractional_Delay_Line_Linear_Interpolation_Stereo() = default;

    void write(double left, double right) {
        write_channel(0, left);
        write_channel(1, right);
        advance();
    }
    void read(double* left, double* right) const {
        const unsigned i = stored_index();
        *left = read_channel(0, i, 1.0 - fraction);
        *right = read_channel(1, i, 1.0 - fraction);
    }
    void read_at(double seconds, double* left, double* right) const {
        unsigned n = 0;
        double part = 0.0;
        split(sample_rate * seconds, &n, &part);
        const unsigned i = length + write_position - n;
        *left = read_channel(0, i, 1.0 - part);
        *right = read_channel(1, i, 1.0 - part);
    }
};
