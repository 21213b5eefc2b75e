/*
 * Turns command-line words into the settings of a moving render, then tests those settings against
 * a concrete input and output. The caller's walk over argv offers a position to consume(), which
 * fills one MotionOptions and leaves words it does not know to the caller. The MIDI file is read
 * and automation text is parsed at that point, while the carrier is only noted by name.
 * check_motion_for() opens the carrier later, once the input's rate and channels are known. Both
 * report bad settings by throwing UsageError.
 */
#include "cli/motion_options.h"

#include "cli/audio_file.h"
#include "cli/command.h"
#include "engine/parameters.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace kelvane::cli {
namespace {

std::string channels_text(int channels) {
    return channels == 1   ? "mono"
           : channels == 2 ? "stereo"
                           : std::to_string(channels) + " channels";
}

// The whole text must be one number: "120bpm" stops at the b and is refused, while "1e3" gives
// 1000, the highest tempo allowed. from_chars also reads "inf" and "nan", which is why isfinite()
// is tested.
double parse_tempo(std::string_view text) {
    double bpm = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), bpm);
    if (text.empty() || stop != text.data() + text.size() || error != std::errc() ||
        !std::isfinite(bpm) || bpm <= 0.0 || bpm > kHighestTempo)
        throw UsageError("--tempo " + std::string(text) +
                         ": expected beats per minute, a number above 0 and at most " +
                         std::to_string(static_cast<int>(kHighestTempo)));
    return bpm;
}

} // namespace

// Tries each option name in two spellings, "--tempo 120" and "--tempo=120". A longer word such as
// "--tempos" matches neither, so the result is false and i is unchanged.
bool MotionParser::consume(int argc, char** argv, int& i) {
    const std::string_view arg = argv[i];
    for (const std::string_view option : {"--tempo", "--midi", "--carrier", "--automate"}) {
        std::string_view value;
        if (arg == option) {
            if (i + 1 >= argc)
                throw UsageError(std::string(option) + " needs a value");
            // Leaves i on the value, so the caller's own ++i moves on to the next argument.
            value = argv[++i];
        } else if (arg.size() > option.size() && arg.starts_with(option) &&
                   arg[option.size()] == '=') {
            value = arg.substr(option.size() + 1);
        } else {
            continue;
        }
        if (option == "--tempo") {
            // A repeated --tempo replaces the earlier one, whereas a second --midi or --carrier is
            // refused.
            options_.tempo = parse_tempo(value);
        } else if (option == "--midi") {
            if (!options_.midi_path.empty())
                throw UsageError("--midi is given twice; merge the files into one");
            try {
                // The parsed file is shared and const, so copies of MotionOptions point at one
                // MidiFile instead of duplicating it.
                options_.midi =
                    std::make_shared<const MidiFile>(read_midi_file(std::string(value)));
            } catch (const MidiFileError& e) {
                throw UsageError("--midi " + std::string(value) + ": " + e.what());
            }
            options_.midi_path = value;
        } else if (option == "--carrier") {
            if (!options_.carrier_path.empty())
                throw UsageError("--carrier is given twice; give one carrier file");
            // An empty carrier_path stands for "not given", so storing an empty name would
            // silently drop the option.
            if (value.empty())
                throw UsageError("--carrier needs a file name");
            options_.carrier_path = value;
        } else {
            AutomationLane lane = parse_automation(value);
            for (const auto& other : options_.automation)
                if (other.id == lane.id)
                    throw UsageError(lane.option_text + ": " + kParameterTable[lane.id].symbol +
                                     " is automated twice; give all its points in one list");
            options_.automation.push_back(std::move(lane));
        }
        return true;
    }
    return false;
}

void check_motion_for(const MotionOptions& options, const std::string& input, int channels,
                      int sample_rate, std::int64_t frames, const std::string& target) {
    if (!options.carrier_path.empty()) {
        const std::string option = "--carrier " + options.carrier_path;
        int carrier_channels = 0, carrier_rate = 0;
        try {
            // Opened just to learn its format and closed before the comparisons; the render opens
            // the carrier again.
            const AudioReader carrier(options.carrier_path);
            carrier_channels = carrier.channels();
            carrier_rate = carrier.sample_rate();
        } catch (const UsageError& e) {
            throw UsageError("--carrier " + std::string(e.what()));
        }
        if (carrier_rate != sample_rate)
            throw UsageError(option + ": " + std::to_string(carrier_rate) + " Hz, but " + input +
                             " is " + std::to_string(sample_rate) +
                             " Hz; resample the carrier to the input's rate");
        if (carrier_channels != channels)
            throw UsageError(option + ": " + channels_text(carrier_channels) + ", but " + input +
                             " is " + channels_text(channels) +
                             "; the carrier needs the input's channels");
        if (same_file(target, options.carrier_path))
            throw UsageError(target + ": would overwrite the carrier " + options.carrier_path +
                             "; choose another output name or folder");
    }
    if (!options.midi_path.empty() && same_file(target, options.midi_path))
        throw UsageError(target + ": would overwrite the MIDI file " + options.midi_path +
                         "; choose another output name or folder");
    if (frames <= 0)
        return;
    // With 88200 frames at 44100 Hz the length is 2 s: a point at exactly 2 s passes and one at
    // 2.5 s is refused.
    const double length = static_cast<double>(frames) / sample_rate;
    for (const auto& lane : options.automation)
        for (const auto& point : lane.points)
            if (point.seconds > length)
                throw UsageError(lane.option_text + ": the time " + seconds_text(point.seconds) +
                                 " s is past the end of " + input + " (" + seconds_text(length) +
                                 " s)");
}

} // namespace kelvane::cli
