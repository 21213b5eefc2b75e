#pragma once

// Floating-point helpers of the render call.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kelvane {

// Flush-to-zero and denormals-are-zero for the lifetime of the guard; the previous control
// state is restored on exit. x86: MXCSR bits 0x8000 (FZ) and 0x0040 (DAZ). aarch64: FPCR.FZ.
// Elsewhere a no-op: denormals then cost time but not correctness.
class DenormalGuard {
public:
    // Writing the control register stalls the pipeline, so it is written only when the
    // flags are not already on (hosts that render with them set pay nothing).
    DenormalGuard() {
#if defined(__SSE__) || defined(__x86_64__)
        saved_ = _mm_getcsr();
        const unsigned wanted = static_cast<unsigned>(saved_) | kFlushToZero | kDenormalsAreZero;
        changed_ = wanted != saved_;
        if (changed_)
            _mm_setcsr(wanted);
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
        _mm_setcsr(static_cast<unsigned>(saved_));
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
    std::uint64_t saved_ = 0;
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
