#include "dsp/effects/sub_octave.h"
#include "tests/support/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Array allocations can be made to fail, to see what a failed resize leaves behind. The
// replaced allocator pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_fail_arrays{false};
} // namespace

void* operator new[](std::size_t size) {
    if (g_fail_arrays.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using kelvane::test::on_every_lane_set;

std::vector<double> test_signal(unsigned frames, double step) {
    std::vector<double> x(frames);
    for (unsigned i = 0; i < frames; ++i)
        x[i] = std::sin(step * i) + 0.3 * std::sin(0.011 * i * i);
    return x;
}

// Calls `process(first, frames)` over `total` frames in blocks of `block`; given `cut_for`, each
// block is cut where that effect's grains change, as the engine cuts it.
template <class Process, class Effect = QL_Sub_Octave_Effect_Mono>
void for_blocks(size_t total, unsigned block, Process process, const Effect* cut_for = nullptr) {
    for (size_t start = 0; start < total; start += block) {
        const unsigned frames = static_cast<unsigned>(std::min<size_t>(block, total - start));
        for (unsigned done = 0; done < frames;) {
            const unsigned rest = frames - done;
            const unsigned piece =
                cut_for ? std::min(rest, cut_for->frames_without_grain_change()) : rest;
            process(start + done, piece);
            done += piece;
        }
    }
}

// Feeds `x` through `effect` in blocks of `block` frames.
template <class Effect> void run_blocks(Effect& effect, std::vector<double>& x, unsigned block) {
    for_blocks(x.size(), block,
               [&](size_t first, unsigned frames) { effect.process(x.data() + first, frames); });
}

// The same, cut where grains change.
void run_cut_blocks(QL_Sub_Octave_Effect_Mono& effect, std::vector<double>& x, unsigned block) {
    for_blocks(
        x.size(), block,
        [&](size_t first, unsigned frames) { effect.process(x.data() + first, frames); }, &effect);
}

TEST(SubOctave, GrainLengthIsATenthOfASecondAndAtLeastOne) {
    struct Case {
        double rate;
        unsigned n;
    };
    for (Case c : {Case{44100, 4410}, Case{48000, 4800}, Case{11025, 1102}, Case{96000, 9600},
                   Case{10, 1}, Case{5, 1}}) {
        QL_Sub_Octave_Effect_Mono effect(1.0 / c.rate);
        EXPECT_EQ(effect.grain_length, c.n) << c.rate;
        EXPECT_EQ(effect.idle_length, c.n) << c.rate;
    }
}

TEST(SubOctave, StartStateStaggersTheTwoGrainPairs) {
    QL_Sub_Octave_Effect_Stereo effect(1.0 / 44100.0);
    const unsigned n = 4410;
    const bool idle[] = {false, true, false, true};
    const unsigned write[] = {0, 0, n / 2, n / 2};
    const unsigned read[] = {0, n, 0, n};
    for (unsigned g = 0; g < 4; ++g) {
        EXPECT_EQ(effect.grains[g].idle, idle[g]) << g;
        EXPECT_EQ(effect.grains[g].write_index, write[g]) << g;
        EXPECT_EQ(effect.read_index[g], read[g]) << g;
    }
    EXPECT_DOUBLE_EQ(effect.filter_period, 0.5 / 44100.0);
    EXPECT_EQ(effect.upsampler->cutoff, 5000.0);
    EXPECT_EQ(effect.upsampler->q, 0.9);
    EXPECT_EQ(effect.upsampler->sample_period, effect.filter_period);
    // Normalised Hann: 0 at the ends, 2·0.8165 in the middle, symmetric.
    EXPECT_EQ(effect.window[0], 0.0);
    EXPECT_DOUBLE_EQ(effect.window[n], 2.0 * 0.8165);
    EXPECT_DOUBLE_EQ(effect.window[n / 2], 0.8165);
    EXPECT_NEAR(effect.window[3], effect.window[2 * n - 3], 1e-12);
}

// Right after reset only grain 1 is audible for N samples: output t is the t-th windowed
// point of the upsampled input, played at one point per input sample.
TEST(SubOctave, FirstGrainPlaysTheWindowedUpsampledSignalAtHalfSpeed) {
    for (double rate : {44100.0, 11025.0}) {
        SCOPED_TRACE(rate);
        QL_Sub_Octave_Effect_Mono effect(1.0 / rate);
        const unsigned n = effect.grain_length;
        std::vector<double> x = test_signal(n, 0.05);

        QL_LowPass_BiQuad_Mono reference(effect.filter_period);
        reference.set_cutoff(5000.0);
        reference.set_q(0.9);
        std::vector<double> u(2 * n);
        for (unsigned j = 0; j < n; ++j) {
            reference.process_sample(x[j], &u[2 * j]);
            reference.process_sample(0.0, &u[2 * j + 1]);
        }

        run_blocks(effect, x, 1000);
        for (unsigned t = 0; t < n; ++t)
            ASSERT_EQ(x[t], effect.window[t] * u[t]) << t;
    }
}

// The effect as plainly described: per block, every grain write, then every read.
class ReferenceSubOctave {
public:
    explicit ReferenceSubOctave(const QL_Sub_Octave_Effect_Mono& effect)
        : n_(effect.grain_length), window_(effect.window.get(), effect.window.get() + 2 * n_),
          upsampler_(effect.filter_period) {
        upsampler_.set_cutoff(5000.0);
        upsampler_.set_q(0.9);
        for (auto& b : buffers_)
            b.assign(2 * n_, 0.0);
    }
    void process(double* x, unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) {
            double a = 0.0, b = 0.0;
            upsampler_.process_sample(x[i], &a);
            upsampler_.process_sample(0.0, &b);
            for (unsigned g = 0; g < 4; ++g) {
                unsigned& j = write_[g];
                if (idle_[g]) {
                    if (++j >= n_) {
                        j = 0;
                        idle_[g] = false;
                    }
                } else {
                    buffers_[g][2 * j] = window_[2 * j] * a;
                    buffers_[g][2 * j + 1] = window_[2 * j + 1] * b;
                    if (++j >= n_) {
                        j = 0;
                        idle_[g] = true;
                    }
                }
            }
        }
        for (unsigned i = 0; i < frames; ++i) {
            x[i] = buffers_[0][read_[0]] + buffers_[1][read_[1]] + buffers_[2][read_[2]] +
                   buffers_[3][read_[3]];
            for (unsigned& r : read_)
                r = r + 1 == 2 * n_ ? 0 : r + 1;
        }
    }

private:
    unsigned n_;
    std::vector<double> window_;
    QL_LowPass_BiQuad_Mono upsampler_;
    std::vector<double> buffers_[4];
    bool idle_[4] = {false, true, false, true};
    unsigned write_[4] = {0, 0, n_ / 2, n_ / 2};
    unsigned read_[4] = {0, n_, 0, n_};
};

// Block sizes from one frame to beyond the grain length: a block longer than N reads points
// written later in the same block, and that must hold too. Odd and tiny N stagger the pairs
// unevenly. Cut where grains change, any block gives what one call per frame gives, with the
// reads wrapping inside a call.
TEST(SubOctave, MatchesThePlainTwoPassAlgorithmForAnyBlockSize) {
    on_every_lane_set([] {
        for (double rate : {11025.0, 11035.0, 30.0}) {
            for (unsigned block : {1u, 37u, 128u, 129u, 1102u, 2205u, 8192u}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block);
                const std::vector<double> input = test_signal(5 * 2204 + 17, 0.21);
                QL_Sub_Octave_Effect_Mono effect(1.0 / rate);
                ReferenceSubOctave reference(effect);
                std::vector<double> x = input, expected = input;
                run_blocks(effect, x, block);
                run_blocks(reference, expected, block);
                ASSERT_EQ(x, expected);

                QL_Sub_Octave_Effect_Mono cut(1.0 / rate);
                ReferenceSubOctave per_frame(cut);
                x = input;
                expected = input;
                run_cut_blocks(cut, x, block);
                run_blocks(per_frame, expected, 1);
                ASSERT_EQ(x, expected);
            }
        }
    });
}

