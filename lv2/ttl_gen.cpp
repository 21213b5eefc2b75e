// Writes the bundle's Turtle files from the parameter and preset tables, so the bundle can
// never drift from the code. Run at build time:
//   kelvane_ttl_gen OUT_DIR [--ui]     (--ui: the bundle also holds the editor binary)

#include "engine/parameters.h"
#include "engine/presets.h"
#include "engine/product.h"
#include "lv2/ports.h"
#include "lv2/uris.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Builds the LV2 bundle's Turtle descriptions in memory from the plugin, parameter and preset
// tables, then puts them on disk. main fills one string stream per output file, each opening with
// these prefixes, and the write_ functions append their statements to the stream they are given.
// Port numbers come from the index functions in lv2/ports.h, which the editor uses too, so both
// sides agree on them. The audio and control port writers emit only a port's body; write_plugin
// adds the brackets and separators. Floats and table texts become Turtle tokens through decimal,
// quoted and uri.
constexpr const char* kPrefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                                  "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n\n";

// One plugin of the bundle. channels must be 1 or 2: the port writers use unsuffixed symbols for 1
// and a left/right pair otherwise, while the group code tests for 2.
struct PluginInfo {
    const char* uri;
    const char* name;
    std::uint32_t channels;
    bool sidechain;
};

// channels and sidechain must agree with what plugin_channels and plugin_has_sidechain return for
// the same URI. The editor works out its port numbers from those two, so a mismatch would make it
// write to and listen on the wrong ports.
constexpr PluginInfo kPlugins[] = {
    {KELVANE_STEREO_URI, "Kelvane", 2, false},
    {KELVANE_MONO_URI, "Kelvane Mono", 1, false},
    {KELVANE_STEREO_SIDECHAIN_URI, "Kelvane Sidechain", 2, true},
    {KELVANE_MONO_SIDECHAIN_URI, "Kelvane Mono Sidechain", 1, true},
};

// The level meters' outputs: each run call's peak (linear; the input may pass full scale).
struct MeterPort {
    kelvane::lv2::meter_output which;
    const char* symbol;
    const char* name;
};
// Kept in the order of the meter_output values, because meter_port adds that value to the index
// and the ports are written in table order.
constexpr MeterPort kMeterPorts[] = {
    {kelvane::lv2::meter_output::input, "input_peak", "Input Peak"},
    {kelvane::lv2::meter_output::output, "output_peak", "Output Peak"},
};

// Presets apply to every plugin.
constexpr const char* kPresetTargets =
    "<" KELVANE_STEREO_URI "> , <" KELVANE_MONO_URI "> , <" KELVANE_STEREO_SIDECHAIN_URI
    "> , <" KELVANE_MONO_SIDECHAIN_URI ">";

