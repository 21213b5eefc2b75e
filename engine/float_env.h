#pragma once

// Floating-point helpers of the render call.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kelvane {

// What DenormalGuard keeps between the render calls of one effect: the host's last control
// word and the word the guard writes for it. Audio thread.
class DenormalState {
    friend class DenormalGuard;
    // Not a word the processor reports (bit 31 is reserved), so the first call learns.
    unsigned host_ = 0xFFFFFFFFu;
    unsigned wanted_ = 0;
    bool changes_ = false;
};

// Flush-to-zero and denormals-are-zero for the lifetime of the guard; the previous control
// state is restored on exit. x86: MXCSR bits 0x8000 (FZ) and 0x0040 (DAZ). aarch64: FPCR.FZ.
// Elsewhere a no-op: denormals then cost time but not correctness.
class DenormalGuard {
public:
    // Writing the control register stalls the pipeline, so it is written only when the
    // flags are not already on (hosts that render with them set pay nothing). On x86 the
    // register is loaded from words long in memory: the one for the host's word from `state`
    // (learnt when that word last changed), the host's own from where it was saved on entry.
    // So neither write waits for a store just made, and the host's word only decides a branch.
    explicit DenormalGuard([[maybe_unused]] DenormalState& state) {
#if defined(__SSE__) || defined(__x86_64__)
        __asm__ volatile("stmxcsr %0" : "=m"(saved_));
        if (saved_ != state.host_) [[unlikely]] {
            state.host_ = saved_;
            state.wanted_ = saved_ | kFlushToZero | kDenormalsAreZero;
            state.changes_ = state.wanted_ != saved_;
        }
        changed_ = state.changes_;
        if (changed_)
            __asm__ volatile("ldmxcsr %0" : : "m"(state.wanted_) : "memory");
#elif defined(__aarch64__)
        std::uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        saved_ = fpcr;
        fpcr |= kFlushToZeroAarch64;
        changed_ = fpcr != saved_;
        if (changed_)
            __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ~DenormalGuard() {
        if (!changed_)
            return;
#if defined(__SSE__) || defined(__x86_64__)
        __asm__ volatile("ldmxcsr %0" : : "m"(saved_) : "memory");
#elif defined(__aarch64__)
        const std::uint64_t fpcr = saved_;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr std::uint64_t kFlushToZeroAarch64 = std::uint64_t{1} << 24;

private:
#if defined(__SSE__) || defined(__x86_64__)
    unsigned saved_ = 0;
#else
    std::uint64_t saved_ = 0;
#endif
    bool changed_ = false;
};

// The x86 control word, for tests; 0 elsewhere.
inline unsigned floating_point_control_word() {
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

} // namespace kelvane
