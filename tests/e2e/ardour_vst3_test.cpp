// The stereo VST3 in Debian's Ardour 7, headless (ardour7-lua on its dummy backend), in a home
// folder of the test's own: Ardour's scanner finds both VST3s; on a track fed by a signal
// source, the plugin's bounce equals `kelvane process` at the same settings to the bit, the
// bypassed bounce equals the dry take, and a fresh Ardour process that reloads the saved
// session finds all sixteen values and bounces the same samples.

#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"

#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using kelvane::test::Audio;
using kelvane::test::read_audio;
using kelvane::test::run_process;

namespace {

using namespace std::chrono_literals;

constexpr int kFrames = 96000;

// Two sines and hashed noise as a function of the transport position, so every bounce of the
// range hears the same input.
constexpr const char* kSourceScript = R"lua(ardour {
  ["type"] = "dsp", name = "Kelvane Test Source", category = "Utility", license = "ISC",
  author = "Kelvane tests", description = [[A signal that depends only on the position]]
}
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
function dsp_run (ins, outs, n_samples)
  local start = Session:transport_sample ()
  for c = 1, #outs do
    local a = outs[c]:array ()
    for s = 1, n_samples do
      local n = start + s - 1
      local h = ((n * 2654435761 + c * 40503) % 65536) / 65536.0 - 0.5
      a[s] = 0.4 * math.sin (0.031 * n + c) + 0.2 * math.sin (0.0021 * n) + 0.1 * h
    end
  end
end
)lua";

// Shared by both sessions: find the plugin's controls by label, print them, bounce.
constexpr const char* kHelpers = R"lua(
local function control(plug, label)
  for i = 0, plug:parameter_count () - 1 do
    if plug:parameter_label (i) == label then return i end
  end
  error ("no parameter " .. label)
end
local function print_values (pi, plug, labels)
  for _, label in ipairs (labels) do
    local ok = false
    local v = ARDOUR.LuaAPI.get_processor_param (pi, control (plug, label), ok)
    print (string.format ("VALUE %s=%.9g", label, v))
  end
end
local function bounce (track, name, endpoint)
  local region = track:bounce_range (0, FRAMES, ARDOUR.InterThreadInfo (), endpoint, true, name)
  assert (not region:isnil (), "bounce " .. name)
  for c = 0, region:to_audioregion ():n_channels () - 1 do
    print ("BOUNCE " .. name .. " " .. c .. " " .. region:source (c):to_filesource ():path ())
  end
end
)lua";

struct Setting {
    ParameterId id;
    float value;
};
// A ring-modulated FM carrier through two ladders with the sub-octave on: values that cross
// the VST3 normalised range exactly.
constexpr Setting kSettings[] = {
    {RingModTone, 330.0f},       {RingModFMIndex, 4.0f},      {DryMixLevel, -18.0f},
    {FilterOneType, 4.0f},       {Filter1Frequency, 1200.0f}, {FilterTwoType, 8.0f},
    {Filter2Frequency, 2500.0f}, {SuboctaveMenu, 1.0f},       {SuboctaveAmount, -6.0f},
    {WetMixLevel, -4.0f},
};

std::string labels_table() {
    std::string out = "local LABELS = {";
    for (const auto& spec : kParameterTable)
        out += std::string("\"") + spec.name + "\", ";
    return out + "}\n";
}

