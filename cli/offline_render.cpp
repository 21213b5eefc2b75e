/*
 * Runs interleaved audio through one effect in place, cutting it into blocks that end where a
 * timeline event falls. process() loops: it applies the events due at the current frame, picks a
 * chunk length from the distance to the next one, and has render_block() convert, render and write
 * back that chunk. position_ counts frames across calls and next_event_ is a cursor into the
 * timeline, so successive calls continue one stream and must come in playing order.
 */
#include "cli/offline_render.h"

#include "cli/command.h"
#include "cli/timeline.h"
#include "engine/hosted_effect.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kelvane::cli {
namespace {

// Splits the samples into one plane per channel: in stereo, frame 3 of channel 1 comes from
// interleaved[3 * 2 + 1], index 7.
void deinterleave(const float* interleaved, int channels, std::uint32_t frames, float* const* out) {
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[c][i] = interleaved[static_cast<std::size_t>(i) * channels + c];
}

} // namespace

OfflineRenderer::OfflineRenderer(int channels, double sample_rate, std::uint32_t max_block,
                                 const ParameterValues& values, const Timeline* timeline,
                                 bool sidechain)
    : effect_(std::make_unique<HostedEffect>()), channels_(channels), values_(values),
      timeline_(timeline) {
    const OSStatus status =
        effect_->start(sample_rate, static_cast<std::uint32_t>(channels), max_block);
    if (status != kNoErr)
        throw RuntimeError("the effect refused " + std::to_string(channels) + " channels at " +
                           std::to_string(sample_rate) + " Hz (status " + std::to_string(status) +
                           ")");
    effect_->reset();
    // Sized from the effect's own max_block() after start(), the same figure that limits a chunk
    // in process(), so a chunk fits its plane.
    const auto run =
        static_cast<std::size_t>(effect_->max_block()) * static_cast<std::size_t>(channels);
    planar_.resize(run);
    if (sidechain)
        planar_sidechain_.resize(run);
}

// Defined here because deleting a HostedEffect needs its full type, which the header only
// forward-declares.
OfflineRenderer::~OfflineRenderer() = default;

void OfflineRenderer::process(float* interleaved, std::uint32_t frames, const float* sidechain) {
    const std::uint32_t max_block = effect_->max_block();
    for (std::uint32_t done = 0; done < frames;) {
        // Done before the events, so a control event at frame 0 follows the starting value and is
        // not overwritten by it.
        if (!started_) {
            // The plugin's first run() hands every control value over the same way.
            for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
                effect_->set_control(id, values_[id]);
            started_ = true;
        }
        // Events go first, since a control they set can leave the run loop pending, which is
        // tested below. With 4096 frames to do, a block limit of 4096 and the next event 1000
        // frames away, the first chunk is 1000 frames.
        const std::uint64_t until_event = apply_due_events();
        auto chunk = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({frames - done, max_block, until_event}));
        // The engine takes a control change at most once per listener interval, at the first
        // block that starts once it is due: while one waits, blocks of one frame find that
        // frame whatever the block size.
        if (timeline_ != nullptr && effect_->effect().run_loop().pending())
            chunk = 1;
        const std::size_t offset = static_cast<std::size_t>(done) * channels_;
        render_block(interleaved + offset, sidechain ? sidechain + offset : nullptr, chunk);
        done += chunk;
    }
}

// Relies on events() being in frame order. The loop passes everything at or before position_, so
// the distance returned is at least 1 and cannot make a chunk empty.
std::uint64_t OfflineRenderer::apply_due_events() {
    if (timeline_ == nullptr)
        return std::numeric_limits<std::uint64_t>::max();
    const auto events = timeline_->events();
    // Frame 0 counts as a change, so the starting tempo is sent even without an event there.
    // Several tempo events on one frame lead to a single set_transport().
    bool tempo_changed = position_ == 0;
    for (; next_event_ < events.size() && events[next_event_].frame <= position_; ++next_event_) {
        const TimelineEvent& event = events[next_event_];
        if (event.kind == TimelineEvent::Kind::Control)
            effect_->set_control(event.id, event.value);
        else if (event.kind == TimelineEvent::Kind::Midi)
            effect_->midi(event.bytes, event.size);
        else
            tempo_changed = true;
    }
    if (timeline_->has_transport() && tempo_changed) {
        // Rolling from the start. Told at the start and where the tempo changes; between, the
        // engine counts the song position on itself, as it does when a host repeats it.
        const TempoMap::Position position = timeline_->transport_at(position_);
        effect_->set_transport({position.bpm, true, position.beats});
    }
    return next_event_ < events.size() ? events[next_event_].frame - position_
                                       : std::numeric_limits<std::uint64_t>::max();
}

void OfflineRenderer::render_block(float* interleaved, const float* sidechain,
                                   std::uint32_t frames) {
    const std::size_t run = effect_->max_block();
    // Room for two planes, so the channel count must be 1 or 2. For mono the loops here do not
    // follow the second pointer.
    float* channel[2] = {planar_.data(), planar_.data() + run};
    deinterleave(interleaved, channels_, frames, channel);
    // A filled planar_sidechain_ marks a renderer built with a sidechain; process() must then be
    // given sidechain samples, as deinterleave() reads them without a null test.
    if (planar_sidechain_.empty()) {
        effect_->render(channel, channel, frames);
    } else {
        float* side[2] = {planar_sidechain_.data(), planar_sidechain_.data() + run};
        deinterleave(sidechain, channels_, frames, side);
        effect_->render(channel, side, channel, frames);
    }
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved[static_cast<std::size_t>(i) * channels_ + c] = channel[c][i];
    position_ += frames;
}

} // namespace kelvane::cli
