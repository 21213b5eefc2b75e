// The render path must never allocate or lock. This program replaces the global allocator and
// interposes the pthread lock calls so that it can count both around render calls; it also
// makes chosen allocations fail to exercise Initialize's out-of-memory path.

#include "engine/hosted_effect.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

// The replaced allocator pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Constant initialisation gives these atomics their values before any constructor runs, so
// allocations made ahead of main already find them usable.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};
// When > 0, the allocation with this ordinal (counted from arming) fails.
std::atomic<long> g_fail_at{0};
// Advances only while g_fail_at is above zero. A test resets it and g_failed before arming, then
// reads g_failed to learn whether the chosen ordinal was ever reached.
std::atomic<long> g_seen{0};
std::atomic<bool> g_failed{false};

// Shared by all four operator new forms. It reports failure as null and leaves it to the callers
// to throw or pass the null on.
void* allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (const long fail_at = g_fail_at.load(std::memory_order_relaxed); fail_at > 0) {
        // fetch_add returns the old value, hence the + 1. With fail_at 3 the first two calls pass,
        // the third fails and the fourth passes again, so each arming fails a single allocation.
        if (g_seen.fetch_add(1, std::memory_order_relaxed) + 1 == fail_at) {
            g_failed = true;
            return nullptr;
        }
    }
    // malloc(0) may return null, which the callers would take for exhausted memory.
    return std::malloc(size == 0 ? 1 : size);
}

using lock_fn = int (*)(pthread_mutex_t*);
lock_fn real_lock() {
    // RTLD_NEXT finds the definition after this program's own, which is the library's; a plain
    // lookup could find the wrapper below and recurse. The static keeps the result, so the lookup
    // happens once.
    static const lock_fn fn = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
// An injected failure shows up here as a null result, since this form must not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is not needed, because free knows the extent of the block.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

// Defined in the program with C linkage, this takes the place of the library's function for
// callers that resolve the symbol dynamically. It counts, then forwards to the real lock.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    if (g_counting.load(std::memory_order_relaxed))
        g_locks.fetch_add(1, std::memory_order_relaxed);
    return real_lock()(mutex);
}