class ArdourVst3 : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvane-ardour-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        home = root / "home";
        fs::create_directories(home / ".vst3");
        fs::create_directories(home / ".config/ardour7/scripts");
        for (const char* bundle : {"Kelvane.vst3", "KelvaneMono.vst3"})
            fs::create_directory_symlink(fs::path(KELVANE_FORMATS_BIN) / bundle,
                                         home / ".vst3" / bundle);
        std::ofstream(home / ".config/ardour7/scripts/kelvane_test_source.lua") << kSourceScript;
        // A home of our own: no user settings and no stale plugin cache (Ardour lists a VST3
        // only once its scanner has cached it). No LV2 scan: it only costs time here.
        env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
               "XDG_CACHE_HOME=" + (home / ".cache").string(), "LV2_PATH=" + root.string(),
               "LD_LIBRARY_PATH=/usr/lib/ardour7"};
    }
    void TearDown() override {
        if (!root.empty() && !::testing::Test::HasFailure())
            fs::remove_all(root);
    }

    // Ardour lists a VST3 only once its scanner has cached it.
    kelvane::test::ProcessResult scan_vst3() {
        return run_process({"/usr/lib/ardour7/ardour-vst3-scanner", "-f",
                            (home / ".vst3/Kelvane.vst3").string(),
                            (home / ".vst3/KelvaneMono.vst3").string()},
                           env, 60s);
    }

    kelvane::test::ProcessResult lua(const std::string& name, const std::string& body) {
        const fs::path script = root / name;
        std::ofstream(script) << "local FRAMES = " << kFrames << "\n"
                              << labels_table() << kHelpers << body;
        return run_process({"timeout", "150", "ardour7-lua", script.string()}, env, 160s);
    }

    // BOUNCE lines: name -> paths of its channels.
    static std::map<std::string, std::vector<std::string>> bounces(const std::string& out) {
        std::map<std::string, std::vector<std::string>> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string tag, name, channel, path;
            if (words >> tag >> name >> channel >> path && tag == "BOUNCE")
                found[name].push_back(path);
        }
        return found;
    }
    static std::vector<std::string> values(const std::string& out) {
        std::vector<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("VALUE ", 0) == 0)
                found.push_back(line);
        return found;
    }
    // The channels of a bounce as one interleaved take.
    static Audio take(const std::vector<std::string>& paths) {
        Audio out{static_cast<int>(paths.size()), 0, {}};
        std::vector<Audio> channels;
        for (const auto& p : paths)
            channels.push_back(read_audio(p));
        if (channels.empty() || channels[0].channels != 1)
            return {};
        out.sample_rate = channels[0].sample_rate;
        for (std::int64_t i = 0; i < channels[0].frames(); ++i)
            for (const auto& c : channels)
                out.samples.push_back(c.samples.at(static_cast<std::size_t>(i)));
        return out;
    }

    // The command on `dry` at the values the plugin holds (Ardour hands VST3 values over as
    // single-precision normalised numbers, so a typed -18 dB arrives as -18.0000019 dB), with
    // `options` besides; empty when the values are not all there or the command fails.
    Audio command_render(const Audio& dry, const std::vector<std::string>& held,
                         const std::vector<std::string>& options) {
        if (held.size() != kNumberOfParameters ||
            !kelvane::test::write_audio((root / "dry.wav").string(), dry))
            return {};
        std::vector<std::string> command = {KELVANE_CLI_PATH, "process",
                                            (root / "dry.wav").string(), "-o",
                                            (root / "ref.wav").string()};
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            const std::string& line = held[id];
            command.push_back("--set");
            command.push_back(std::string(kParameterTable[id].symbol) +
                              line.substr(line.find('=')));
        }
        command.insert(command.end(), options.begin(), options.end());
        const auto processed = run_process(command);
        EXPECT_EQ(processed.status, 0) << processed.out;
        return processed.status == 0 ? read_audio((root / "ref.wav").string()) : Audio{};
    }

    fs::path root, home;
    std::vector<std::string> env;
};

