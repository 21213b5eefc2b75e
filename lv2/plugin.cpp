// The DSP binary: two LV2 plugins (stereo and mono), each a Kelvane effect on its shell.

#include "engine/hosted_effect.h"
#include "engine/level_meter.h"
#include "engine/parameters.h"
#include "lv2/ports.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace kelvane::lv2 {
namespace {

// The maximum block length from the host's options, or 0.
std::uint32_t offered_max_block(const LV2_Feature* const* features) {
    // Both features are collected before the options are read, because the host may list them in
    // any order and the option keys can't be recognised without the map.
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (auto f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // A host that offers only one of the two counts as having given no limit.
    if (!map || !options)
        return 0;
    const LV2_URID max_key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID int_type = map->map(map->handle, LV2_ATOM__Int);
    // The options array ends at an entry whose key and value are both zero. The first entry that
    // matches in key, type and size decides: 1024 gives 1024, while 0 or a negative number gives
    // 0, the same answer as no option at all.
    for (auto o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key == max_key && o->type == int_type && o->size == sizeof(std::int32_t) &&
            o->value) {
            const std::int32_t value = *static_cast<const std::int32_t*>(o->value);
            return value > 0 ? static_cast<std::uint32_t>(value) : 0;
        }
    }
    return 0;
}

// The URIDs the events input needs; all 0 without the host's map, which then leaves the
// events unread.
struct EventUrids {
    LV2_URID midi_event = 0, object = 0, blank = 0, position = 0;
    LV2_URID bpm = 0, speed = 0, beat = 0, bar = 0, bar_beat = 0, beats_per_bar = 0, beat_unit = 0;
    LV2_URID atom_float = 0, atom_double = 0, atom_int = 0, atom_long = 0;
    LV2_URID meters_wanted = 0;

