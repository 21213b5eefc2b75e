// kelvane_lv2_timer: times LV2 plugins side by side in one process, with their controls set.
//
//   kelvane_lv2_timer [--rounds R] [--frames N] [--rate HZ] [--warmup N] [--skip-missing]
//                     --job NAME URI [--bundle DIR] [--block N] [--bare] [--set SYMBOL=VALUE]...
//                     [--job ...]
//
// Every job is instantiated once and fed the same seeded white noise. Each round runs every job
// for N frames in turn, starting one job later than the round before, so slow drifts of the
// machine fall on all of them alike. One line per job and round goes to standard output:
// "round<TAB>NAME<TAB>ns per frame". Options after --job belong to that job:
//   --bundle DIR   load the plugin from this bundle alone, not from LV2_PATH (two builds of
//                  one plugin belong in separate processes: they would share their
//                  process-wide STB_GNU_UNIQUE objects)
//   --block N      frames per run() call (default 512)
//   --bare         offer no host features, as lv2apply does; otherwise urid:map, urid:unmap
//                  and options with the block length are offered, as a DAW does
//   --set S=V      control input port S starts at V (a number or a scale-point label);
//                  every other control starts at its default
// With --skip-missing a job whose plugin is not installed is reported as "missing NAME" on
// standard error and dropped; otherwise that is an error.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// std::exit does not unwind the stack, so the jobs and worlds held by main are not torn down on
// this path; the end of the process reclaims them.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kelvane_lv2_timer: %s\n", message.c_str());
    std::exit(2);
}

// Two-way table behind urid:map and urid:unmap. An id is the URI's position in `uris` plus one,
// since LV2 reserves 0 for "no URID"; entries are never removed, so an id keeps its meaning for
// the whole run.
struct UridTable {
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map(const char* uri) {
        // The next id is worked out before the lookup, but try_emplace ignores it when the URI is
        // already known. The first URI gets 1, the second 2, and asking for the first again
        // returns 1 and adds nothing.
        auto [it, fresh] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
        if (fresh)
            uris.emplace_back(uri);
        return it->second;
    }
    const char* unmap(LV2_URID id) const {
        // 0 and ids that were never handed out give null.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }
};

// One table serves every job, so a URI has the same number in all plugins of the process and in
// the atoms this host writes itself.
UridTable urids;
LV2_URID_Map urid_map{&urids, [](LV2_URID_Map_Handle h, const char* uri) {
                          return static_cast<UridTable*>(h)->map(uri);
                      }};
LV2_URID_Unmap urid_unmap{&urids, [](LV2_URID_Unmap_Handle h, LV2_URID id) {
                              return static_cast<UridTable*>(h)->unmap(id);
                          }};

struct JobSpec {
    std::string name;
    std::string uri;
    std::string bundle; // empty: LV2_PATH
    std::uint32_t block = 512;
    bool bare = false;
    // Kept in command-line order; when a symbol appears twice, the later value wins.
    std::vector<std::pair<std::string, std::string>> sets;
};

// One world per bundle directory, plus the LV2_PATH world under the empty key.
class Worlds {
public:
    // No plugin instance may outlive its world, which main ensures by declaring the worlds before
    // the jobs.
    ~Worlds() {
        for (auto& [key, world] : worlds_)
            lilv_world_free(world);
    }
    LilvWorld* get(const std::string& bundle) {
        // Jobs naming the same bundle share one world, so its data is loaded once. The key is the
        // text as given, so "x.lv2" and "x.lv2/" make two worlds.
        auto it = worlds_.find(bundle);
        if (it != worlds_.end())
            return it->second;
        LilvWorld* world = lilv_world_new();
        if (bundle.empty()) {
            lilv_world_load_all(world);
        } else {
            std::string dir = bundle;
            // LV2 bundle URIs end in a slash, so one is added when the user left it out. back() is
            // valid because the empty name took the other branch.
            if (dir.back() != '/')
                dir += '/';
            LilvNode* node = lilv_new_file_uri(world, nullptr, dir.c_str());
            lilv_world_load_bundle(world, node);
            lilv_node_free(node);
        }
        worlds_.emplace(bundle, world);
        return world;
    }

private:
    std::map<std::string, LilvWorld*> worlds_;
};

// Seeded white noise in [-0.5, 0.5), one table per input channel.
std::vector<float> noise_table(std::size_t length, std::uint64_t seed) {
    std::vector<float> table(length);
    // Spreads small neighbouring seeds over all 64 bits. The generator below would stay at zero
    // for ever if it started there; the added 1 gives even seed 0 a non-zero start.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (float& sample : table) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits scaled by 2^-53 give a double in [0, 1), then shifted to be centred on
        // zero: 2^52 becomes 0.5 and then 0.
        sample = static_cast<float>(static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5);
    }
    return table;
}

