/*
 * Streams an audio file through the engine block by block, and works out advice when the result
 * clips. render_stream() is the shared loop: it reads a block, fetches the matching carrier
 * frames, renders in place and hands the piece to a sink. The sink of process_file() counts
 * full-scale samples and writes the audio, which is committed once the input proves complete.
 * clipping_report() runs the same loop over the input again at lowered levels, with a sink that
 * just tracks the peak. parse_count() stands apart, as a helper for whole-number options.
 */
#include "cli/process.h"

#include "cli/command.h"
#include "cli/offline_render.h"
#include "cli/timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace kelvane::cli {
namespace {

// The mix levels that scale the whole output, and a level low enough to be silence.
constexpr ParameterId kOutputLevels[] = {WetMixLevel, DryMixLevel};
// A level at or below this is left out of both the probe and the advice.
constexpr float kSilentLevel = -79.0f;
// The probe render lowers both levels by this much, so it stays below full scale.
constexpr float kProbeDrop = 40.0f;

// Counts samples, not frames, so one stereo frame can add 2. A sample of exactly 1.0 or -1.0 is
// included.
std::int64_t count_full_scale(const float* samples, std::size_t count) {
    std::int64_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i)
        clipped += std::fabs(samples[i]) >= 1.0f;
    return clipped;
}

std::string decibels_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

// The carrier file beside the input: the same frames, silence after its end.
class CarrierStream {
public:
    // The format must equal the input's, because read() is asked for the input's frame counts and
    // the renderer splits both streams with one channel count.
    CarrierStream(const std::string& path, int channels, int sample_rate) : reader_(path) {
        if (reader_.channels() != channels || reader_.sample_rate() != sample_rate)
            throw UsageError("--carrier " + path + ": changed since it was checked; run again");
    }
    // Throws UsageError naming the option when the file turns out damaged or cut.
    void read(float* interleaved, std::int64_t frames) {
        std::int64_t done = 0;
        try {
            // A read may return fewer frames than asked, so this repeats until the request is met
            // or the file ends. ended_ stays set, so later calls skip the reader and give silence.
            while (!ended_ && done < frames) {
                const std::int64_t got =
                    reader_.read(interleaved + done * reader_.channels(), frames - done);
                if (got <= 0) {
                    // Throws when the data stopped early, so a cut carrier is not mistaken for one
                    // that simply ended.
                    reader_.check_complete();
                    ended_ = true;
                }
                done += std::max<std::int64_t>(got, 0);
            }
        } catch (const UsageError& e) {
            throw UsageError(std::string("--carrier ") + e.what());
        }
        // With 4096 frames asked and 1000 left in the file, this zeroes the last 3096. Otherwise
        // the buffer would still hold carrier samples from the block before.
        std::fill(interleaved + done * reader_.channels(),
                  interleaved + frames * reader_.channels(), 0.0f);
    }

private:
    AudioReader reader_;
    bool ended_ = false;
};

// Renders every frame of `reader` through the engine with `motion`'s timeline and carrier (may
// be null), handing each rendered piece to `sink(samples, frames)`.
template <class Sink>
void render_stream(AudioReader& reader, const ParameterValues& values, std::uint32_t block,
                   const MotionOptions* motion, Sink&& sink) {
    const int channels = reader.channels();
    // Declared before the renderer, which keeps a pointer to the timeline, so the timeline is
    // destroyed after it.
    std::optional<Timeline> timeline;
    std::optional<CarrierStream> carrier;
    if (motion && motion->given()) {
        timeline.emplace(*motion, reader.sample_rate());
        if (!motion->carrier_path.empty())
            carrier.emplace(motion->carrier_path, channels, reader.sample_rate());
    }
    OfflineRenderer renderer(channels, reader.sample_rate(), block, values,
                             timeline ? &*timeline : nullptr, carrier.has_value());
    std::vector<float> buffer(static_cast<std::size_t>(block) * channels);
    std::vector<float> side(carrier ? buffer.size() : 0);
    for (;;) {
        // The last read can return less than a full block. Carrier, renderer and sink all take
        // this count, which keeps the two streams aligned and stale samples out of the output.
        const std::int64_t got = reader.read(buffer.data(), block);
        if (got <= 0)
            break;
        if (carrier)
            carrier->read(side.data(), got);
        renderer.process(buffer.data(), static_cast<std::uint32_t>(got),
                         carrier ? side.data() : nullptr);
        sink(buffer.data(), got);
    }
}

} // namespace