    explicit EventUrids(const LV2_URID_Map* map) {
        if (!map)
            return;
        const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        midi_event = m(LV2_MIDI__MidiEvent);
        object = m(LV2_ATOM__Object);
        // The older object type. Its events have the same layout as an Object, so
        // run_with_events() treats both alike.
        blank = m(LV2_ATOM__Blank);
        position = m(LV2_TIME__Position);
        bpm = m(LV2_TIME__beatsPerMinute);
        speed = m(LV2_TIME__speed);
        beat = m(LV2_TIME__beat);
        bar = m(LV2_TIME__bar);
        bar_beat = m(LV2_TIME__barBeat);
        beats_per_bar = m(LV2_TIME__beatsPerBar);
        beat_unit = m(LV2_TIME__beatUnit);
        atom_float = m(LV2_ATOM__Float);
        atom_double = m(LV2_ATOM__Double);
        atom_int = m(LV2_ATOM__Int);
        atom_long = m(LV2_ATOM__Long);
        meters_wanted = m(KELVANE_METERS_WANTED_URI);
    }
    // A number atom's value, or NaN.
    double number(const LV2_Atom* atom) const {
        // The zero test matters without the host's map: the type ids are then all 0, and an atom
        // of type 0 would pass as a float. A property missing from an object arrives here as a
        // null atom and also gives NaN, so callers need just one test for a usable number.
        if (!atom || atom_float == 0)
            return std::numeric_limits<double>::quiet_NaN();
        // Each branch checks the size as well as the type, so that a truncated atom is not read
        // past its end.
        if (atom->type == atom_float && atom->size >= sizeof(float))
            return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
        if (atom->type == atom_double && atom->size >= sizeof(double))
            return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
        if (atom->type == atom_int && atom->size >= sizeof(std::int32_t))
            return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        if (atom->type == atom_long && atom->size >= sizeof(std::int64_t))
            return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
        return std::numeric_limits<double>::quiet_NaN();
    }
};

// An unconnected switch reads as NaN, which leaves the bypass as it is.
constexpr float kNoSwitch = std::numeric_limits<float>::quiet_NaN();

// One plugin instance, the object behind the LV2 handle. connect() stores the host's buffer
// pointers and run() reads through them. A block goes from run(), by way of run_metered() while
// meters are wanted, to render_block(), which renders it whole or hands it to run_with_events() to
// be split at the events. The meter pointers may point into the object itself, so an instance must
// stay where it was created and must not be copied.
template <std::uint32_t Channels, bool Sidechain> struct Plugin {
    HostedEffect hosted;
    const float* inputs[Channels] = {};
    const float* sidechain[Channels] = {}; // unconnected: silence
    float* outputs[Channels] = {};
    // Every control points somewhere: an unconnected one at its own last value, so that the
    // hand-over reads all sixteen without a test per port.
    const float* controls[kNumberOfParameters];
    const float* enabled = &kNoSwitch;
    // Null when the port is unconnected or the host gave no map; render_block() then treats the
    // block as one without events.
    const LV2_Atom_Sequence* events = nullptr;
    // The meter outputs; an unconnected one writes here. Measured only while an editor's
    // request lasts (frames left), so that without one a run call tests one word.
    float meter_sink = 0.0f;
    float* input_peak = &meter_sink;
    float* output_peak = &meter_sink;
    // Input and output have separate reports because each holds its peak over its own run of
    // blocks; instantiate() must give both the sample rate.
    ReportedPeak input_report, output_report;
    std::uint32_t meters_wanted_frames = 0;
    std::uint32_t meters_wanted_for = 0; // frames a request lasts at this rate
    // True while every main input and output has a buffer. The sidechain doesn't count, since it
    // may stay unconnected.
    bool audio_connected = false;
    EventUrids urids;
    // The host's time position as it last sent it; a position updates only what it holds.
    double bpm = 120.0, beats_per_bar = 4.0, beat_unit = 4.0;
    // Kept between positions, so one that leaves out the speed doesn't stop or start the
    // transport.
    bool rolling = false;

    explicit Plugin(const LV2_URID_Map* map) : urids(map) {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            controls[id] = hosted.last_seen(id);
    }

    // Audio thread (or instantiation).
    void connect(std::uint32_t port, void* data) {
        // Audio ports come first, inputs before outputs: in stereo 0 and 1 are inputs, 2 and 3
        // outputs; in mono 0 is the input and 1 the output. These two branches don't return, so
        // they fall through to the connection check at the end.
        if (port < Channels) {
            inputs[port] = static_cast<const float*>(data);
        } else if (port < 2 * Channels) {
            outputs[port - Channels] = static_cast<float*>(data);
        } else if (const std::uint32_t id = port_parameter(Channels, port);
                   id < kNumberOfParameters) {
            // A null pointer disconnects the control, which goes back to the effect's own last
            // value instead of leaving a null for the hand-over to read.
            controls[id] = data ? static_cast<const float*>(data) : hosted.last_seen(id);
            return;
        } else if (port == enabled_port(Channels)) {
            enabled = data ? static_cast<const float*>(data) : &kNoSwitch;
            return;
        } else if (port == events_port(Channels)) {
            // Without the host's map no event can be read: run() then skips the port.
            events = urids.midi_event != 0 ? static_cast<const LV2_Atom_Sequence*>(data) : nullptr;
            return;
        } else if (Sidechain && port >= sidechain_port(Channels, 0) &&
                   port < sidechain_port(Channels, Channels)) {
            // Null is stored as it is; render_part() has to keep it null.
            sidechain[port - sidechain_port(Channels, 0)] = static_cast<const float*>(data);
            return;
        } else if (port == meter_port(Channels, Sidechain, meter_output::input) ||
                   port == meter_port(Channels, Sidechain, meter_output::output)) {
            // A reference to the chosen pointer, so that the assignment below changes the member
            // itself and the null case is written once.
            float*& meter = port == meter_port(Channels, Sidechain, meter_output::input)
                                ? input_peak
                                : output_peak;
            meter = data ? static_cast<float*>(data) : &meter_sink;
            return;
        }
        // Worked out afresh from all the main ports, because a host may connect them in any order
        // and may later disconnect one with null.
        audio_connected = true;
        for (std::uint32_t c = 0; c < Channels; ++c)
            audio_connected = audio_connected && inputs[c] && outputs[c];
    }

    // Audio thread.
    KELVANE_RENDER_INLINE void run(std::uint32_t frames) {
        // With a main buffer missing nothing is rendered, and the block's controls and events are
        // not read either.
        if (!audio_connected)
            return;
        // This is decided before the events are read, so a request arriving while no meters run
        // takes effect from the next block.
        if (meters_wanted_frames != 0) [[unlikely]]
            return run_metered(frames);
        render_block(frames);
    }

    // Audio thread. The block, with the peaks of its input (before the render: a host may
    // process in place) and its output on the meter ports, each kept for the report window.
    // Out of line, so that run() without meters keeps a small frame.
    [[gnu::noinline]] void run_metered(std::uint32_t frames) {
        const LevelPeaks peaks =
            measured_render(inputs, outputs, Channels, frames, [&] { render_block(frames); });
        *input_peak = input_report.update(peaks.input, frames);
        *output_peak = output_report.update(peaks.output, frames);
        // Subtracted after the render, so a request read during this block is already shortened by
        // it: 48000 frames become 47744 after a block of 256. The comparison stops the unsigned
        // count from wrapping when the block is longer than what is left.
        meters_wanted_frames = meters_wanted_frames > frames ? meters_wanted_frames - frames : 0;
    }

    KELVANE_RENDER_INLINE void render_block(std::uint32_t frames) {
        // Controls and bypass are handed over once, before any audio, so they hold for the whole
        // block even when events split it.
        hosted.set_controls(controls, frames);
        hosted.set_enabled(*enabled);
        // A sequence without events still has its body header, so only a size above that header
        // means there is something to read.
        if (events && events->atom.size > sizeof(LV2_Atom_Sequence_Body)) [[unlikely]]
            return run_with_events(frames);
        if constexpr (Sidechain)
            hosted.render(inputs, sidechain, outputs, frames);
        else
            hosted.render(inputs, outputs, frames);
    }

    // Audio thread. Renders up to each event's frame, then applies it. Out of line, so that
    // run() without events keeps a small frame.
    [[gnu::noinline]] void run_with_events(std::uint32_t frames) {
        // Frames rendered so far. It only grows, which means that an event stamped earlier than
        // the one before it is applied at the current point and no audio is rendered twice.
        std::uint32_t done = 0;
        LV2_ATOM_SEQUENCE_FOREACH(events, event) {
            const std::int64_t at = event->time.frames;
            // Times outside the block are clamped to its ends. In a block of 256, events at -3, 64
            // and 300 land on 0, 64 and 256: the first is applied before any audio, then 64 frames
            // are rendered, then the second is applied, then 192 frames, then the third. The cast
            // is reached only by values between the two limits, so it loses nothing.
            const std::uint32_t frame = at <= 0        ? 0
                                        : at >= frames ? frames
                                                       : static_cast<std::uint32_t>(at);
            // Events on the same frame are applied one after another with no empty render between
            // them.
            if (frame > done) {
                render_part(done, frame - done);
                done = frame;
            }
            const LV2_Atom& body = event->body;
            if (body.type == urids.midi_event) {
                // The MIDI bytes follow directly after the atom header, and the atom's size counts
                // the bytes without that header.
                hosted.midi(reinterpret_cast<const std::uint8_t*>(&body + 1), body.size);
            } else if (body.type == urids.object || body.type == urids.blank) {
                // Both object types share this layout. The otype tells what the object is about;
                // other kinds are passed over.
                const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
                if (object->body.otype == urids.position)
                    take_position(object);
                else if (object->body.otype == urids.meters_wanted)
                    meters_wanted_frames = meters_wanted_for;
            }
        }
        // The rest after the last event, or the whole block if the loop rendered nothing. When the
        // last event was clamped to the block's end there is nothing left.
        if (done < frames)
            render_part(done, frames - done);
    }

    // Renders a stretch of the block through pointers moved forward by its start. The members keep
    // pointing at the start of the host's buffers, which the next stretch and the meters rely on.
    void render_part(std::uint32_t from, std::uint32_t frames) {
        const float* in[Channels];
        const float* side[Channels];
        float* out[Channels];
        for (std::uint32_t c = 0; c < Channels; ++c) {
            in[c] = inputs[c] + from;
            out[c] = outputs[c] + from;
            // An unconnected sidechain must stay null: adding the offset would make an invalid
            // pointer that no longer reads as silence.
            side[c] = sidechain[c] ? sidechain[c] + from : nullptr;
        }
        if constexpr (Sidechain)
            hosted.render(in, side, out, frames);
        else
            hosted.render(in, out, frames);
    }

    void take_position(const LV2_Atom_Object* object) {
        // These start as null because the lookup fills in only the properties it finds; null then
        // means that the host left one out.
        const LV2_Atom *tempo = nullptr, *speed = nullptr, *beat = nullptr, *bar = nullptr,
                       *bar_beat = nullptr, *per_bar = nullptr, *unit = nullptr;
        lv2_atom_object_get(object, urids.bpm, &tempo, urids.speed, &speed, urids.beat, &beat,
                            urids.bar, &bar, urids.bar_beat, &bar_beat, urids.beats_per_bar,
                            &per_bar, urids.beat_unit, &unit, 0);
        // Keeps the old value when the property is missing, not a number, zero or negative. This
        // also keeps beat_unit above zero for the divisions below.
        const auto update = [this](const LV2_Atom* atom, double& value) {
            const double v = urids.number(atom);
            if (std::isfinite(v) && v > 0.0)
                value = v;
        };
        // The metre is updated before the position is worked out, since the bar count below is
        // multiplied by the new beats_per_bar.
        update(tempo, bpm);
        update(per_bar, beats_per_bar);
        update(unit, beat_unit);
        if (speed) {
            const double v = urids.number(speed);
            // Any finite speed other than zero counts as rolling, including a negative one.
            rolling = std::isfinite(v) && v != 0.0;
        }
        // The song position in beats of the bar's unit, then in quarter notes.
        double beats = urids.number(beat);
        // The fallback when the host sends no absolute beat: bar 2 with 3 beats to the bar and a
        // bar beat of 1.5 gives 2 * 3 + 1.5 = 7.5 beats. If either part isn't a readable number
        // the sum is NaN, and the test below catches it.
        if (!std::isfinite(beats) && bar && bar_beat)
            beats = urids.number(bar) * beats_per_bar + urids.number(bar_beat);
        // Without a usable position the effect is told that the transport is stopped at 0. The
        // member rolling is left alone, so a later position that has a beat but no speed still
        // uses it.
        if (!std::isfinite(beats))
            return hosted.set_transport({bpm, false, 0.0});
        // A beat unit of 8 means that beats are eighth notes: 120 of them a minute are 60 quarter
        // notes a minute, and beat 6 is quarter note 3.
        hosted.set_transport({bpm * 4.0 / beat_unit, rolling, beats * 4.0 / beat_unit});
    }
};

// Instantiation class.
template <std::uint32_t Channels, bool Sidechain>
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