TEST_F(ArdourVst3, BounceMatchesTheCommandAndTheSessionReloads) {
    const auto scan = scan_vst3();
    ASSERT_EQ(scan.status, 0) << scan.out;
    EXPECT_NE(scan.out.find("Found Plugin: Kelvane\n"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Found Plugin: Kelvane Mono"), std::string::npos) << scan.out;

    std::string sets;
    for (const auto& s : kSettings)
        sets += "set (\"" + std::string(kParameterTable[s.id].name) + "\", " +
                std::to_string(s.value) + ")\n";
    const std::string session = (root / "session").string();
    const auto made = lua("make.lua", R"lua(
assert (create_session (")lua" + session + R"lua(", "kelvane", 48000), "no session")
local track = Session:new_audio_track (2, 2, nil, 1, "kel", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local source = ARDOUR.LuaAPI.new_luaproc (Session, "Kelvane Test Source")
assert (not source:isnil (), "no test source")
track:add_processor_by_index (source, 0, nil, true)
-- A nil plugin handed to add_processor_by_index ends the session: check first.
local pi = ARDOUR.LuaAPI.new_plugin (Session, "Kelvane", ARDOUR.PluginType.VST3, "")
assert (not pi:isnil (), "Ardour does not list the Kelvane VST3")
track:add_processor_by_index (pi, 1, nil, true)
local plug = pi:to_insert ():plugin (0)
local function set (label, value)
  assert (ARDOUR.LuaAPI.set_processor_param (pi, control (plug, label), value), label)
end
)lua" + sets + R"lua(
print_values (pi, plug, LABELS)
bounce (track, "wet", pi)
bounce (track, "dry", source)
set ("Bypass", 1)
-- The switch reaches the plugin with a process cycle: let one pass before bouncing.
assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "the engine stopped")
bounce (track, "bypassed", pi)
set ("Bypass", 0)
-- Ardour hands a changed value to the processor with its next cycle; save after that.
assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "the engine stopped")
Session:save_state ("kelvane", false, false, false, false, false)
close_session ()
print ("DONE")
)lua");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_NE(made.out.find("DONE"), std::string::npos) << made.out;
    const auto takes = bounces(made.out);
    ASSERT_EQ(takes.size(), 3u) << made.out;
    const Audio wet = take(takes.at("wet")), dry = take(takes.at("dry"));
    ASSERT_EQ(wet.frames(), kFrames);
    ASSERT_EQ(dry.frames(), kFrames);
    EXPECT_EQ(take(takes.at("bypassed")).samples, dry.samples) << "bypass gives the dry take";
    EXPECT_NE(wet.samples, dry.samples);

    EXPECT_TRUE(command_render(dry, values(made.out), {}).samples == wet.samples)
        << "Ardour's VST3 bounce differs from kelvane process";

    // A fresh process reloads the session: the same sixteen values, the same samples.
    const auto reloaded = lua("reload.lua", R"lua(
assert (load_session (")lua" + session + R"lua(", "kelvane"), "cannot load the session")
local track = Session:route_by_name ("kel"):to_track ()
local pi = track:nth_plugin (1)
assert (not pi:isnil (), "the reloaded track has no plugin")
print_values (pi, pi:to_insert ():plugin (0), LABELS)
bounce (track, "reloaded", pi)
close_session ()
print ("DONE")
)lua");
    ASSERT_EQ(reloaded.status, 0) << reloaded.out;
    ASSERT_NE(reloaded.out.find("DONE"), std::string::npos) << reloaded.out;
    EXPECT_EQ(values(reloaded.out), values(made.out));
    EXPECT_EQ(values(made.out).size(), kNumberOfParameters);
    const auto again = bounces(reloaded.out);
    ASSERT_EQ(again.count("reloaded"), 1u) << reloaded.out;
    EXPECT_TRUE(take(again.at("reloaded")).samples == wet.samples);
}

// The session's tempo reaches the VST3 through Ardour's process context: an LFO synced to an
// eighth at 132 BPM bounces as `kelvane process` at the tempo the session holds (and not as at
// the default 120). The tempo map keeps whole superclocks a quarter note, so it holds 132 as
// 132.0000000935; at exactly 132 the LFO drifts by a part in a billion, ~1e-6 in the output.
TEST_F(ArdourVst3, LfoSyncedToTheSessionTempoBouncesAsTheCommandAtThatTempo) {
    const Setting synced[] = {{LfoSync, 19.0f},
                              {LfoDepth, 1.5f},
                              {LfoShape, 1.0f},
                              {RingModTone, 400.0f},
                              {DryMixLevel, -18.0f}};
    const auto scan = scan_vst3();
    ASSERT_EQ(scan.status, 0) << scan.out;
    std::string sets;
    for (const auto& s : synced)
        sets += "set (\"" + std::string(kParameterTable[s.id].name) + "\", " +
                std::to_string(s.value) + ")\n";
    const auto made = lua("tempo.lua", R"lua(
assert (create_session (")lua" + (root / "tempo").string() +
                                           R"lua(", "kelvane", 48000), "no session")
local tm = Temporal.TempoMap.write_copy ()
tm:set_tempo (Temporal.Tempo (132, 132, 4), Temporal.timepos_t (0))
Temporal.TempoMap.update (tm)
-- The map keeps whole superclocks a quarter note, so the tempo it holds is 132 to ten digits.
local held = Temporal.TempoMap.read ():tempo_at (Temporal.timepos_t (0)):quarter_notes_per_minute ()
print (string.format ("TEMPO %.17g", held))
local track = Session:new_audio_track (2, 2, nil, 1, "kel", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local source = ARDOUR.LuaAPI.new_luaproc (Session, "Kelvane Test Source")
assert (not source:isnil (), "no test source")
track:add_processor_by_index (source, 0, nil, true)
local pi = ARDOUR.LuaAPI.new_plugin (Session, "Kelvane", ARDOUR.PluginType.VST3, "")
assert (not pi:isnil (), "Ardour does not list the Kelvane VST3")
track:add_processor_by_index (pi, 1, nil, true)
local plug = pi:to_insert ():plugin (0)
local function set (label, value)
  assert (ARDOUR.LuaAPI.set_processor_param (pi, control (plug, label), value), label)
end
)lua" + sets + R"lua(
assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "the engine stopped")
print_values (pi, plug, LABELS)
bounce (track, "synced", pi)
bounce (track, "dry", source)
close_session ()
print ("DONE")
)lua");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_NE(made.out.find("DONE"), std::string::npos) << made.out;
    const auto takes = bounces(made.out);
    ASSERT_EQ(takes.size(), 2u) << made.out;
    const Audio wet = take(takes.at("synced")), dry = take(takes.at("dry"));
    ASSERT_EQ(wet.frames(), kFrames);
    ASSERT_EQ(dry.frames(), kFrames);
    const std::size_t at = made.out.find("TEMPO ");
    ASSERT_NE(at, std::string::npos) << made.out;
    const std::string tempo = made.out.substr(at + 6, made.out.find('\n', at) - at - 6);
    EXPECT_NEAR(std::stod(tempo), 132.0, 1e-6);
    const auto held = values(made.out);
    EXPECT_TRUE(command_render(dry, held, {"--tempo", tempo}).samples == wet.samples)
        << "Ardour's bounce at " << tempo << " BPM differs from kelvane process --tempo " << tempo;
    EXPECT_FALSE(command_render(dry, held, {"--tempo", "120"}).samples == wet.samples)
        << "the tempo is heard";
}

} // namespace
