#include "engine_test_support.h"

#include <gtest/gtest.h>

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

} // namespace
