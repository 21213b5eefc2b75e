#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// The same audio must come out the same whatever blocks the host cuts it into, with every
// stage running (both ladders, FM carrier, sub-octave with blocks longer than a grain). Mono
// ladders of one type in both slots run side by side where the processor allows, in blocks
// but not in one-frame calls, so those must agree too.
TEST(KelvaneBlockSize, OutputIsIdenticalForEveryHostBlockSize) {
    const std::pair<int, int> slot_types[] = {{4, 7}, {4, 4}, {11, 11}};
    for (const auto& [one, two] : slot_types)
        for (double rate : {44100.0, 48000.0}) {
            for (std::uint32_t channels : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << "types " << one << " and " << two << ", " << rate
                                                << " Hz, " << channels << " channels");
                const Audio input = music(channels, static_cast<std::size_t>(rate * 2.5), rate);
                Audio reference;
                for (std::uint32_t block : {256u, 1u, 64u, 4096u, 8192u}) {
                    SCOPED_TRACE(testing::Message() << block << "-frame blocks");
                    Host host(rate, channels, block);
                    ASSERT_EQ(host.initialize(), kNoErr);
                    host.everything_on(one, two);
                    const Audio out = host.render(input, block);
                    ASSERT_EQ(host.last_status, kNoErr);
                    if (reference.empty()) {
                        reference = out;
                        continue;
                    }
                    for (std::uint32_t c = 0; c < channels; ++c)
                        for (std::size_t i = 0; i < out[c].size(); ++i)
                            ASSERT_EQ(out[c][i], reference[c][i])
                                << "channel " << c << " frame " << i;
                }
            }
        }
}

// How the host hands its buffers over: a buffer per channel (Render) apart from the input or
// rendered in place, or a buffer list (DoRender, in place) with a buffer per channel or both
// channels interleaved in one.
enum class Layout { channels, channels_in_place, planar_list, interleaved_list };

// Renders `input` laid out as `layout`, in blocks of `block` frames.
Audio render_in(Host& host, Layout layout, const Audio& input, std::uint32_t block) {
    if (layout == Layout::channels)
        return host.render(input, block);
    const auto channels = static_cast<std::uint32_t>(input.size());
    const std::size_t total = input[0].size();
    Audio buffers = input;
    std::vector<float> interleaved(channels * total);
    for (std::size_t i = 0; i < total; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            interleaved[channels * i + c] = input[c][i];
    for (std::size_t start = 0; start < total; start += block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, total - start));
        host.pump();
        if (layout == Layout::channels_in_place) {
            const float* in[2] = {};
            float* out[2] = {};
            for (std::uint32_t c = 0; c < channels; ++c)
                in[c] = out[c] = buffers[c].data() + start;
            EXPECT_EQ(host.engine->Render(in, out, n), kNoErr);
        } else {
            const auto bytes = static_cast<std::uint32_t>(n * sizeof(float));
            AudioBufferList list{};
            if (layout == Layout::interleaved_list) {
                list.mNumberBuffers = 1;
                list.mBuffers[0] = {channels, channels * bytes,
                                    interleaved.data() + channels * start};
            } else {
                list.mNumberBuffers = channels;
                for (std::uint32_t c = 0; c < channels; ++c)
                    list.mBuffers[c] = {1, bytes, buffers[c].data() + start};
            }
            std::uint32_t flags = 0;
            EXPECT_EQ(host.engine->DoRender(flags, list, list, n), kNoErr);
        }
        host.frames_rendered += n;
    }
    if (layout == Layout::interleaved_list)
        for (std::size_t i = 0; i < total; ++i)
            for (std::uint32_t c = 0; c < channels; ++c)
                buffers[c][i] = interleaved[channels * i + c];
    return buffers;
}

// One-frame calls and blocks give the same samples in every buffer layout, with the carrier
// plain or modulated, for input with non-finite and clipping samples.
TEST(KelvaneBlockSize, OneFrameCallsMatchBlocksInEveryLayout) {
    for (std::uint32_t channels : {1u, 2u}) {
        for (bool everything : {false, true}) {
            Audio input = music(channels, 3000, 48000);
            for (auto& channel : input) {
                channel[100] = std::numeric_limits<float>::quiet_NaN();
                channel[201] = std::numeric_limits<float>::infinity();
                channel[202] = -std::numeric_limits<float>::infinity();
                for (std::size_t i = 1000; i < 1100; ++i)
                    channel[i] *= 8.0f;
            }
            Audio reference;
            for (Layout layout : {Layout::channels, Layout::channels_in_place, Layout::planar_list,
                                  Layout::interleaved_list}) {
                if (layout == Layout::interleaved_list && channels == 1)
                    continue; // one channel: the same list as a buffer per channel
                for (std::uint32_t block : {512u, 1u}) {
                    SCOPED_TRACE(testing::Message()
                                 << channels << " channels, layout " << int(layout) << ", " << block
                                 << "-frame calls"
                                 << (everything ? ", everything on" : ", defaults"));
                    Host host(48000, channels, 512);
                    ASSERT_EQ(host.initialize(), kNoErr);
                    if (everything)
                        host.everything_on();
                    const Audio out = render_in(host, layout, input, block);
                    if (reference.empty()) {
                        reference = out;
                        continue;
                    }
                    for (std::uint32_t c = 0; c < channels; ++c)
                        for (std::size_t i = 0; i < 3000; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[c][i]),
                                      std::bit_cast<std::uint32_t>(reference[c][i]))
                                << "channel " << c << " frame " << i;
                }
            }
        }
    }
}

} // namespace