    // NaN needs the finite test, because both comparisons are false for it and would let it
    // through.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > kHighestSampleRate) {
        lv2_log_error(&logger,
                      "Kelvane: refusing sample rate %g Hz; it must be finite, above 0 and at "
                      "most 768000 Hz\n",
                      rate);
        return nullptr;
    }
    // The caller is a C host, so a failed allocation has to come back as a null handle rather than
    // as an exception.
    auto* plugin = new (std::nothrow) Plugin<Channels, Sidechain>(map);
    if (!plugin) {
        lv2_log_error(&logger, "Kelvane: out of memory\n");
        return nullptr;
    }
    plugin->hosted.effect().SetBundlePath(bundle_path ? bundle_path : "");
    plugin->input_report.set_rate(rate);
    plugin->output_report.set_rate(rate);
    // Rounded up, so that a request doesn't fall short by a fraction of a frame.
    plugin->meters_wanted_for = static_cast<std::uint32_t>(std::ceil(rate * kMetersWantedSeconds));
    // Gets 0 as the maximum block length when the host offered no usable one.
    const OSStatus status = plugin->hosted.start(rate, Channels, offered_max_block(features));
    if (status != kNoErr) {
        lv2_log_error(&logger, "Kelvane: cannot start the effect at %g Hz (status %d)\n", rate,
                      static_cast<int>(status));
        // The host gets no handle after a failure and so can't call cleanup(); the instance has to
        // be freed here.
        delete plugin;
        return nullptr;
    }
    return plugin;
}