// Whole calls, calls cut where grains change, and calls longer than a grain.
TEST(SubOctave, StereoChannelsAreTwoIndependentMonoEffects) {
    struct Case {
        unsigned block;
        bool cut;
    };
    on_every_lane_set([] {
        for (Case c : {Case{500, false}, Case{1, false}, Case{8192, true}, Case{8192, false}}) {
            SCOPED_TRACE(testing::Message() << "block " << c.block << (c.cut ? ", cut" : ""));
            QL_Sub_Octave_Effect_Stereo stereo(1.0 / 48000.0);
            QL_Sub_Octave_Effect_Mono mono(1.0 / 48000.0);
            std::vector<double> left = test_signal(12000, 0.03), right = test_signal(12000, 0.17);
            std::vector<double> mono_left = left, mono_right = right;
            for_blocks(
                left.size(), c.block,
                [&](size_t first, unsigned frames) {
                    stereo.process(left.data() + first, right.data() + first, frames);
                },
                c.cut ? &stereo : nullptr);
            const auto run_mono = c.cut ? run_cut_blocks : run_blocks<QL_Sub_Octave_Effect_Mono>;
            run_mono(mono, mono_left, c.block);
            mono.reset();
            run_mono(mono, mono_right, c.block);
            EXPECT_EQ(left, mono_left);
            EXPECT_EQ(right, mono_right);
        }
    });
}

