/*
 * Keeps a stage's period and rates in step with each other and supplies the default block loops. A
 * period change flows from the stored fields to the derived class's sample_period_changed, then to
 * reset. The mono and stereo versions run the same steps.
 */
#include "dsp/effects/effect.h"

#include "dsp/common.h"

#include <cstring>

namespace {

// Both channel layouts share the same rate bookkeeping.
template <class Effect> void init_rates(Effect& effect, double period) {
    effect.oversampling = 1.0;
    effect.sample_period = period;
    effect.sample_rate = 1.0 / period;
    effect.oversampled_period = period / 1.0;
    effect.oversampled_rate = 1.0 / period;
}

// Returns true when the period changed (the caller then calls sample_period_changed).
template <class Effect> bool store_period(Effect& effect, double period) {
    if (!kelvane::differs(period, effect.sample_period))
        return false;
    effect.sample_period = period;
    effect.sample_rate = 1.0 / period;
    // Uses the current factor k: at T = 1/48000 and k = 2 the oversampled rate becomes 96000 Hz.
    effect.oversampled_period = period / effect.oversampling;
    effect.oversampled_rate = effect.sample_rate * effect.oversampling;
    return true;
}

} // namespace

QL_Effect_Mono::QL_Effect_Mono(double sample_period_seconds) {
    // Calls no virtual hook, because the derived part does not exist yet; derived constructors
    // prepare their own state.
    init_rates(*this, sample_period_seconds);
}

void QL_Effect_Mono::set_sample_period(double sample_period_seconds) {
    // The fields are stored first because overrides of the hook read the new rates.
    if (store_period(*this, sample_period_seconds))
        sample_period_changed();
    reset();
}

void QL_Effect_Mono::process(double* buffer, unsigned frames) {
    for (unsigned i = 0; i < frames; ++i)
        process_sample(buffer + i);
}

QL_Effect_Stereo::QL_Effect_Stereo(double sample_period_seconds) {
    init_rates(*this, sample_period_seconds);
}

void QL_Effect_Stereo::set_sample_period(double sample_period_seconds) {
    if (store_period(*this, sample_period_seconds))
        sample_period_changed();
    reset();
}

void QL_Effect_Stereo::process(double* left, double* right, unsigned frames) {
    for (unsigned i = 0; i < frames; ++i)
        process_sample(left + i, right + i);
}

void QL_Off_Effect_Mono::process(double* buffer, unsigned frames) {
    // memset needs a valid pointer even for zero bytes, so an empty block skips it.
    if (frames > 0)
        std::memset(buffer, 0, sizeof(double) * frames);
}

void QL_Off_Effect_Stereo::process(double* left, double* right, unsigned frames) {
    if (frames > 0) {
        std::memset(left, 0, sizeof(double) * frames);
        std::memset(right, 0, sizeof(double) * frames);
    }
}
