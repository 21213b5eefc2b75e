#include "engine/filter_bank.h"

namespace kelvane {

// Until the ladder family is wired in, every type is a pass pair.
struct FilterBank::Objects {
    std::array<std::unique_ptr<QL_Effect_Stereo>, kTypes> stereo;
    std::array<std::unique_ptr<QL_Effect_Mono>, kTypes> mono;
};

FilterBank::FilterBank() = default;
FilterBank::~FilterBank() = default;

void FilterBank::build(double sample_period) {
    auto objects = std::make_unique<Objects>();
    for (unsigned t = 0; t < kTypes; ++t) {
        objects->stereo[t] = std::make_unique<QL_Pass_Effect_Stereo>(sample_period);
        objects->mono[t] = std::make_unique<QL_Pass_Effect_Mono>(sample_period);
    }
    objects_ = std::move(objects);
}

void FilterBank::clear() {
    objects_.reset();
}
bool FilterBank::built() const {
    return objects_ != nullptr;
}

QL_Effect_Stereo* FilterBank::stereo(unsigned type) const {
    return objects_->stereo[type - 1].get();
}
QL_Effect_Mono* FilterBank::mono(unsigned type) const {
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

void FilterBank::set_frequency(double) {}
void FilterBank::set_resonance(double) {}
void FilterBank::set_drive(double, double, double) {}

} // namespace kelvane