// A Turtle decimal that reads back as exactly this float.
std::string decimal(float value) {
    char text[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same float,
    // whatever the locale, so 0.1f becomes 0.1 and not a longer expansion. That text is far
    // shorter than 64 characters, so the call cannot run out of room.
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // A whole number such as 440 prints without a point and would read as a Turtle integer, so it
    // becomes 440.0. Texts that already have a point (0.5) or an exponent (1e-05) stay as they
    // are.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

// Makes a Turtle string literal, putting a backslash before each quote and backslash: a "b" comes
// out as "a \"b\"". Other characters, line breaks included, pass through unchanged, so the text
// must be a single line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Wraps the text in angle brackets without escaping anything, so it must already be a valid URI.
std::string uri(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('<');
    out.append(text);
    out.push_back('>');
    return out;
}

// Names a port group, for example #stereo_sidechain_in under the base URI. The audio ports refer
// to the group by this name and write_plugin defines it by the same name, so both must come from
// here; the channel and sidechain parts keep the four plugins' groups apart.
std::string group_uri(const PluginInfo& plugin, const char* direction) {
    return std::string(KELVANE_URI_BASE "#") + (plugin.channels == 2 ? "stereo_" : "mono_") +
           (plugin.sidechain ? "sidechain_" : "") + direction;
}

// Writes the body of one main audio port. For stereo, channel 0 is left and 1 is right, giving
// symbols such as in_left and out_right; mono gives plain in and out. Hosts identify ports by
// symbol, so these must stay stable.
void write_audio_port(std::ostream& out, const PluginInfo& plugin, bool input,
                      std::uint32_t channel) {
    const std::uint32_t index = input ? kelvane::lv2::audio_input_port(plugin.channels, channel)
                                      : kelvane::lv2::audio_output_port(plugin.channels, channel);
    const char* side = plugin.channels == 1 ? "" : (channel == 0 ? "_left" : "_right");
    const char* side_name = plugin.channels == 1 ? "" : (channel == 0 ? " Left" : " Right");
    const char* designation =
        plugin.channels == 1 ? "pg:center" : (channel == 0 ? "pg:left" : "pg:right");
    out << "        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol \"" << (input ? "in" : "out") << side << "\" ;\n"
        << "        lv2:name \"" << (input ? "Input" : "Output") << side_name << "\" ;\n"
        << "        pg:group " << uri(group_uri(plugin, input ? "in" : "out")) << " ;\n"
        << "        lv2:designation " << designation << " ;\n";
}

// The LV2 unit of a parameter unit, or nullptr.
const char* lv2_unit(std::uint32_t unit) {
    // Units without a case here give nullptr, and write_control_port then leaves out the
    // units:unit line.
    switch (unit) {
    case kUnitDecibels:
        return "units:db";
    case kUnitHertz:
        return "units:hz";
    case kUnitMilliseconds:
        return "units:ms";
    case kUnitOctaves:
        return "units:oct";
    case kUnitRelativeSemitones:
        return "units:semitone12TET";
    case kUnitDegrees:
        return "units:degree";
    default:
        return nullptr;
    }
}

// The index comes from spec.identifier, not from the row's place in the table. write_plugin walks
// the table by row, so row n must hold identifier n for the ports to come out in index order.
void write_control_port(std::ostream& out, const PluginInfo& plugin, const ParameterSpec& spec) {
    out << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kelvane::lv2::control_port(plugin.channels, spec.identifier)
        << " ;\n"
        << "        lv2:symbol " << quoted(spec.symbol) << " ;\n"
        << "        lv2:name " << quoted(spec.name) << " ;\n"
        << "        lv2:default " << decimal(spec.default_value) << " ;\n"
        << "        lv2:minimum " << decimal(spec.minimum) << " ;\n"
        << "        lv2:maximum " << decimal(spec.maximum) << " ;\n";
    if (const char* unit = lv2_unit(spec.unit))
        out << "        units:unit " << unit << " ;\n";
    if (spec.scale == ParameterScale::Logarithmic)
        out << "        lv2:portProperty pprops:logarithmic ;\n";
    const auto labels = parameter_menu_strings(spec.identifier);
    if (!labels.empty()) {
        out << "        lv2:portProperty lv2:enumeration , lv2:integer ;\n";
        out << "        lv2:scalePoint";
        // A label's place in the menu is the parameter value it stands for: three labels get the
        // values 0.0, 1.0 and 2.0. Reordering the labels would therefore change what saved values
        // mean to the user.
        for (std::size_t i = 0; i < labels.size(); ++i)
            out << (i ? " ,\n            [ rdfs:label " : " [ rdfs:label ") << quoted(labels[i])
                << " ; rdf:value " << decimal(static_cast<float>(i)) << " ]";
        out << " ;\n";
    }
}

// Hosts read the author from the project's maintainer (lilv looks there when the plugin has
// none of its own) and the licence from doap:license.
void write_project(std::ostream& out) {
    out << "<" KELVANE_PROJECT_URI ">\n"
        << "    a doap:Project ;\n"
        << "    doap:name \"Kelvane\" ;\n"
        << "    doap:maintainer [ foaf:name " << quoted(kelvane::kMakerName) << " ] ;\n"
        << "    doap:license <" << kelvane::kLicenseUri << "> .\n\n";
}

// Writes one plugin's whole description: a single statement whose port list runs up to the closing
// full stop, then the two port groups as subjects of their own. New ports must be added before
// that full stop, and their position should follow their index.
void write_plugin(std::ostream& out, const PluginInfo& plugin, bool with_ui) {
    // The product description goes between hand-written quotes without passing through quoted, so
    // it must not contain a bare quote or backslash.
    out << uri(plugin.uri) << "\n"
        << "    a lv2:Plugin , lv2:ModulatorPlugin ;\n"
        << "    doap:name " << quoted(plugin.name) << " ;\n"
        << "    rdfs:comment \"" << kelvane::kProductDescription
        << " While processing, the output is finite and within ±1; bypass (enabled = 0) passes "
           "the input through exactly.\" ;\n"
        << "    lv2:project <" KELVANE_PROJECT_URI "> ;\n"
        << "    doap:license <" << kelvane::kLicenseUri << "> ;\n"
        << "    lv2:minorVersion " << KELVANE_MINOR_VERSION << " ;\n"
        << "    lv2:microVersion " << KELVANE_MICRO_VERSION << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map , log:log , "
           "bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    pg:mainInput " << uri(group_uri(plugin, "in")) << " ;\n"
        << "    pg:mainOutput " << uri(group_uri(plugin, "out")) << " ;\n";
    if (with_ui)
        out << "    ui:ui <" KELVANE_UI_URI "> ;\n";
    out << "    lv2:port";
    bool first = true;
    // Each port is opened and closed by this pair. The shared flag leaves out the comma before the
    // first port only, so blocks can be added, moved or skipped by a condition without breaking
    // the list.
    auto open = [&] {
        out << (first ? " [\n" : " , [\n");
        first = false;
    };
    auto close = [&] { out << "    ]"; };
    for (std::uint32_t c = 0; c < plugin.channels; ++c) {
        open();
        write_audio_port(out, plugin, true, c);
        close();
    }
    for (std::uint32_t c = 0; c < plugin.channels; ++c) {
        open();
        write_audio_port(out, plugin, false, c);
        close();
    }
    // In index order: the 1.4 controls, the switch, the later controls.
    for (std::uint32_t id = 0; id < kFirstMotionParameter; ++id) {
        open();
        write_control_port(out, plugin, kParameterTable[id]);
        close();
    }
    open();
    out << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kelvane::lv2::enabled_port(plugin.channels) << " ;\n"
        << "        lv2:symbol \"enabled\" ;\n"
        << "        lv2:name \"Enabled\" ;\n"
        << "        lv2:designation lv2:enabled ;\n"
        << "        lv2:portProperty lv2:toggled , lv2:integer ;\n"
        << "        lv2:default 1 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 1 ;\n";
    close();
    for (std::uint32_t id = kFirstMotionParameter; id < kNumberOfParameters; ++id) {
        open();
        write_control_port(out, plugin, kParameterTable[id]);
        close();
    }
    // MIDI notes for key follow and the host's tempo and transport; hosts without either
    // may leave it unconnected.
    open();
    out << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << kelvane::lv2::events_port(plugin.channels) << " ;\n"
        << "        lv2:symbol \"events_in\" ;\n"
        << "        lv2:name \"Events\" ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n";
    close();
    // The sidechain test is part of the loop condition, so plugins without a sidechain write
    // nothing here. These ports carry no pg:group, which keeps them out of the main input group.
    for (std::uint32_t c = 0; plugin.sidechain && c < plugin.channels; ++c) {
        open();
        const char* side = plugin.channels == 1 ? "" : (c == 0 ? "_left" : "_right");
        const char* side_name = plugin.channels == 1 ? "" : (c == 0 ? " Left" : " Right");
        out << "        a lv2:AudioPort , lv2:InputPort ;\n"
            << "        lv2:index " << kelvane::lv2::sidechain_port(plugin.channels, c) << " ;\n"
            << "        lv2:symbol \"sidechain" << side << "\" ;\n"
            << "        lv2:name \"Sidechain" << side_name << "\" ;\n"
            << "        lv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
        close();
    }
    // Meter indices depend on the sidechain: with the events input at E, stereo meters are at E+1
    // and E+2, or at E+3 and E+4 when two sidechain inputs come between.
    for (const MeterPort& meter : kMeterPorts) {
        open();
        out << "        a lv2:OutputPort , lv2:ControlPort ;\n"
            << "        lv2:index "
            << kelvane::lv2::meter_port(plugin.channels, plugin.sidechain, meter.which) << " ;\n"
            << "        lv2:symbol " << quoted(meter.symbol) << " ;\n"
            << "        lv2:name " << quoted(meter.name) << " ;\n"
            << "        lv2:portProperty lv2:connectionOptional ;\n"
            << "        lv2:default 0.0 ;\n"
            << "        lv2:minimum 0.0 ;\n"
            << "        lv2:maximum 4.0 ;\n";
        close();
    }
    out << " .\n\n";

    const char* group = plugin.channels == 2 ? "pg:StereoGroup" : "pg:MonoGroup";
    out << uri(group_uri(plugin, "in")) << "\n    a " << group << " , pg:InputGroup ;\n"
        << "    lv2:symbol \"in\" ;\n    lv2:name \"Input\" .\n\n";
    // pg:source tells the host that this output group is the processed form of the input group.
    out << uri(group_uri(plugin, "out")) << "\n    a " << group << " , pg:OutputGroup ;\n"
        << "    lv2:symbol \"out\" ;\n    lv2:name \"Output\" ;\n"
        << "    pg:source " << uri(group_uri(plugin, "in")) << " .\n\n";
}

void write_ui(std::ostream& out) {
    out << "<" KELVANE_UI_URI ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , urid:map , opts:options ;\n"
        << "    opts:supportedOption ui:scaleFactor ;\n"
        << "    lv2:extensionData ui:idleInterface , ui:resize ;\n"
        << "    ui:portNotification";
    // Declared outside both loops below, so the comma rule holds across plugins as well as within
    // one.
    bool first = true;
    const auto notify = [&](const PluginInfo& plugin, const char* symbol) {
        out << (first ? " [\n" : " , [\n");
        first = false;
        out << "        ui:plugin " << uri(plugin.uri) << " ;\n"
            << "        lv2:symbol " << quoted(symbol) << " ;\n"
            << "        ui:protocol ui:floatProtocol\n    ]";
    };
    // One editor serves the four plugins, so each control and meter is subscribed once per plugin.
    // The enabled, events and audio ports are not listed; the editor's port_event ignores them
    // anyway.
    for (const auto& plugin : kPlugins) {
        for (const auto& spec : kParameterTable)
            notify(plugin, spec.symbol);
        for (const MeterPort& meter : kMeterPorts)
            notify(plugin, meter.symbol);
    }
    out << " .\n";
}

void write_presets(std::ostream& out) {
    for (const auto& preset : kFactoryPresets) {
        out << uri(std::string(KELVANE_PRESET_URI_PREFIX) + preset.symbol) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << kPresetTargets << " ;\n"
            << "    rdfs:label " << quoted(preset.name) << " ;\n"
            << "    rdfs:comment " << quoted(preset.description) << " ;\n"
            << "    lv2:port";
        // Values are matched to parameters by position: preset.values[i] belongs to table row i,
        // so both must keep the same order. Each preset sets the full table, leaving no parameter
        // at its earlier value.
        for (std::size_t i = 0; i < kParameterTable.size(); ++i)
            out << (i == 0 ? " [\n" : " , [\n") << "        lv2:symbol "
                << quoted(kParameterTable[i].symbol) << " ;\n        pset:value "
                << decimal(preset.values[i]) << "\n    ]";
        out << " .\n\n";
    }
}

// Hosts read the manifest first to discover what the bundle holds, and follow rdfs:seeAlso for the
// details. The file names here must therefore match those main writes.
void write_manifest(std::ostream& out, bool with_ui) {
    for (const auto& plugin : kPlugins)
        out << uri(plugin.uri) << "\n    a lv2:Plugin ;\n"
            << "    lv2:binary <" KELVANE_DSP_BINARY "> ;\n"
            << "    rdfs:seeAlso <kelvane.ttl> .\n\n";
    if (with_ui)
        out << "<" KELVANE_UI_URI ">\n    a ui:X11UI ;\n"
            << "    ui:binary <" KELVANE_UI_BINARY "> ;\n"
            << "    rdfs:seeAlso <kelvane_ui.ttl> .\n\n";
    for (const auto& preset : kFactoryPresets)
        out << uri(std::string(KELVANE_PRESET_URI_PREFIX) + preset.symbol) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << kPresetTargets << " ;\n"
            << "    rdfs:seeAlso <presets.ttl> .\n\n";
}

// Writes only when the content changed, so an unchanged bundle keeps its timestamps.
bool write_file(const std::string& path, const std::string& content) {
    {
        // The inner block closes the reader before the file is replaced. A missing file simply
        // falls through to the write.
        std::ifstream existing(path, std::ios::binary);
        if (existing) {
            std::ostringstream old;
            old << existing.rdbuf();
            if (old.str() == content)
                return true;
        }
    }
    // The new content goes to a neighbouring file first, so an interrupted write leaves the
    // existing file as it was.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << content;
        // One check covers both a failed open and a failed write, since either leaves the stream
        // in a failed state.
        if (!file.flush()) {
            std::cerr << "kelvane_ttl_gen: cannot write " << temporary << "\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "kelvane_ttl_gen: cannot replace " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: kelvane_ttl_gen OUT_DIR [--ui]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const bool with_ui = argc > 2 && std::strcmp(argv[2], "--ui") == 0;

    std::ostringstream manifest, plugins, presets, ui;
    manifest << kPrefixes;
    write_manifest(manifest, with_ui);
    plugins << kPrefixes;
    write_project(plugins);
    for (const auto& plugin : kPlugins)
        write_plugin(plugins, plugin, with_ui);
    presets << kPrefixes;
    write_presets(presets);

    // The chain stops at the first file that fails, and the editor file below is then not written
    // either.
    bool ok = write_file(dir + "/manifest.ttl", manifest.str()) &&
              write_file(dir + "/kelvane.ttl", plugins.str()) &&
              write_file(dir + "/presets.ttl", presets.str());
    if (with_ui) {
        ui << kPrefixes;
        write_ui(ui);
        ok = ok && write_file(dir + "/kelvane_ui.ttl", ui.str());
    } else {
        // Drops an editor description left by an earlier run with --ui. The result is ignored
        // because the file is usually absent.
        std::remove((dir + "/kelvane_ui.ttl").c_str());
    }
    return ok ? 0 : 1;
}