FileReport process_file(AudioReader& reader, const std::string& target,
                        const ParameterValues& values, std::uint32_t block,
                        std::atomic<std::int64_t>* progress, int format,
                        const MotionOptions* motion) {
    const int channels = reader.channels();
    AtomicAudioWriter writer(target, channels, reader.sample_rate(), format);
    FileReport report;
    render_stream(reader, values, block, motion, [&](const float* samples, std::int64_t frames) {
        report.clipped += count_full_scale(samples, static_cast<std::size_t>(frames) * channels);
        writer.write(samples, frames);
        // Relaxed order is enough: the counter carries a number and does not publish other data.
        if (progress)
            progress->fetch_add(frames, std::memory_order_relaxed);
    });
    // Has to come before commit(): damaged input throws here, while the target is still as it was.
    reader.check_complete();
    writer.commit();
    report.note = reader.note();
    return report;
}

std::string clipping_report(const std::string& input, const std::string& target,
                            const ParameterValues& values, std::uint32_t block,
                            std::int64_t clipped, const MotionOptions* motion) {
    std::string report = target + ": " + std::to_string(clipped) + " sample" +
                         (clipped == 1 ? "" : "s") + " clipped at full scale";
    // The output is linear in the two levels: lowered alike, it scales by their drop.
    float drop = kProbeDrop;
    std::vector<ParameterId> active;
    // Limits the drop so that an active level stays at least 1 dB above kSilentLevel. A level of
    // -50 allows 28, since -50 + 79 - 1 = 28, and both levels are then lowered by the smaller
    // figure.
    for (const ParameterId id : kOutputLevels)
        if (values[id] > kSilentLevel) {
            active.push_back(id);
            drop = std::min(drop, values[id] - kSilentLevel - 1.0f);
        }
    // With no active level, or under 6 dB of room for the probe, the advice stays general and
    // nothing is rendered.
    if (active.empty() || drop < 6.0f)
        return report + "; lower wet_mix_level and dry_mix_level";

    ParameterValues probe = values;
    for (const ParameterId id : active)
        probe[id] -= drop;
    AudioReader reader(input);
    const std::size_t channels = static_cast<std::size_t>(reader.channels());
    float peak = 0.0f;
    render_stream(reader, probe, block, motion, [&](const float* samples, std::int64_t frames) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    });
    // Full scale was reached even after lowering, so the report gives the drop as a lower bound
    // instead of a measured peak.
    if (peak >= 1.0f)
        return report + " (the peak would be above +" + decibels_text(drop) +
               " dBFS); lower wet_mix_level and dry_mix_level a lot";
    // Adds the drop back to the probe's peak: 0.0145 is about -36.8 dB, so with a drop of 40 the
    // real peak is about +3.2 dBFS, and the reduction below comes to 3.4.
    const double peak_db = 20.0 * std::log10(static_cast<double>(peak)) + drop;
    // A tenth of a dB above the peak, rounded up to the tenth.
    const double lower = std::ceil((peak_db + 0.1) * 10.0) / 10.0;
    report += " (the peak would be +" + decibels_text(peak_db) + " dBFS); lower ";
    std::string settings;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const ParameterSpec& spec = kParameterTable[active[i]];
        report += (i ? " and " : "") + std::string(spec.symbol);
        // Rounds down to a tenth so that printing cannot give back part of the reduction: -6.05
        // less 3.4 is -9.45 and becomes -9.5. The parameter's minimum is the lowest level
        // suggested.
        const double level =
            std::max<double>(spec.minimum, std::floor((values[active[i]] - lower) * 10.0) / 10.0);
        settings += std::string(" --set ") + spec.symbol + "=" + decibels_text(level);
    }
    return report + " by " + decibels_text(lower) + " dB:" + settings;
}

// Parsing into 64 bits lets a number just over 32 bits be compared with the maximum instead of
// wrapping; from_chars reports still larger ones itself. Signs, spaces and trailing letters are
// refused.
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
