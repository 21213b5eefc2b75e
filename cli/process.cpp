/*
 * Streams one file from reader through renderer to writer in blocks, reusing a single buffer that
 * the renderer overwrites. The renderer is built before the writer, so a format the engine refuses
 * throws before any output is set up. The output is committed only as the last step.
 */
#include "cli/process.h"

#include "cli/command.h"
#include "cli/offline_render.h"

#include <charconv>
#include <vector>

namespace kelvane::cli {

void process_file(AudioReader& reader, const std::string& target, const ParameterValues& values,
                  std::uint32_t block, std::atomic<std::int64_t>* progress) {
    const int channels = reader.channels();
    OfflineRenderer renderer(channels, reader.sample_rate(), block, values);
    AtomicAudioWriter writer(target, channels, reader.sample_rate());
    std::vector<float> buffer(static_cast<std::size_t>(block) * channels);
    for (;;) {
        const std::int64_t got = reader.read(buffer.data(), block);
        if (got <= 0)
            break;
        renderer.process(buffer.data(), static_cast<std::uint32_t>(got));
        writer.write(buffer.data(), got);
        // Relaxed order is enough for a running count through which no other data is handed over.
        if (progress)
            progress->fetch_add(got, std::memory_order_relaxed);
    }
    // Must come before commit(): a throw here leaves the function with the output uncommitted.
    reader.check_complete();
    writer.commit();
}

std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum) {
    std::uint64_t value = 0;
    // Parsing into 64 bits lets 4294967297 be compared with the maximum rather than wrap to 1. A
    // minus sign is an error for an unsigned type, and text left over, as in "4096x", is caught by
    // the pointer test.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum ||
        value > maximum)
        throw UsageError(std::string(option) + " " + std::string(text) +
                         ": expected a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum));
    return static_cast<std::uint32_t>(value);
}

} // namespace kelvane::cli
