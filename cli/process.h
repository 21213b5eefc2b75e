#pragma once

// Processing audio files through the engine: shared by `process` and `demo`.

#include "cli/audio_file.h"
#include "cli/motion_options.h"
#include "cli/settings.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvane::cli {

constexpr std::uint32_t kDefaultBlock = 4096;
constexpr std::uint32_t kLargestBlock = 1u << 20;

struct FileReport {
    std::int64_t clipped = 0; // output samples at full scale
    std::string note;         // the reader's note on how the input's length was found
};

// Reads every frame of `reader`, renders it and writes `target` atomically in `format`
// (libsndfile's; 0 for 32-bit float by the extension). Adds the frames done to `progress` as
// it goes. `motion` (may be null) adds automation, MIDI, tempo and a carrier file. Throws
// UsageError for damaged input and RuntimeError for a failed write, leaving `target` untouched
// either way.
FileReport process_file(AudioReader& reader, const std::string& target,
                        const ParameterValues& values, std::uint32_t block,
                        std::atomic<std::int64_t>* progress = nullptr, int format = 0,
                        const MotionOptions* motion = nullptr);

// What to tell the user about `clipped` samples in `target`, rendered from `input`: how many,
// the peak the output would have had, and the wet and dry levels that would keep it below full
// scale (found by rendering the input again with both levels lowered).
std::string clipping_report(const std::string& input, const std::string& target,
                            const ParameterValues& values, std::uint32_t block,
                            std::int64_t clipped, const MotionOptions* motion = nullptr);

// A whole number in [minimum, maximum] from `text`, or UsageError naming `option`.
std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum);

} // namespace kelvane::cli
