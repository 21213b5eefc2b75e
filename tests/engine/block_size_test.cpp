#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// The same audio must come out the same whatever blocks the host cuts it into, with every
// stage running (both ladders, FM carrier, sub-octave with blocks longer than a grain).
TEST(KelvaneBlockSize, OutputIsIdenticalForEveryHostBlockSize) {
    for (double rate : {44100.0, 48000.0}) {
        for (std::uint32_t channels : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            const Audio input = music(channels, static_cast<std::size_t>(rate * 2.5), rate);
            Audio reference;
            for (std::uint32_t block : {256u, 1u, 64u, 4096u, 8192u}) {
                SCOPED_TRACE(testing::Message() << block << "-frame blocks");
                Host host(rate, channels, block);
                ASSERT_EQ(host.initialize(), kNoErr);
                host.everything_on(4, 7);
                const Audio out = host.render(input, block);
                ASSERT_EQ(host.last_status, kNoErr);
                if (reference.empty()) {
                    reference = out;
                    continue;
                }
                for (std::uint32_t c = 0; c < channels; ++c)
                    for (std::size_t i = 0; i < out[c].size(); ++i)
                        ASSERT_EQ(out[c][i], reference[c][i]) << "channel " << c << " frame " << i;
            }
        }
    }
}

// The one-frame path gives the block path's samples in every buffer layout, with the carrier
// plain or modulated, for input with non-finite and clipping samples.
TEST(KelvaneBlockSize, OneFrameCallsMatchBlocksInEveryLayout) {
    enum class Layout { mono, planar, interleaved };
    for (Layout layout : {Layout::mono, Layout::planar, Layout::interleaved}) {
        for (bool everything : {false, true}) {
            SCOPED_TRACE(testing::Message() << "layout " << int(layout)
                                            << (everything ? ", everything on" : ", defaults"));
            const std::uint32_t channels = layout == Layout::mono ? 1 : 2;
            Audio input = music(channels, 3000, 48000);
            for (auto& channel : input) {
                channel[100] = std::numeric_limits<float>::quiet_NaN();
                channel[201] = std::numeric_limits<float>::infinity();
                for (std::size_t i = 1000; i < 1100; ++i)
                    channel[i] *= 8.0f;
            }
            Audio results[2];
            for (std::uint32_t block : {512u, 1u}) {
                Host host(48000, channels, 512);
                ASSERT_EQ(host.initialize(), kNoErr);
                if (everything)
                    host.everything_on();
                Audio& out = results[block == 1];
                if (layout != Layout::interleaved) {
                    out = host.render(input, block);
                    continue;
                }
                std::vector<float> buffer(2 * 3000);
                for (std::size_t i = 0; i < 3000; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer[2 * i + c] = input[c][i];
                for (std::uint32_t start = 0; start < 3000; start += block) {
                    const std::uint32_t n = std::min(block, 3000 - start);
                    host.pump();
                    AudioBufferList list{1,
                                         {{2, static_cast<std::uint32_t>(n * 2 * sizeof(float)),
                                           buffer.data() + 2 * start}}};
                    std::uint32_t flags = 0;
                    ASSERT_EQ(host.engine->DoRender(flags, list, list, n), kNoErr);
                    host.frames_rendered += n;
                }
                out.assign(2, std::vector<float>(3000));
                for (std::size_t i = 0; i < 3000; ++i)
                    for (int c = 0; c < 2; ++c)
                        out[c][i] = buffer[2 * i + c];
            }
            for (std::uint32_t c = 0; c < channels; ++c)
                for (std::size_t i = 0; i < 3000; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(results[1][c][i]),
                              std::bit_cast<std::uint32_t>(results[0][c][i]))
                        << "channel " << c << " frame " << i;
        }
    }
}

} // namespace
