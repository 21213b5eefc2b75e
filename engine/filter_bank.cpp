/*
 * Owns one stereo and one mono ladder object per filter type and passes control changes to all of
 * them, so an object is already up to date when its type is chosen. build must succeed before the
 * accessors are used. The setters do nothing on an empty bank and remember nothing, so values must
 * be sent again after build.
 */
#include "engine/filter_bank.h"

#include "dsp/ladder/ladder.h"

#include <new>

namespace kelvane {

static_assert(FilterBank::kTypes == kLadderTypeCount, "every filter type but None is a ladder");

struct FilterBank::Objects {
    std::array<std::unique_ptr<QL_Wah_Pass_Effect_Stereo>, kTypes> stereo;
    std::array<std::unique_ptr<QL_Wah_Pass_Effect_Mono>, kTypes> mono;
};

FilterBank::FilterBank() = default;
// Defined here because Objects is incomplete in the header and unique_ptr needs the full type to
// delete it.
FilterBank::~FilterBank() = default;

void FilterBank::build(double sample_period) {
    auto objects = std::make_unique<Objects>();
    for (unsigned t = 0; t < kTypes; ++t) {
        objects->stereo[t] = make_ladder_stereo(t + 1, sample_period);
        objects->mono[t] = make_ladder_mono(t + 1, sample_period);
        if (!objects->stereo[t] || !objects->mono[t])
            throw std::bad_alloc();
    }
    // The set is assembled aside and moved in when complete; a throw above destroys the partial
    // set and leaves objects_ as it was.
    objects_ = std::move(objects);
}

void FilterBank::clear() {
    objects_.reset();
}

QL_Effect_Stereo* FilterBank::stereo(unsigned type) const {
    // Type 1 sits at index 0. Type 0 would wrap the unsigned index far out of range, so callers
    // must handle "None" themselves.
    return objects_->stereo[type - 1].get();
}
QL_Effect_Mono* FilterBank::mono(unsigned type) const {
    return objects_->mono[type - 1].get();
}

QL_Wah_Pass_Effect_Mono* FilterBank::mono_ladder(unsigned type) const {
    return objects_->mono[type - 1].get();
}

void FilterBank::set_sample_period(double sample_period) {
    if (!objects_)
        return;
    for (unsigned t = 0; t < kTypes; ++t) {
        objects_->stereo[t]->set_sample_period(sample_period);
        objects_->mono[t]->set_sample_period(sample_period);
    }
}

void FilterBank::set_frequency(double hz) {
    if (!objects_)
        return;
    for (unsigned t = 0; t < kTypes; ++t) {
        objects_->stereo[t]->set_frequency(hz);
        objects_->mono[t]->set_frequency(hz);
    }
}

void FilterBank::set_resonance(double resonance) {
    if (!objects_)
        return;
    for (unsigned t = 0; t < kTypes; ++t) {
        objects_->stereo[t]->set_resonance(resonance);
        objects_->mono[t]->set_resonance(resonance);
    }
}

void FilterBank::set_drive(double drive) {
    if (!objects_)
        return;
    // Mapped once, so both layouts of every type get identical shape, threshold and gain.
    const ladder_drive d = ladder_drive_of(drive);
    for (unsigned t = 0; t < kTypes; ++t) {
        set_ladder_drive(*objects_->stereo[t], d.shape, d.threshold, d.gain);
        set_ladder_drive(*objects_->mono[t], d.shape, d.threshold, d.gain);
    }
}

} // namespace kelvane
