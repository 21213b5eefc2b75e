#include "cli/process.h"

#include "cli/command.h"
#include "cli/offline_render.h"
#include "cli/timeline.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace kelvane::cli {
namespace {

// The carrier file beside the input: the same frames, silence after its end.
class CarrierStream {
public:
    CarrierStream(const std::string& path, int channels, int sample_rate) : reader_(path) {
        if (reader_.channels() != channels || reader_.sample_rate() != sample_rate)
            throw UsageError("--carrier " + path + ": changed since it was checked; run again");
    }
    // Throws UsageError naming the option when the file turns out damaged or cut.
    void read(float* interleaved, std::int64_t frames) {
        std::int64_t done = 0;
        try {
            while (!ended_ && done < frames) {
                const std::int64_t got =
                    reader_.read(interleaved + done * reader_.channels(), frames - done);
                if (got <= 0) {
                    reader_.check_complete();
                    ended_ = true;
                }
                done += std::max<std::int64_t>(got, 0);
            }
        } catch (const UsageError& e) {
            throw UsageError(std::string("--carrier ") + e.what());
        }
        std::fill(interleaved + done * reader_.channels(),
                  interleaved + frames * reader_.channels(), 0.0f);
    }

private:
    AudioReader reader_;
    bool ended_ = false;
};

} // namespace

void process_file(AudioReader& reader, const std::string& target, const ParameterValues& values,
                  std::uint32_t block, std::atomic<std::int64_t>* progress,
                  const MotionOptions* motion) {
    const int channels = reader.channels();
    std::optional<Timeline> timeline;
    std::optional<CarrierStream> carrier;
    if (motion && motion->given()) {
        timeline.emplace(*motion, reader.sample_rate());
        if (!motion->carrier_path.empty())
            carrier.emplace(motion->carrier_path, channels, reader.sample_rate());
    }
    OfflineRenderer renderer(channels, reader.sample_rate(), block, values,
                             timeline ? &*timeline : nullptr, carrier.has_value());
    AtomicAudioWriter writer(target, channels, reader.sample_rate());
    std::vector<float> buffer(static_cast<std::size_t>(block) * channels);
    std::vector<float> side(carrier ? buffer.size() : 0);
    for (;;) {
        const std::int64_t got = reader.read(buffer.data(), block);
        if (got <= 0)
            break;
        if (carrier)
            carrier->read(side.data(), got);
        renderer.process(buffer.data(), static_cast<std::uint32_t>(got),
                         carrier ? side.data() : nullptr);
        writer.write(buffer.data(), got);
        if (progress)
            progress->fetch_add(got, std::memory_order_relaxed);
    }
    reader.check_complete();
    writer.commit();
}

std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum) {
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum ||
        value > maximum)
        throw UsageError(std::string(option) + " " + std::string(text) +
                         ": expected a whole number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum));
    return static_cast<std::uint32_t>(value);
}

} // namespace kelvane::cli