TEST(SubOctave, ResetSilencesAndProcessSampleLeavesTheSample) {
    QL_Sub_Octave_Effect_Stereo effect(1.0 / 44100.0);
    std::vector<double> left = test_signal(3000, 0.1), right = left;
    effect.process(left.data(), right.data(), 3000);
    effect.reset();
    std::vector<double> silence(9000, 0.0), silence_right(9000, 0.0);
    effect.process(silence.data(), silence_right.data(), 9000);
    EXPECT_EQ(silence, std::vector<double>(9000, 0.0));
    EXPECT_EQ(silence_right, std::vector<double>(9000, 0.0));

    double l = 0.25, r = -0.5;
    effect.process_sample(&l, &r);
    EXPECT_EQ(l, 0.25);
    EXPECT_EQ(r, -0.5);
}

TEST(SubOctave, NewPeriodResizesAndRestartsEveryGrain) {
    QL_Sub_Octave_Effect_Mono effect(1.0 / 44100.0);
    std::vector<double> x = test_signal(7000, 0.1);
    effect.process(x.data(), 7000);
    effect.set_sample_period(1.0 / 48000.0);
    EXPECT_EQ(effect.grain_length, 4800u);
    EXPECT_EQ(effect.idle_length, 4800u);
    EXPECT_DOUBLE_EQ(effect.filter_period, 0.5 / 48000.0);
    EXPECT_EQ(effect.upsampler->sample_period, effect.filter_period);
    EXPECT_FALSE(effect.grains[0].idle);
    EXPECT_EQ(effect.grains[2].write_index, 2400u);
    EXPECT_EQ(effect.read_index[1], 4800u);
    EXPECT_DOUBLE_EQ(effect.window[4800], 2.0 * 0.8165);

    // From here it behaves exactly like a new effect at the new rate, over the whole new size.
    QL_Sub_Octave_Effect_Mono fresh(1.0 / 48000.0);
    std::vector<double> a = test_signal(3 * 9600, 0.07), b = a;
    run_blocks(effect, a, 256);
    run_blocks(fresh, b, 256);
    EXPECT_EQ(a, b);
}

// A resize that cannot allocate keeps the old period with its buffers, and asking for the
// new period again, once memory is back, resizes then.
TEST(SubOctave, FailedResizeKeepsTheOldPeriodAndTheNextCallResizes) {
    QL_Sub_Octave_Effect_Mono effect(1.0 / 44100.0);
    g_fail_arrays = true;
    EXPECT_THROW(effect.set_sample_period(1.0 / 48000.0), std::bad_alloc);
    g_fail_arrays = false;
    EXPECT_EQ(effect.sample_period, 1.0 / 44100.0);
    EXPECT_DOUBLE_EQ(effect.filter_period, 0.5 / 44100.0);
    EXPECT_EQ(effect.grain_length, 4410u);

    effect.set_sample_period(1.0 / 48000.0);
    EXPECT_EQ(effect.grain_length, 4800u);
    EXPECT_DOUBLE_EQ(effect.filter_period, 0.5 / 48000.0);
    QL_Sub_Octave_Effect_Mono fresh(1.0 / 48000.0);
    std::vector<double> a = test_signal(3 * 9600, 0.07), b = a;
    run_blocks(effect, a, 256);
    run_blocks(fresh, b, 256);
    EXPECT_EQ(a, b);
}

} // namespace
