// The plugin-framework side of Kelvane: one plugin class over the hosted engine, built as VST3,
// CLAP and the JACK program. Parameters come from the one parameter table; the host's bypass
// drives the shell's bypass; the state is the parameter values, which the framework saves
// by symbol. The level meters are measured only while an editor asks for them.

#include "DistrhoPlugin.hpp"

#include "engine/hosted_effect.h"
#include "engine/level_meter.h"
#include "engine/parameter_rules.h"
#include "engine/product.h"
#include "formats/live_options.h"
#include "formats/meter_request.h"
#include "formats/parameter_order.h"
#include "kelvane/version.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

START_NAMESPACE_DISTRHO

namespace {

using kelvane::formats::index_of_parameter;
using kelvane::formats::kBypassParameter;
using kelvane::formats::kInputPeakParameter;
using kelvane::formats::kMetersWantedKey;
using kelvane::kMetersWantedSeconds;
using kelvane::formats::kOutputPeakParameter;
using kelvane::formats::kParameterCountWithMeters;
using kelvane::formats::parameter_at_index;

// The stored form of a host value: sanitised as every format does; menus keep their index,
// so a saved state (which writes integer controls as integers) restores the same value.
float stored_value(std::uint32_t id, float value) {
    const ParameterSpec& spec = kParameterTable[id];
    const float sane = kelvane::sanitized_parameter(spec, value);
    if (!parameter_menu_strings(id).empty())
        return static_cast<float>(kelvane::integer_part(sane));
    return sane;
}

// What a host's generic controls show for a plain value: four significant digits or fewer (a
// host's normalised value reads back as -11.999998 for -12) and the unit.
void value_text(const ParameterSpec& spec, float value, char* text, std::size_t size) {
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 1000.0  ? 0
                         : magnitude >= 100.0 ? 1
                         : magnitude >= 10.0  ? 2
                                              : 3;
    int length = std::snprintf(text, size, "%.*f", decimals, static_cast<double>(value));
    if (length <= 0 || static_cast<std::size_t>(length) >= size)
        return;
    if (decimals > 0) {
        while (text[length - 1] == '0')
            --length;
        if (text[length - 1] == '.')
            --length;
        text[length] = '\0';
    }
    if (std::strcmp(text, "-0") == 0)
        std::strcpy(text, "0");
    if (const char* unit = unit_symbol(spec.unit); *unit)
        std::snprintf(text + std::strlen(text), size - std::strlen(text), " %s", unit);
}

class KelvanePlugin final : public Plugin {
public:
    // Instantiation.
    KelvanePlugin() : Plugin(kParameterCountWithMeters, 0, 0) {
        for (const auto& spec : kParameterTable)
            values_[spec.identifier].store(spec.default_value, std::memory_order_relaxed);
#ifdef DISTRHO_PLUGIN_TARGET_JACK
        if (const kelvane::ParameterValues* preset = kelvane::formats::live_initial_preset())
            for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
                values_[id].store((*preset)[id], std::memory_order_relaxed);
#endif
        // The framework's VST3 and CLAP entries make one instance only to read its
        // description; that one never renders, so it builds no engine.
        if (!isDummyInstance())
            start();
    }

protected:
    const char* getLabel() const override {
        return KELVANE_CHANNELS == 2 ? "Kelvane" : "KelvaneMono";
    }
    const char* getDescription() const override {
        return kelvane::kProductDescription;
    }
    const char* getMaker() const override {
        return kelvane::kMakerName;
    }
    const char* getHomePage() const override {
        return DISTRHO_PLUGIN_HOMEPAGE;
    }
    const char* getLicense() const override {
        return kelvane::kLicenseSpdx;
    }
    uint32_t getVersion() const override {
        return d_version(KELVANE_VERSION_MAJOR, KELVANE_VERSION_MINOR, KELVANE_VERSION_PATCH);
    }
    int64_t getUniqueId() const override {
        return d_cconst(KELVANE_VST3_ID);
    }