namespace {

using namespace kelvane;
using namespace kelvane::test;

// Opens a counting window for its scope. The totals survive the destructor, but tests copy them
// inside the window and assert outside it, so the test framework's own allocations are not
// counted.
struct Counted {
    Counted() {
        g_allocations = 0;
        g_locks = 0;
        g_counting = true;
    }
    ~Counted() { g_counting = false; }
};

// Shows that both hooks really fire. Without this, the zeros expected by the next test could
// simply mean that nothing was being counted.
TEST(KelvaneRealtime, TheCountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    real_lock(); // resolved before counting
    long allocations, locks;
    {
        Counted counted;
        static int* volatile sink;
        sink = new int(3); // kept: the store to a volatile cannot be elided
        delete sink;
        std::lock_guard<std::mutex> guard(mutex);
        allocations = g_allocations;
        locks = g_locks;
    }
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(locks, 1);
}

TEST(KelvaneRealtime, RenderingAndParameterTrafficAllocateNothingAndTakeNoLock) {
    for (std::uint32_t channels : {1u, 2u}) {
        Host host(48000, channels, 8192);
        ASSERT_EQ(host.initialize(), kNoErr);
        host.everything_on();
        const Audio input = music(channels, 8192, 48000);
        std::vector<float> out(8192);
        // With one channel, channels - 1 is 0 and both pointers share the same input; with two,
        // the second points at channel 1. Both outputs share a buffer because the samples are not
        // checked.
        const float* ins[2] = {input[0].data(), input[channels - 1].data()};
        float* outs[2] = {out.data(), out.data()};
        // Repeated so that the lookup stays outside the window even when this test runs alone.
        real_lock();
        long allocations, locks;
        {
            Counted counted;
            // Covers an empty block, a single frame, the full 8192 and an odd length. The
            // remainder by 13 turns these into filter types 9, 1, 2, 0 and 2.
            for (std::uint32_t block : {256u, 1u, 8192u, 0u, 4097u}) {
                host.engine->SetParameter(FilterOneType, static_cast<float>(block % 13));
                host.engine->SetParameter(Filter2Frequency, 300.0f + static_cast<float>(block));
                host.engine->SetParameter(RingModTone, 50.0f + static_cast<float>(block));
                host.engine->SetParameter(WetMixLevel, block == 4097 ? 1e30f : 0.0f); // overflow
                host.deliver();
                host.engine->Render(ins, outs, block);
            }
            host.engine->SetBypass(true);
            host.engine->Render(ins, outs, 256);
            // The LV2 run() turns bypass off on the audio thread, which resets the engine.
            host.engine->SetBypass(false);
            host.engine->Render(ins, outs, 256);
            allocations = g_allocations;
            locks = g_locks;
        }
        EXPECT_EQ(allocations, 0) << channels << " channels";
        EXPECT_EQ(locks, 0) << channels << " channels";
    }
}

// The motion's paths too: every glide, the LFO synced and with a stereo phase, the envelope,
// MIDI notes and the sidechain through the hosted effect.
TEST(KelvaneRealtime, MotionMidiTransportAndSidechainAllocateNothingAndTakeNoLock) {
    for (std::uint32_t channels : {1u, 2u}) {
        HostedEffect hosted;
        ASSERT_EQ(hosted.start(48000, channels, 4096), kNoErr);
        hosted.reset();
        const Audio input = music(channels, 8192, 48000);
        std::vector<float> out(8192);
        const float* ins[2] = {input[0].data(), input[channels - 1].data()};
        const float* sides[2] = {input[channels - 1].data(), input[0].data()};
        float* outs[2] = {out.data(), out.data()};
        hosted.render(ins, outs, 64); // past the first frame: changes glide from here on
        real_lock();
        long allocations, locks;
        {
            Counted counted;
            const std::uint8_t notes[][3] = {{0x90, 60, 100}, {0xE0, 0, 90}, {0x80, 60, 0}};
            std::uint32_t k = 0;
            for (std::uint32_t block : {256u, 1u, 4096u, 0u, 8192u, 333u}) {
                hosted.set_control(FilterOneType, static_cast<float>(block % 13));
                hosted.set_control(Filter2Frequency, 300.0f + static_cast<float>(block));
                hosted.set_control(SuboctaveMenu, static_cast<float>(k % 2));
                hosted.set_control(WetMixLevel, -static_cast<float>(block % 40));
                hosted.set_control(LfoDepth, 1.0f + static_cast<float>(k % 2));
                hosted.set_control(LfoSync, static_cast<float>(k * 5 % 31));
                hosted.set_control(LfoPhase, static_cast<float>(k * 40));
                hosted.set_control(EnvelopeAmount, 2.0f);
                hosted.set_control(KeyFollow, static_cast<float>(k % 2));
                hosted.set_control(CarrierSource, static_cast<float>(k / 3));
                hosted.set_transport({100.0 + k, true, 4.0 * k});
                hosted.midi(notes[k % 3], 3);
                hosted.render(ins, sides, outs, block);
                ++k;
            }
            allocations = g_allocations;
            locks = g_locks;
        }
        EXPECT_EQ(allocations, 0) << channels << " channels";
        EXPECT_EQ(locks, 0) << channels << " channels";
    }
}

TEST(KelvaneRealtime, InitializeReportsAFailedAllocationAndLeavesTheEngineUnbuilt) {
    int failures = 0;
    // Each round builds a fresh engine and fails its k-th allocation. The loop ends once k exceeds
    // the number DoInitialize makes, because then g_failed stays false.
    for (long k = 1;; ++k) {
        KelvaneProbe engine;
        engine.SetChannelCounts(1, 1);
        engine.SetMaxFramesPerSlice(256);
        g_failed = false;
        g_seen = 0;
        g_fail_at = k;
        const OSStatus status = engine.DoInitialize();
        // Disarmed at once, so that neither the assertions nor the retry below can hit an injected
        // failure.
        g_fail_at = 0;
        if (!g_failed) {
            ASSERT_EQ(status, kNoErr);
            break; // every allocation of the build has failed once
        }
        // A failed allocation may be absorbed and initialisation still succeed; such rounds are
        // not counted as failures and skip the retry.
        if (status != kNoErr) {
            ++failures;
            ASSERT_EQ(status, kOutOfMemoryErr) << "allocation " << k;
            EXPECT_FALSE(engine.mBuilt);
            EXPECT_FALSE(engine.IsInitialized());
        }
        // Whatever failed, the instance retries cleanly and renders.
        if (!engine.IsInitialized()) {
            ASSERT_EQ(engine.DoInitialize(), kNoErr) << "allocation " << k;
        }
        float in[64] = {0.5f}, out[64];
        const float* ins[] = {in};
        float* outs[] = {out};
        EXPECT_EQ(engine.Render(ins, outs, 64), kNoErr);
    }
    // Guards against a hollow pass: if the hook never fired, the first round would leave the loop
    // with no failures.
    EXPECT_GT(failures, 50); // buffers, resamplers, carrier, sub-octaves, 48 ladders
}

TEST(KelvaneRealtime, AFailedResizeAtARateChangeLeavesTheEngineRebuildable) {
    int failures = 0;
    for (long k = 1;; ++k) {
        KelvaneProbe engine;
        engine.SetChannelCounts(1, 1);
        ASSERT_EQ(engine.DoInitialize(), kNoErr);
        engine.DoCleanup();
        engine.SetSampleRate(96000); // the sub-octave grains and the buffers are resized
        engine.SetMaxFramesPerSlice(2048);
        g_failed = false;
        g_seen = 0;
        g_fail_at = k;
        const OSStatus status = engine.DoInitialize();
        g_fail_at = 0;
        if (!g_failed) {
            ASSERT_EQ(status, kNoErr);
            break;
        }
        // A new rate builds the engine afresh, so this fails as a first build does: reported,
        // or (the parameter listener) survived.
        if (status != kNoErr) {
            ASSERT_EQ(status, kOutOfMemoryErr) << "allocation " << k;
            ++failures;
        }
        if (!engine.IsInitialized()) {
            ASSERT_EQ(engine.DoInitialize(), kNoErr) << "allocation " << k;
        }
        engine.run_loop().Pump(0.0);
        EXPECT_EQ(engine.mSuboctaveMono->grain_length, 9600u);
        float in[2048] = {0.5f}, out[2048];
        const float* ins[] = {in};
        float* outs[] = {out};
        EXPECT_EQ(engine.Render(ins, outs, 2048), kNoErr);
    }
    EXPECT_GT(failures, 6); // six buffers and the sub-octave grain buffers
}

} // namespace
