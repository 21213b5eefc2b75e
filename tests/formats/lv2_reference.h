/*
 * Loads a plugin binary with dlopen, picks the descriptor with the wanted channel count and
 * sidechain input, and runs it with ports tied to buffers the class owns. Control values are plain
 * floats that the plugin reads through pointers, so a setter takes effect at the next run. Events
 * collect in an atom sequence between runs and are dropped once a run has used them. A failed load
 * leaves the object without an instance, so callers check ok() first. The free function at the end
 * plays the shared scenario through such an instance.
 */
#pragma once

// The LV2 plugin loaded straight from its binary (no host library): the reference every other
// format must match to the bit. No features, so it runs with its default maximum block.

#include "lv2/ports.h"
#include "lv2/uris.h"
#include "tests/formats/scenario.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

class Lv2Reference {
public:
    // `events`: the host maps URIDs and connects the events input; `sidechain`: the plugin
    // with the sidechain input.
    Lv2Reference(std::uint32_t channels, double rate, bool events = false, bool sidechain = false)
        : channels_(channels) {
        library_ = ::dlopen(KELVANE_LV2_BUNDLE_DIR "/" KELVANE_DSP_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            return;
        auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(
            ::dlsym(library_, "lv2_descriptor"));
        // The list ends at the first null descriptor; the loop runs to that end, so the last match
        // is the one kept.
        for (std::uint32_t i = 0; entry && entry(i); ++i)
            if (lv2::plugin_channels(entry(i)->URI) == channels &&
                lv2::plugin_has_sidechain(entry(i)->URI) == sidechain)
                descriptor_ = entry(i);
        if (!descriptor_)
            return;
        map_feature_ = {LV2_URID__map, &map_};
        const LV2_Feature* none[] = {nullptr};
        const LV2_Feature* with_map[] = {&map_feature_, nullptr};
        handle_ = descriptor_->instantiate(descriptor_, rate, KELVANE_LV2_BUNDLE_DIR,
                                           events ? with_map : none);
        if (!handle_)
            return;
        // Defaults go in before the ports are connected, so the plugin finds valid values there
        // from the start.
        for (const auto& spec : kParameterTable)
            controls_[spec.identifier] = spec.default_value;
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            descriptor_->connect_port(handle_, lv2::control_port(channels, id), &controls_[id]);
        descriptor_->connect_port(handle_, lv2::enabled_port(channels), &enabled_);
        if (events)
            descriptor_->connect_port(handle_, lv2::events_port(channels), sequence_.data());
        events_ = events;
        descriptor_->activate(handle_);
    }
    // Deactivate and cleanup run code from the library, so it is closed last. After a failed
    // constructor the null checks skip whatever was not reached.
    ~Lv2Reference() {
        if (handle_) {
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
        if (library_)
            ::dlclose(library_);
    }
    // The plugin holds addresses of controls_, enabled_ and sequence_, and map_ holds this, so a
    // copy would still point into the first object.
    Lv2Reference(const Lv2Reference&) = delete;
    Lv2Reference& operator=(const Lv2Reference&) = delete;

    bool ok() const { return handle_ != nullptr; }
    void set(std::uint32_t id, float value) { controls_[id] = value; }
    void set_enabled(bool enabled) { enabled_ = enabled ? 1.0f : 0.0f; }

    // A MIDI message at a frame of the next run.
    void midi(std::uint32_t frame, const std::uint8_t (&bytes)[3]) {
        const std::uint32_t type = urid(LV2_MIDI__MidiEvent);
        append(frame, type, bytes, 3);
    }
    // A time position at a frame of the next run: tempo, rolling, song position in beats (4/4).
    void position(std::uint32_t frame, double bpm, bool rolling, double beats) {
        // Lays the atom object out by hand: a property header takes 16 bytes, and the pads bring
        // each float up to 8, since atom bodies are padded to 64 bits. That gives 8 + 24 + 24 + 24
        // = 80 bytes.
        struct {
            LV2_Atom_Object_Body body;
            LV2_Atom_Property_Body p1;
            float bpm;
            std::uint32_t pad1;
            LV2_Atom_Property_Body p2;
            float speed;
            std::uint32_t pad2;
            LV2_Atom_Property_Body p3;
            double beat;
        } object{};
        object.body = {0, urid(LV2_TIME__Position)};
        const std::uint32_t float_type = urid(LV2_ATOM__Float);
        object.p1 = {urid(LV2_TIME__beatsPerMinute), 0, {sizeof(float), float_type}};
        object.bpm = static_cast<float>(bpm);
        object.p2 = {urid(LV2_TIME__speed), 0, {sizeof(float), float_type}};
        object.speed = rolling ? 1.0f : 0.0f;
        object.p3 = {urid(LV2_TIME__beat), 0, {sizeof(double), urid(LV2_ATOM__Double)}};
        object.beat = beats;
        append(frame, urid(LV2_ATOM__Object), &object, sizeof object);
    }

    // With the sidechain plugin: its sidechain inputs (null: unconnected) for this run.
    void run(const float* const* in, const float* const* sidechain, float* const* out,
             std::uint32_t frames) {
        for (std::uint32_t c = 0; c < channels_; ++c)
            descriptor_->connect_port(handle_, lv2::sidechain_port(channels_, c),
                                      sidechain ? const_cast<float*>(sidechain[c]) : nullptr);
        run(in, out, frames);
    }

    void run(const float* const* in, float* const* out, std::uint32_t frames) {
        // The size counts the 8-byte sequence body header plus the events, so a run without events
        // hands over an empty sequence of size 8. Unit 0 makes the time stamps frames.
        if (events_) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence_.data());
            seq->atom.type = urid(LV2_ATOM__Sequence);
            seq->atom.size = static_cast<std::uint32_t>(sizeof(LV2_Atom_Sequence_Body) + used_);
            seq->body = {0, 0};
        }
        for (std::uint32_t c = 0; c < channels_; ++c) {
            descriptor_->connect_port(handle_, lv2::audio_input_port(channels_, c),
                                      const_cast<float*>(in[c]));
            descriptor_->connect_port(handle_, lv2::audio_output_port(channels_, c), out[c]);
        }
        descriptor_->run(handle_, frames);
        used_ = 0;
    }

private:
    std::uint32_t urid(const char* uri) { return map_uri(this, uri); }
    static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
        // IDs count up from 1, as LV2 keeps 0 for no URID. A known URI keeps its first ID, so the
        // plugin and the events built here agree on types.
        auto& ids = static_cast<Lv2Reference*>(handle)->ids_;
        const auto [it, added] = ids.try_emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    // Writes a 16-byte event header and the body, then advances to a multiple of 8: a MIDI message
    // takes 16 + 3 = 19 bytes, padded to 24. Nothing is sorted, so callers add events in rising
    // frame order.
    void append(std::uint32_t frame, std::uint32_t type, const void* body, std::uint32_t size) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(sequence_.data()) + sizeof(LV2_Atom_Sequence);
        LV2_Atom_Event event{};
        event.time.frames = frame;
        event.body = {size, type};
        std::memcpy(bytes + used_, &event, sizeof event);
        std::memcpy(bytes + used_ + sizeof event, body, size);
        used_ += lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof event) + size);
    }

    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{this, &map_uri};
    LV2_Feature map_feature_{};
    bool events_ = false;
    // The 64-bit elements give the 8-byte alignment atoms need. These 65536 bytes hold the 16-byte
    // sequence header and one run's events; the vector must keep its size because the port holds
    // its address.
    std::vector<std::uint64_t> sequence_ = std::vector<std::uint64_t>(8192);
    std::uint32_t used_ = 0;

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
            // The scenario's bypass value is the reverse of the enabled port: 1 gives
            // set_enabled(false) and 0 gives set_enabled(true).
            if (c.id == kNumberOfParameters)
                lv2.set_enabled(c.value < 0.5f);
            else
                lv2.set(c.id, c.value);
        },
        [&](const float* const* in, float* const* out, std::uint32_t n) { lv2.run(in, out, n); });
}

} // namespace kelvane::test
