#pragma once

// What every benchmark program here shares: figures per frame, repetitions with medians, and
// denormals flushed as the render chain does.

#include <benchmark/benchmark.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kelvane::bench {

constexpr double kBenchRate = 48000.0;

// ns_per_frame is an inverted rate, so the console prints it with an "s" suffix; the number
// is nanoseconds per frame. x_realtime_48k is seconds of 48 kHz audio per second of work.
inline void report_frames(benchmark::State& state, double frames_per_iteration) {
    const double frames = static_cast<double>(state.iterations()) * frames_per_iteration;
    state.counters["ns_per_frame"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime_48k"] =
        benchmark::Counter(frames / kBenchRate, benchmark::Counter::kIsRate);
}

// Five repetitions, reported as mean, median and spread only.
inline benchmark::internal::Benchmark* with_medians(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)->ReportAggregatesOnly(true);
}

inline void flush_denormals() {
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}

} // namespace kelvane::bench
