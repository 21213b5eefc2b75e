#pragma once

// kelvane process's options for a moving render: --tempo, --midi, --carrier and --automate.

#include "cli/automation.h"
#include "cli/midi_file.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

struct MotionOptions {
    std::optional<double> tempo;          // --tempo BPM
    std::string midi_path;                // --midi, empty when not given
    std::shared_ptr<const MidiFile> midi; // read and checked while parsing
    std::string carrier_path;             // --carrier, empty when not given
    std::vector<AutomationLane> automation;

    // Whether any of the options was given.
    bool given() const { return tempo || midi || !carrier_path.empty() || !automation.empty(); }
};

inline constexpr double kHighestTempo = 1000.0; // BPM

// Collects the options while `process` walks its arguments.
class MotionParser {
public:
    // When argv[i] is one of the options (or OPTION=VALUE), takes it and its value (advancing
    // i) and returns true. Throws UsageError naming the option for a bad or missing value.
    bool consume(int argc, char** argv, int& i);
    const MotionOptions& options() const { return options_; }

private:
    MotionOptions options_;
};

// Checks the options against one input and its target before anything is written: the
// carrier's rate and channels, automation times within the input, and a target that is
// neither the carrier nor the MIDI file. `frames` 0 means the length is unknown. Throws
// UsageError.
void check_motion_for(const MotionOptions& options, const std::string& input, int channels,
                      int sample_rate, std::int64_t frames, const std::string& target);

} // namespace kelvane::cli