// Start positions in the noise wrap at this many frames. Each table is one block longer, so a
// block starting just before the wrap can still be copied in one piece.
constexpr std::size_t kNoisePeriod = 8192;

// One plugin instance with everything its ports and features point at. The feature and option
// structures hold addresses of this object's own members, so a Job must not move or be copied
// after construction. The constructor leaves the instance connected and activated, ready for
// run().
class Job {
public:
    Job(const JobSpec& spec, LilvWorld* world, const LilvPlugin* plugin, double rate)
        : spec_(spec) {
        // Must come before instantiation, as the options hand the plugin a pointer to this member
        // and not its value. Blocks are limited to 65536, so the cast keeps the value.
        max_block_ = static_cast<std::int32_t>(spec.block);
        const LV2_URID int_type = urid_map.map(urid_map.handle, LV2_ATOM__Int);
        // Announces blocks of 1 up to `block` frames, with `block` as the nominal length. The
        // all-zero entry ends the list, which carries no count.
        options_ = {
            {LV2_OPTIONS_INSTANCE, 0, urid_map.map(urid_map.handle, LV2_BUF_SIZE__minBlockLength),
             sizeof(std::int32_t), int_type, &min_block_},
            {LV2_OPTIONS_INSTANCE, 0, urid_map.map(urid_map.handle, LV2_BUF_SIZE__maxBlockLength),
             sizeof(std::int32_t), int_type, &max_block_},
            {LV2_OPTIONS_INSTANCE, 0,
             urid_map.map(urid_map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t),
             int_type, &max_block_},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        map_feature_ = {LV2_URID__map, &urid_map};
        unmap_feature_ = {LV2_URID__unmap, &urid_unmap};
        // Takes the address of the array filled above; adding to `options_` after this could move
        // the array and leave the feature pointing at freed memory.
        options_feature_ = {LV2_OPTIONS__options, options_.data()};
        bounded_feature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        // The null at the end is the terminator LV2 expects, and check_features has to step over
        // it.
        features_ = {&map_feature_, &unmap_feature_, &options_feature_, &bounded_feature_, nullptr};
        // Done before instantiation so that an unmet requirement is reported by name and not as a
        // bare failure to instantiate.
        check_features(plugin);

        instance_ = lilv_plugin_instantiate(plugin, rate, spec.bare ? nullptr : features_.data());
        if (!instance_)
            fail(spec.name + ": " + spec.uri + " did not instantiate");
        // Ports are connected before activation, so no run can meet a port that was left out.
        connect_ports(world, plugin);
        lilv_instance_activate(instance_);
    }
    ~Job() {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const std::string& name() const { return spec_.name; }

    // Runs at least `frames` frames in whole blocks; returns the frames run.
    std::uint64_t run(std::uint64_t frames) {
        const std::uint32_t block = spec_.block;
        std::uint64_t done = 0;
        // Rounds up to whole blocks: 1000 frames with a block of 512 make two calls and return
        // 1024. Callers must divide by the returned count, not by the one they asked for.
        while (done < frames) {
            // All inputs read at the same position, each from its own table. The copy is part of
            // the time measured around run(), equally for every job with the same block and
            // inputs.
            for (std::size_t c = 0; c < inputs_.size(); ++c)
                std::memcpy(inputs_[c].data(), noise_[c].data() + position_, block * sizeof(float));
            // With blocks of 512 the position goes 0, 512, up to 7680 and back to 0; with 3000 it
            // goes 0, 3000, 6000, 808.
            position_ = (position_ + block) % kNoisePeriod;
            // A plugin overwrites the header with the size and type of what it wrote, so the free
            // capacity has to be stated again before each call.
            for (auto& atom : atom_outputs_)
                reset_output_sequence(atom);
            lilv_instance_run(instance_, block);
            done += block;
        }
        return done;
    }

private:
    void check_features(const LilvPlugin* plugin) {
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        LILV_FOREACH(nodes, i, required) {
            const char* uri = lilv_node_as_uri(lilv_nodes_get(required, i));
            bool offered = false;
            // A bare job passes no features at all, so every required one then counts as not
            // offered.
            if (!spec_.bare)
                for (const LV2_Feature* f : features_)
                    offered = offered || (f && std::strcmp(f->URI, uri) == 0);
            // hardRTCapable describes the plugin's own behaviour and asks nothing of the host, so
            // it is accepted even in a bare job.
            if (!offered && std::strcmp(uri, "http://lv2plug.in/ns/lv2core#hardRTCapable") != 0)
                fail(spec_.name + ": " + spec_.uri + " needs host feature " + uri);
        }
        lilv_nodes_free(required);
    }

    // Gives each port its storage by type and connects it. The plugin keeps the raw addresses, so
    // nothing handed out here may move while the instance lives.
    void connect_ports(LilvWorld* world, const LilvPlugin* plugin) {
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);

        const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(count), maximum(count), deflt(count);
        // lilv fills in NaN for a bound or default that the plugin does not declare, hence the
        // isnan checks below.
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), deflt.data());
        // Sized for all ports up front, because plugins hold pointers to single elements and
        // growing the vector would move them.
        controls_.assign(count, 0.0f);
        std::vector<bool> set_used(spec_.sets.size(), false);