    // Instantiation.
    void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
        static const char* const kStereoNames[2][2] = {{"out_l", "out_r"}, {"in_l", "in_r"}};
        if (input && index >= KELVANE_CHANNELS) {
            const std::uint32_t c = index - KELVANE_CHANNELS;
            port.hints = kAudioPortIsSidechain;
            port.groupId = kPortGroupNone;
            port.symbol = KELVANE_CHANNELS == 2 ? (c == 0 ? "sc_l" : "sc_r") : "sc";
            port.name = KELVANE_CHANNELS == 2 ? String("Sidechain ") + String(c == 0 ? "L" : "R")
                                              : String("Sidechain");
            return;
        }
        port.groupId = KELVANE_CHANNELS == 2 ? kPortGroupStereo : kPortGroupMono;
        if (KELVANE_CHANNELS == 2) {
            port.symbol = kStereoNames[input ? 1 : 0][index];
            port.name = String(input ? "Input " : "Output ") + String(index == 0 ? "L" : "R");
        } else {
            port.symbol = input ? "in" : "out";
            port.name = input ? "Input" : "Output";
        }
    }

    // Instantiation.
    void initParameter(uint32_t index, Parameter& parameter) override {
        if (index == kBypassParameter) {
            parameter.initDesignation(kParameterDesignationBypass);
            return;
        }
        if (index == kInputPeakParameter || index == kOutputPeakParameter) {
            const bool input = index == kInputPeakParameter;
            parameter.hints = kParameterIsOutput;
            parameter.name = input ? "Input Peak" : "Output Peak";
            parameter.symbol = input ? "input_peak" : "output_peak";
            parameter.ranges = ParameterRanges(0.0f, 0.0f, 4.0f);
            return;
        }
        const std::uint32_t id = parameter_at_index(index);
        if (id >= kNumberOfParameters)
            return;
        const ParameterSpec& spec = kParameterTable[id];
        parameter.hints = kParameterIsAutomatable;
        parameter.name = spec.name;
        parameter.symbol = spec.symbol;
        // No unit apart: the value texts carry it (getParameterText), for hosts that show only
        // those and hosts that would show both.
        parameter.ranges = ParameterRanges(spec.default_value, spec.minimum, spec.maximum);
        if (spec.scale == ParameterScale::Logarithmic)
            parameter.hints |= kParameterIsLogarithmic;
        const auto labels = parameter_menu_strings(id);
        if (!labels.empty()) {
            parameter.hints |= kParameterIsInteger;
            if (labels.size() == 2)
                parameter.hints |= kParameterIsBoolean;
            auto* values = new ParameterEnumerationValue[labels.size()];
            for (std::size_t i = 0; i < labels.size(); ++i) {
                values[i].value = static_cast<float>(i);
                values[i].label = labels[i];
            }
            parameter.enumValues.count = static_cast<uint8_t>(labels.size());
            parameter.enumValues.restrictedMode = true;
            parameter.enumValues.values = values;
        }
    }

    // Main thread. Menus show their labels before this is asked.
    bool getParameterText(uint32_t index, float value, char* text, uint32_t size) const override {
        const std::uint32_t id = parameter_at_index(index);
        if (id >= kNumberOfParameters || !parameter_menu_strings(id).empty())
            return false;
        value_text(kParameterTable[id], value, text, size);
        return true;
    }

    // Any thread (the host's audio thread, or its main thread while restoring a state).
    float getParameterValue(uint32_t index) const override {
        if (index == kBypassParameter)
            return bypass_.load(std::memory_order_relaxed);
        if (index == kInputPeakParameter)
            return input_peak_.load(std::memory_order_relaxed);
        if (index == kOutputPeakParameter)
            return output_peak_.load(std::memory_order_relaxed);
        const std::uint32_t id = parameter_at_index(index);
        return id < kNumberOfParameters ? values_[id].load(std::memory_order_relaxed) : 0.0f;
    }

