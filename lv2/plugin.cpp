// The DSP binary: two LV2 plugins (stereo and mono), each a Kelvane effect on its shell.

#include "engine/hosted_effect.h"
#include "engine/parameters.h"
#include "lv2/ports.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace kelvane::lv2 {
namespace {

// The maximum block length from the host's options, or 0.
std::uint32_t offered_max_block(const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    // The feature array ends with a null pointer, and the array itself may be null. Both features
    // are collected before either is used, because the host may list them in any order.
    for (auto f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // Option keys are numbers the host assigns at run time, so without its map no key can be
    // recognised.
    if (!map || !options)
        return 0;
    const LV2_URID max_key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID int_type = map->map(map->handle, LV2_ATOM__Int);
    // The list ends at an entry whose key and value are both zero; an entry with only one of them
    // zero does not stop the scan.
    for (auto o = options; o->key != 0 || o->value != nullptr; ++o) {
        // Type and size are checked before the value is read as a 32-bit integer; an entry that
        // fails is skipped and the scan goes on.
        if (o->key == max_key && o->type == int_type && o->size == sizeof(std::int32_t) &&
            o->value) {
            const std::int32_t value = *static_cast<const std::int32_t*>(o->value);
            // Zero or less counts as no offer. Cast unchecked, -1 would become a block length of
            // 4294967295.
            return value > 0 ? static_cast<std::uint32_t>(value) : 0;
        }
    }
    return 0;
}

// An unconnected switch reads as NaN, which leaves the bypass as it is.
constexpr float kNoSwitch = std::numeric_limits<float>::quiet_NaN();

// One instance per handle. The host sets the port pointers through connect(), and run() reads
// through them afresh each block, so a control changed in place takes effect without reconnecting.
template <std::uint32_t Channels> struct Plugin {
    HostedEffect hosted;
    const float* inputs[Channels] = {};
    float* outputs[Channels] = {};
    // Every control points somewhere: an unconnected one at its own last value, so that the
    // hand-over reads all sixteen without a test per port.
    const float* controls[kNumberOfParameters];
    const float* enabled = &kNoSwitch;
    bool audio_connected = false;

    Plugin() {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            controls[id] = hosted.last_seen(id);
    }

    // Audio thread (or instantiation).
    void connect(std::uint32_t port, void* data) {
        // Audio inputs come first, then outputs, then the rest: in stereo, ports 0 and 1 are
        // inputs, and port 3 is outputs[1] (3 - 2).
        if (port < Channels) {
            inputs[port] = static_cast<const float*>(data);
        } else if (port < 2 * Channels) {
            outputs[port - Channels] = static_cast<float*>(data);
        } else if (const std::uint32_t id = port_parameter(Channels, port);
                   id < kNumberOfParameters) {
            // A null pointer disconnects the port and restores the fallback set in the
            // constructor, so the entry never becomes null.
            controls[id] = data ? static_cast<const float*>(data) : hosted.last_seen(id);
            return;
        } else if (port == enabled_port(Channels)) {
            enabled = data ? static_cast<const float*>(data) : &kNoSwitch;
            return;
        }
        // Recomputed from scratch after an audio port changes, so a later null clears it again.
        // Stereo needs all four pointers, mono two.
        audio_connected = true;
        for (std::uint32_t c = 0; c < Channels; ++c)
            audio_connected = audio_connected && inputs[c] && outputs[c];
    }

    // Audio thread.
    KELVANE_RENDER_INLINE void run(std::uint32_t frames) {
        // Checked before anything is dereferenced; such a block writes no output and hands over no
        // controls.
        if (!audio_connected)
            return;
        // Controls and the switch go in before render(), so this block already uses them.
        hosted.set_controls(controls);
        hosted.set_enabled(*enabled);
        hosted.render(inputs, outputs, frames);
    }
};

// Instantiation class.
template <std::uint32_t Channels>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle_path,
                       const LV2_Feature* const* features) {
    LV2_Log_Logger logger{};
    const LV2_URID_Map* map = nullptr;
    for (auto f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_LOG__log) == 0)
            logger.log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    if (map)
        lv2_log_logger_init(&logger, const_cast<LV2_URID_Map*>(map), logger.log);
    else
        logger.log = nullptr; // without URIDs the logger prints to stderr

    // NaN fails both comparisons, so only the isfinite test catches it.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > kHighestSampleRate) {
        lv2_log_error(&logger,
                      "Kelvane: refusing sample rate %g Hz; it must be finite, above 0 and at "
                      "most 768000 Hz\n",
                      rate);
        return nullptr;
    }
    auto* plugin = new (std::nothrow) Plugin<Channels>;
    if (!plugin) {
        lv2_log_error(&logger, "Kelvane: out of memory\n");
        return nullptr;
    }
    plugin->hosted.effect().SetBundlePath(bundle_path ? bundle_path : "");
    const OSStatus status = plugin->hosted.start(rate, Channels, offered_max_block(features));
    if (status != kNoErr) {
        lv2_log_error(&logger, "Kelvane: cannot start the effect at %g Hz (status %d)\n", rate,
                      static_cast<int>(status));
        // A null handle tells the host that instantiation failed; it has nothing to pass to
        // cleanup(), so the object is freed here.
        delete plugin;
        return nullptr;
    }
    return plugin;
}

// Audio thread (or instantiation).
template <std::uint32_t Channels>
void connect_port(LV2_Handle handle, std::uint32_t port, void* data) {
    // The handle carries no type, so Channels must match the instantiate() that made it; each
    // descriptor row keeps one count throughout.
    static_cast<Plugin<Channels>*>(handle)->connect(port, data);
}

// Instantiation class: starts from a clean state.
template <std::uint32_t Channels> void activate(LV2_Handle handle) {
    static_cast<Plugin<Channels>*>(handle)->hosted.reset();
}

// Audio thread.
template <std::uint32_t Channels> void run(LV2_Handle handle, std::uint32_t frames) {
    static_cast<Plugin<Channels>*>(handle)->run(frames);
}

// Instantiation class.
void deactivate(LV2_Handle) {}

// Instantiation class.
template <std::uint32_t Channels> void cleanup(LV2_Handle handle) {
    delete static_cast<Plugin<Channels>*>(handle);
}

// Discovery class.
const void* extension_data(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {KELVANE_STEREO_URI, instantiate<2>, connect_port<2>, activate<2>, run<2>, deactivate,
     cleanup<2>, extension_data},
    {KELVANE_MONO_URI, instantiate<1>, connect_port<1>, activate<1>, run<1>, deactivate, cleanup<1>,
     extension_data},
};

} // namespace
} // namespace kelvane::lv2

// Discovery class.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    // Hosts count up from 0 until they get null: 0 is stereo, 1 is mono, 2 ends the list.
    return index < 2 ? &kelvane::lv2::kDescriptors[index] : nullptr;
}