        for (std::uint32_t index = 0; index < count; ++index) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool is_input = lilv_port_is_a(plugin, port, input);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            void* data = nullptr;
            if (lilv_port_is_a(plugin, port, audio) || lilv_port_is_a(plugin, port, cv)) {
                // Only audio inputs get noise. Audio outputs and all CV ports go to `others_`,
                // which starts at zero and is never refilled by run().
                auto& buffers = lilv_port_is_a(plugin, port, audio) && is_input ? inputs_ : others_;
                // Growing the outer vector moves the inner ones, but a moved vector keeps its heap
                // block, so addresses already given to the plugin stay good.
                buffers.emplace_back(spec_.block, 0.0f);
                data = buffers.back().data();
                // The seed is the count after the new buffer was added: 1 for the first input, 2
                // for the second. Every job thus hears the same noise on the same input, and
                // `noise_[c]` always belongs to `inputs_[c]`.
                if (&buffers == &inputs_)
                    noise_.push_back(noise_table(kNoisePeriod + spec_.block, inputs_.size()));
            } else if (lilv_port_is_a(plugin, port, control)) {
                // Falls back from the default to the minimum and then to 0: a port with no default
                // and a minimum of 20 starts at 20.
                float value = std::isnan(deflt[index])
                                  ? (std::isnan(minimum[index]) ? 0.0f : minimum[index])
                                  : deflt[index];
                // Goes through all assignments without stopping at a match, so the last one for a
                // symbol decides and the earlier ones still count as used.
                for (std::size_t s = 0; s < spec_.sets.size(); ++s) {
                    if (spec_.sets[s].first != symbol)
                        continue;
                    if (!is_input)
                        fail(spec_.name + ": port " + symbol + " is an output");
                    value = control_value(plugin, port, spec_.sets[s].second);
                    set_used[s] = true;
                }
                controls_[index] = value;
                data = &controls_[index];
            } else if (lilv_port_is_a(plugin, port, atom)) {
                // Each buffer is allocated on its own, so its address stays fixed while `atoms_`
                // grows.
                atoms_.push_back(std::make_unique<AtomBuffer>());
                AtomBuffer& buffer = *atoms_.back();
                if (is_input) {
                    // A size that covers only the sequence body means no events. Nothing changes
                    // it later, so the plugin sees an empty sequence in every call.
                    buffer.sequence.atom.size = sizeof(LV2_Atom_Sequence_Body);
                    buffer.sequence.atom.type = urid_map.map(urid_map.handle, LV2_ATOM__Sequence);
                } else {
                    atom_outputs_.push_back(&buffer);
                    reset_output_sequence(&buffer);
                }
                data = &buffer.sequence;
            } else if (!lilv_port_has_property(plugin, port, optional)) {
                fail(spec_.name + ": port " + symbol + " has a type this host does not know");
            }
            // An optional port of unknown type arrives here with null, which connectionOptional
            // allows.
            lilv_instance_connect_port(instance_, index, data);
        }
        // Catches misspelt symbols, and symbols of ports that are not controls, since only the
        // control branch marks an assignment as used.
        for (std::size_t s = 0; s < spec_.sets.size(); ++s)
            if (!set_used[s])
                fail(spec_.name + ": " + spec_.uri + " has no control port " + spec_.sets[s].first);

        for (LilvNode* node : {audio, control, cv, atom, input, optional})
            lilv_node_free(node);
    }

    // A number, or the value of the port's scale point with this label.
    float control_value(const LilvPlugin* plugin, const LilvPort* port,
                        const std::string& text) const {
        // The whole text must parse to count as a number: "12dB" stops at the d and is looked up
        // as a label instead. Numbers come first, so a label that reads as "2" means the value 2
        // and not its scale point.
        char* end = nullptr;
        const float number = std::strtof(text.c_str(), &end);
        if (!text.empty() && end && *end == '\0')
            return number;
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        float value = 0.0f;
        bool found = false;
        LILV_FOREACH(scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            if (text == lilv_node_as_string(lilv_scale_point_get_label(point))) {
                value = lilv_node_as_float(lilv_scale_point_get_value(point));
                found = true;
            }
        }
        lilv_scale_points_free(points);
        if (!found)
            fail(spec_.name + ": \"" + text + "\" is neither a number nor a label of " +
                 lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
        return value;
    }

    // The event space must directly follow the sequence header, because plugins write their events
    // straight after it.
    struct AtomBuffer {
        LV2_Atom_Sequence sequence{};
        std::uint8_t space[8192]{};
    };

    static void reset_output_sequence(AtomBuffer* buffer) {
        // An atom's size leaves out its own 8-byte header, so the capacity is the 8192 bytes of
        // space plus the 8-byte sequence body, 8200 in all. The Chunk type is LV2's mark for an
        // output buffer not yet written.
        buffer->sequence.atom.size = sizeof(buffer->space) + sizeof(LV2_Atom_Sequence_Body);
        buffer->sequence.atom.type = urid_map.map(urid_map.handle, LV2_ATOM__Chunk);
    }

    JobSpec spec_;
    // The options point at these two for as long as the instance lives.
    std::int32_t min_block_ = 1;
    std::int32_t max_block_ = 512;
    std::vector<LV2_Options_Option> options_;
    LV2_Feature map_feature_{}, unmap_feature_{}, options_feature_{}, bounded_feature_{};
    std::vector<const LV2_Feature*> features_;
    LilvInstance* instance_ = nullptr;
    std::vector<std::vector<float>> inputs_, noise_, others_;
    std::vector<float> controls_;
    std::vector<std::unique_ptr<AtomBuffer>> atoms_;
    // Points into `atoms_`, which owns the buffers; run() uses it to reach the outputs without
    // checking port types.
    std::vector<AtomBuffer*> atom_outputs_;
    // Kept between calls, so a timed round goes on in the noise where the warm-up or the round
    // before stopped.
    std::size_t position_ = 0;
};

