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

// Reads every frame of `reader`, renders it and writes `target` atomically. Adds the frames
// done to `progress` as it goes. `motion` (may be null) adds automation, MIDI, tempo and a
// carrier file. Throws UsageError for damaged input and RuntimeError for a failed write,
// leaving `target` untouched either way.
void process_file(AudioReader& reader, const std::string& target, const ParameterValues& values,
                  std::uint32_t block, std::atomic<std::int64_t>* progress = nullptr,
                  const MotionOptions* motion = nullptr);

// A whole number in [minimum, maximum] from `text`, or UsageError naming `option`.
std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum);

} // namespace kelvane::cli