// Audio thread (or instantiation).
template <std::uint32_t Channels, bool Sidechain>
void connect_port(LV2_Handle handle, std::uint32_t port, void* data) {
    // The handle carries no type, so the cast must name the same template arguments that
    // instantiate() used. The same holds for the other callbacks, and descriptor() ensures it by
    // filling one entry from one pair of arguments.
    static_cast<Plugin<Channels, Sidechain>*>(handle)->connect(port, data);
}

// Instantiation class: starts from a clean state.
template <std::uint32_t Channels, bool Sidechain> void activate(LV2_Handle handle) {
    // Resets the effect alone: port connections, the remembered time position and a running meter
    // request stay as they are.
    static_cast<Plugin<Channels, Sidechain>*>(handle)->hosted.reset();
}

// Audio thread.
template <std::uint32_t Channels, bool Sidechain>
void run(LV2_Handle handle, std::uint32_t frames) {
    static_cast<Plugin<Channels, Sidechain>*>(handle)->run(frames);
}

// Instantiation class.
void deactivate(LV2_Handle) {}

// Instantiation class.
template <std::uint32_t Channels, bool Sidechain> void cleanup(LV2_Handle handle) {
    delete static_cast<Plugin<Channels, Sidechain>*>(handle);
}

// Discovery class.
const void* extension_data(const char*) {
    // Null tells the host that the extension it asked for isn't offered, whichever URI it names.
    return nullptr;
}

template <std::uint32_t Channels, bool Sidechain>
constexpr LV2_Descriptor descriptor(const char* uri) {
    return {uri,
            instantiate<Channels, Sidechain>,
            connect_port<Channels, Sidechain>,
            activate<Channels, Sidechain>,
            run<Channels, Sidechain>,
            deactivate,
            cleanup<Channels, Sidechain>,
            extension_data};
}

// The position in this array is the index that lv2_descriptor() answers to. Static storage keeps
// the entries valid after that call returns, as the host holds on to the pointer.
const LV2_Descriptor kDescriptors[] = {
    descriptor<2, false>(KELVANE_STEREO_URI),
    descriptor<1, false>(KELVANE_MONO_URI),
    descriptor<2, true>(KELVANE_STEREO_SIDECHAIN_URI),
    descriptor<1, true>(KELVANE_MONO_SIDECHAIN_URI),
};

} // namespace
} // namespace kelvane::lv2

// Discovery class.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    // Hosts count up from 0 until they get null, so the bound both protects the array and ends the
    // listing: 0 to 3 give a plugin, 4 gives null.
    return index < std::size(kelvane::lv2::kDescriptors) ? &kelvane::lv2::kDescriptors[index]
                                                         : nullptr;
}