    // Any thread; the engine hears the value at the next block.
    void setParameterValue(uint32_t index, float value) override {
        if (index == kBypassParameter) {
            if (!std::isnan(value))
                bypass_.store(value > 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed);
        } else if (const std::uint32_t id = parameter_at_index(index); id < kNumberOfParameters) {
            values_[id].store(stored_value(id, value), std::memory_order_relaxed);
        }
    }

    // Instantiation class.
    void activate() override {
        hosted_.reset();
    }

#if DISTRHO_PLUGIN_WANT_MIDI_INPUT
    // Audio thread.
    void run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent* midi,
             uint32_t midi_count) override {
        render(inputs, outputs, frames, midi, midi_count);
    }
#else
    // Audio thread.
    void run(const float** inputs, float** outputs, uint32_t frames) override {
        render(inputs, outputs, frames, nullptr, 0);
    }
#endif

    // UI thread (VST3: the thread the host delivers the controller's messages on). The plugin
    // declares no state, so the only key that reaches here is the editor's meter request; a
    // saved state never holds it.
    void setState(const char* key, const char*) override {
        if (std::strcmp(key, kMetersWantedKey) == 0)
            meter_requests_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    // Audio thread. Without a request for the meters since they last went idle, the block costs
    // one more load and branch than the render itself.
    void render(const float** inputs, float** outputs, uint32_t frames, const MidiEvent* midi,
                uint32_t midi_count) {
        if (!hosted_.running()) {
            for (std::uint32_t c = 0; c < KELVANE_CHANNELS; ++c)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
            return;
        }
        if (meter_requests_.load(std::memory_order_relaxed) != meters_idle_at_) [[unlikely]]
            return render_metered(inputs, outputs, frames, midi, midi_count);
        render_events(inputs, outputs, frames, midi, midi_count);
    }

    // Audio thread. The block, with its input's peak (before the render: a host may process
    // in place) and its output's on the meter parameters, each kept for the report window.
    // A request keeps the meters measured for kMetersWantedSeconds of audio; then they read
    // silence again until the next one. Out of line, so that render() keeps a small frame.
    [[gnu::noinline]] void render_metered(const float** inputs, float** outputs, uint32_t frames,
                                          const MidiEvent* midi, uint32_t midi_count) {
        const std::uint32_t requests = meter_requests_.load(std::memory_order_relaxed);
        if (requests != meters_heard_) {
            meters_heard_ = requests;
            meters_left_ = meters_wanted_for_;
        }
        const kelvane::LevelPeaks peaks =
            kelvane::measured_render(inputs, outputs, KELVANE_CHANNELS, frames, [&] {
                render_events(inputs, outputs, frames, midi, midi_count);
            });
        input_peak_.store(input_report_.update(peaks.input, frames), std::memory_order_relaxed);
        output_peak_.store(output_report_.update(peaks.output, frames), std::memory_order_relaxed);
        meters_left_ = meters_left_ > frames ? meters_left_ - frames : 0;
        if (meters_left_ == 0) {
            meters_idle_at_ = meters_heard_;
            input_report_.set_rate(getSampleRate());
            output_report_.set_rate(getSampleRate());
            input_peak_.store(0.0f, std::memory_order_relaxed);
            output_peak_.store(0.0f, std::memory_order_relaxed);
        }
    }

    // Audio thread. The block is cut where MIDI events fall.
    void render_events(const float** inputs, float** outputs, uint32_t frames,
                       const MidiEvent* midi, uint32_t midi_count) {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            hosted_.set_control(id, values_[id].load(std::memory_order_relaxed));
        hosted_.set_bypass(bypass_.load(std::memory_order_relaxed) > 0.5f);
        hosted_.set_transport(transport(getTimePosition()));
        std::uint32_t done = 0;
        for (std::uint32_t e = 0; e < midi_count; ++e) {
            const std::uint32_t frame = std::min(midi[e].frame, frames);
            if (frame > done) {
                render_part(inputs, outputs, done, frame - done);
                done = frame;
            }
            if (midi[e].size <= MidiEvent::kDataSize)
                hosted_.midi(midi[e].data, midi[e].size);
        }
        if (done < frames)
            render_part(inputs, outputs, done, frames - done);
    }

protected:
    // Instantiation class: whether the last set-up started the engine.
    bool canRun() const override {
        return hosted_.running();
    }

    // Instantiation class (the plugin is deactivated).
    void bufferSizeChanged(uint32_t) override {
        start();
    }
    void sampleRateChanged(double) override {
        start();
    }

private:
    // The host's position in quarter notes; a host without a tempo gives none (120 BPM).
    static kelvane::HostedEffect::Transport transport(const TimePosition& time) {
        kelvane::HostedEffect::Transport t{};
        const auto& bbt = time.bbt;
        if (!bbt.valid || !(bbt.beatType > 0.0f) || !(bbt.ticksPerBeat > 0.0)) {
            t.rolling = false;
            return t;
        }
        const double quarter = 4.0 / bbt.beatType;
        const double beats = (bbt.bar - 1) * static_cast<double>(bbt.beatsPerBar) + (bbt.beat - 1) +
                             bbt.tick / bbt.ticksPerBeat;
        t.bpm = bbt.beatsPerMinute * quarter;
        t.rolling = time.playing;
        t.beats = beats * quarter;
        return t;
    }

    // Audio thread.
    void render_part(const float** inputs, float** outputs, std::uint32_t from,
                     std::uint32_t frames) {
        const float* in[KELVANE_CHANNELS];
        const float* side[KELVANE_CHANNELS];
        float* out[KELVANE_CHANNELS];
        for (std::uint32_t c = 0; c < KELVANE_CHANNELS; ++c) {
            in[c] = inputs[c] + from;
            out[c] = outputs[c] + from;
            const float* sidechain = inputs[KELVANE_CHANNELS + c];
            side[c] = sidechain ? sidechain + from : nullptr;
        }
        hosted_.render(in, side, out, frames);
    }

    // Instantiation class. The engine stops first, so a refused rate never renders the last
    // one's state; the framework then asks canRun() and tells the host.
    void start() {
        hosted_.stop();
        const double rate = getSampleRate();
        if (!(rate > 0.0) || !std::isfinite(rate) || rate > kHighestSampleRate) {
            d_stderr("Kelvane: refusing sample rate %g Hz; it must be finite, above 0 and at "
                     "most %g Hz",
                     rate, kHighestSampleRate);
            return;
        }
        input_report_.set_rate(rate);
        output_report_.set_rate(rate);
        meters_wanted_for_ = static_cast<std::uint32_t>(std::ceil(rate * kMetersWantedSeconds));
        const kelvane::OSStatus status = hosted_.start(rate, KELVANE_CHANNELS, getBufferSize());
        if (status != kelvane::kNoErr)
            d_stderr("Kelvane: cannot start the effect at %g Hz (status %d)", rate,
                     static_cast<int>(status));
    }

    kelvane::HostedEffect hosted_;
    std::atomic<float> values_[kNumberOfParameters];
    std::atomic<float> bypass_{0.0f};
    kelvane::ReportedPeak input_report_, output_report_;
    std::atomic<float> input_peak_{0.0f}, output_peak_{0.0f};
    // Requests for the meters (counted on the editor's thread); the count at which the audio
    // thread last heard one and at which the meters last went idle; frames of measuring left.
    std::atomic<std::uint32_t> meter_requests_{0};
    std::uint32_t meters_heard_ = 0, meters_idle_at_ = 0;
    std::uint32_t meters_left_ = 0, meters_wanted_for_ = 0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvanePlugin)
};

} // namespace

// Instantiation.
Plugin* createPlugin() {
    return new KelvanePlugin();
}

END_NAMESPACE_DISTRHO