std::uint64_t parse_count(const char* option, const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Refuses empty text, trailing characters as in "12x", and zero. That also rules out `--warmup
    // 0`, and it keeps the block length above zero, without which run() would never finish.
    if (!*text || *end || value == 0)
        fail(std::string(option) + " needs a positive whole number, not \"" + text + "\"");
    return value;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t rounds = 5, frames = 2400000, warmup = 96000;
    double rate = 48000.0;
    bool skip_missing = false;
    std::vector<JobSpec> specs;

    // Checked before any `++i` reads a value: with argc 3 and the option at index 2, 2 + 1 >= 3
    // fails instead of reading past the arguments.
    auto need = [&](int& i, int n) {
        if (i + n >= argc)
            fail(std::string(argv[i]) + " needs " + std::to_string(n) + " value(s)");
    };
    // The reference points into `specs` and holds only until the next --job grows it, so each use
    // below writes through it at once.
    auto job = [&](const char* option) -> JobSpec& {
        if (specs.empty())
            fail(std::string(option) + " must follow a --job");
        return specs.back();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds") {
            need(i, 1);
            rounds = parse_count("--rounds", argv[++i]);
        } else if (arg == "--frames") {
            need(i, 1);
            frames = parse_count("--frames", argv[++i]);
        } else if (arg == "--warmup") {
            need(i, 1);
            warmup = parse_count("--warmup", argv[++i]);
        } else if (arg == "--rate") {
            need(i, 1);
            rate = static_cast<double>(parse_count("--rate", argv[++i]));
        } else if (arg == "--skip-missing") {
            skip_missing = true;
        } else if (arg == "--job") {
            need(i, 2);
            specs.push_back({});
            specs.back().name = argv[++i];
            specs.back().uri = argv[++i];
        } else if (arg == "--bundle") {
            need(i, 1);
            job("--bundle").bundle = argv[++i];
        } else if (arg == "--block") {
            need(i, 1);
            const std::uint64_t block = parse_count("--block", argv[++i]);
            // Checked on the 64-bit value, so the cast to 32 bits below cannot cut anything off.
            if (block > 65536)
                fail("--block is at most 65536");
            job("--block").block = static_cast<std::uint32_t>(block);
        } else if (arg == "--bare") {
            job("--bare").bare = true;
        } else if (arg == "--set") {
            need(i, 1);
            const std::string assignment = argv[++i];
            // Splits at the first equals sign, so the value may contain more of them: "mode=a=b"
            // sets `mode` to "a=b".
            const auto equals = assignment.find('=');
            if (equals == std::string::npos || equals == 0)
                fail("--set takes SYMBOL=VALUE, not \"" + assignment + "\"");
            job("--set").sets.emplace_back(assignment.substr(0, equals),
                                           assignment.substr(equals + 1));
        } else {
            fail("unknown option \"" + arg + "\" (see the comment at the top of lv2_timer.cpp)");
        }
    }
    if (specs.empty())
        fail("no --job given");

    // Declared before `jobs` so that it is destroyed after them: the instances go first, then the
    // worlds they came from.
    Worlds worlds;
    std::vector<std::unique_ptr<Job>> jobs;
    for (const JobSpec& spec : specs) {
        LilvWorld* world = worlds.get(spec.bundle);
        LilvNode* uri = lilv_new_uri(world, spec.uri.c_str());
        // The plugin belongs to the world, so the URI node used for the search can be freed
        // straight away.
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) {
            const std::string where = spec.bundle.empty() ? "LV2_PATH" : spec.bundle;
            if (!skip_missing)
                fail(spec.name + ": " + spec.uri + " is not in " + where);
            std::fprintf(stderr, "missing %s\n", spec.name.c_str());
            continue;
        }
        // Held by pointer, so that growing the vector never moves a Job whose features point into
        // itself.
        jobs.push_back(std::make_unique<Job>(spec, world, plugin, rate));
    }

    // Every job is warmed up before any is timed, so first-run costs stay out of round 0.
    for (auto& j : jobs)
        j->run(warmup);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            // With three jobs round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0. If every job was
            // missing, the loop body never runs and the modulo never sees zero.
            Job& j = *jobs[(k + round) % jobs.size()];
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t done = j.run(frames);
            const auto stop = std::chrono::steady_clock::now();
            // Divided by the frames really run: the default 2400000 frames in blocks of 512 become
            // 4688 calls and 2400256 frames, so 120 ms prints as 49.9947.
            const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
            std::printf("%llu\t%s\t%.4f\n", static_cast<unsigned long long>(round),
                        j.name().c_str(), ns / static_cast<double>(done));
        }
        // Lets a reader on a pipe see each round as soon as it is complete, and keeps finished
        // rounds if the process is stopped.
        std::fflush(stdout);
    }
    return 0;
}
