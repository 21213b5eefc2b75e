/*
 * Runs an LV2 plugin by calling its descriptor directly and plays the shared scenario through it
 * to produce the expected samples. The constructor finds the plugin, connects its control ports to
 * floats inside the object and activates it. Setters then just write those floats, and the plugin
 * reads them at the next run. A failure on the way leaves no handle, which lv2_scenario reports as
 * an empty result.
 */
#pragma once

// The LV2 plugin loaded straight from its binary (no host library): the reference every other
// format must match to the bit. No features, so it runs with its default maximum block.

#include "lv2/ports.h"
#include "lv2/uris.h"
#include "tests/formats/scenario.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>
#include <string>

namespace kelvane::test {

class Lv2Reference {
public:
    Lv2Reference(std::uint32_t channels, double rate) : channels_(channels) {
        library_ = ::dlopen(KELVANE_LV2_BUNDLE_DIR "/" KELVANE_DSP_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            return;
        auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(
            ::dlsym(library_, "lv2_descriptor"));
        // LV2 ends its list of plugins with a null descriptor. The one with the wanted channel
        // count is picked by its URI.
        for (std::uint32_t i = 0; entry && entry(i); ++i)
            if (lv2::plugin_channels(entry(i)->URI) == channels)
                descriptor_ = entry(i);
        if (!descriptor_)
            return;
        // LV2 expects a null-terminated array even when there are no features.
        const LV2_Feature* none[] = {nullptr};
        handle_ = descriptor_->instantiate(descriptor_, rate, KELVANE_LV2_BUNDLE_DIR, none);
        if (!handle_)
            return;
        // The defaults are in place before the ports are connected, so the plugin never sees the
        // zeros from initialization.
        for (const auto& spec : kParameterTable)
            controls_[spec.identifier] = spec.default_value;
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            descriptor_->connect_port(handle_, lv2::control_port(channels, id), &controls_[id]);
        descriptor_->connect_port(handle_, lv2::enabled_port(channels), &enabled_);
        descriptor_->activate(handle_);
    }
    // The plugin's code lives in the library, so the instance goes first.
    ~Lv2Reference() {
        if (handle_) {
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
        if (library_)
            ::dlclose(library_);
    }
    // The plugin keeps pointers to controls_ and enabled_, which a copy would not redirect.
    Lv2Reference(const Lv2Reference&) = delete;
    Lv2Reference& operator=(const Lv2Reference&) = delete;

    bool ok() const { return handle_ != nullptr; }
    void set(std::uint32_t id, float value) { controls_[id] = value; }
    // LV2's enabled port is the opposite of a bypass: 1 means processing.
    void set_enabled(bool enabled) { enabled_ = enabled ? 1.0f : 0.0f; }

    void run(const float* const* in, float* const* out, std::uint32_t frames) {
        // Audio ports are reconnected for each block, as the buffers move on through the signal.
        for (std::uint32_t c = 0; c < channels_; ++c) {
            descriptor_->connect_port(handle_, lv2::audio_input_port(channels_, c),
                                      const_cast<float*>(in[c]));
            descriptor_->connect_port(handle_, lv2::audio_output_port(channels_, c), out[c]);
        }
        descriptor_->run(handle_, frames);
    }

private:
    std::uint32_t channels_;
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    float controls_[kNumberOfParameters] = {};
    float enabled_ = 1.0f;
};

// The scenario through the LV2 plugin: what every other format must give.
inline std::vector<std::vector<float>> lv2_scenario(std::uint32_t channels, double rate,
                                                    std::uint32_t frames, std::uint32_t block) {
    Lv2Reference lv2(channels, rate);
    if (!lv2.ok())
        return {};
    return play_scenario(
        channels, frames, block,
        [&](const Change& c) {
            // The bypass id lies one past the end of controls_, so it must not reach set. A value
            // of 1 means bypassed and turns enabled off.
            if (c.id == kNumberOfParameters)
                lv2.set_enabled(c.value < 0.5f);
            else
                lv2.set(c.id, c.value);
        },
        [&](const float* const* in, float* const* out, std::uint32_t n) { lv2.run(in, out, n); });
}

} // namespace kelvane::test
