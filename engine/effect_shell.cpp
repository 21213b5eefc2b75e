/*
 * Keeps an effect's parameter values, stream format and bypass flag, and checks host calls before
 * the effect sees them. The format can be set while the effect is uninitialised; DoInitialize then
 * has Initialize test the channel pair and raises initialized_, which opens rendering and locks
 * the format until DoCleanup. A render call is validated by DoRender for buffer lists or by Render
 * for one buffer per channel, then goes either to a bypass copy or to the effect's processing
 * override. SetParameter writes to an atomic array first and announces the change through the
 * event service afterwards.
 */
#include "engine/effect_shell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvane {

// The event service gets this instance and a plain function, so it can read a value back by
// identifier without knowing the class. Values are zero until CreateElements writes the defaults.
EffectShell::EffectShell() : events_(this, &EffectShell::stored_value) {
    for (auto& value : values_)
        value.store(0.0f, std::memory_order_relaxed);
}

EffectShell::~EffectShell() = default;

float EffectShell::stored_value(const void* instance, std::uint32_t id) {
    return static_cast<const EffectShell*>(instance)->GetParameter(id);
}

void EffectShell::CreateElements() {
    // Indexed by the identifier in the table, not by row, so row order does not matter, but each
    // identifier must be below kNumberOfParameters. No listener is notified.
    for (const ParameterSpec& spec : kParameterTable)
        values_[spec.identifier].store(spec.default_value, std::memory_order_relaxed);
}

OSStatus EffectShell::Initialize() {
    const auto pairs = SupportedNumChannels();
    if (pairs.empty())
        return kNoErr;
    // Both counts must match the same pair: with (1, 1) and (2, 2) offered, 1 in and 2 out is
    // refused.
    for (const AUChannelInfo& pair : pairs)
        if (static_cast<std::uint32_t>(pair.inChannels) == input_channels_ &&
            static_cast<std::uint32_t>(pair.outChannels) == output_channels_)
            return kNoErr;
    return kFormatNotSupportedErr;
}

OSStatus EffectShell::Reset(AudioUnitScope, std::uint32_t) {
    return kNoErr;
}

OSStatus EffectShell::GetPropertyInfo(std::uint32_t id, AudioUnitScope scope, std::uint32_t,
                                      std::uint32_t& size, bool& writable) {
    if (scope != kGlobalScope)
        return kInvalidPropertyErr;
    switch (id) {
    case kPropertySampleRate:
        size = sizeof(double);
        writable = true;
        return kNoErr;
    // Latency and tail time are computed by the effect, so they are read-only and SetProperty has
    // no case for them.
    case kPropertyLatency:
    case kPropertyTailTime:
        size = sizeof(double);
        writable = false;
        return kNoErr;
    case kPropertyMaximumFramesPerSlice:
        size = sizeof(std::uint32_t);
        writable = true;
        return kNoErr;
    case kPropertyBypassEffect:
        size = sizeof(std::uint32_t);
        writable = true;
        return kNoErr;
    default:
        return kInvalidPropertyErr;
    }
}

OSStatus EffectShell::GetProperty(std::uint32_t id, AudioUnitScope scope, std::uint32_t,
                                  void* data) {
    if (scope != kGlobalScope)
        return kInvalidPropertyErr;
    if (!data)
        return kParamErr;
    switch (id) {
    case kPropertySampleRate:
        *static_cast<double*>(data) = sample_rate_;
        return kNoErr;
    case kPropertyLatency:
        *static_cast<double*>(data) = GetLatency();
        return kNoErr;
    case kPropertyTailTime:
        *static_cast<double*>(data) = GetTailTime();
        return kNoErr;
    case kPropertyMaximumFramesPerSlice:
        *static_cast<std::uint32_t*>(data) = max_frames_;
        return kNoErr;
    // The flag travels as a 32-bit word, the size GetPropertyInfo reports, and not as a bool.
    case kPropertyBypassEffect:
        *static_cast<std::uint32_t*>(data) = bypass_ ? 1 : 0;
        return kNoErr;
    default:
        return kInvalidPropertyErr;
    }
}

OSStatus EffectShell::SetProperty(std::uint32_t id, AudioUnitScope scope, std::uint32_t,
                                  const void* data, std::uint32_t size) {
    if (scope != kGlobalScope)
        return kInvalidPropertyErr;
    switch (id) {
    case kPropertySampleRate:
        // The size must match exactly before the pointer is read as a double. The setter still
        // applies its own rules, so a rate change while initialised is refused here too.
        if (!data || size != sizeof(double))
            return kParamErr;
        return SetSampleRate(*static_cast<const double*>(data));
    case kPropertyMaximumFramesPerSlice:
        if (!data || size != sizeof(std::uint32_t))
            return kParamErr;
        return SetMaxFramesPerSlice(*static_cast<const std::uint32_t*>(data));
    case kPropertyBypassEffect:
        if (!data || size != sizeof(std::uint32_t))
            return kParamErr;
        SetBypass(*static_cast<const std::uint32_t*>(data) != 0);
        return kNoErr;
    default:
        return kInvalidPropertyErr;
    }
}

OSStatus EffectShell::GetParameterInfo(AudioUnitScope, std::uint32_t, AudioUnitParameterInfo&) {
    return kInvalidParameterErr;
}

OSStatus EffectShell::GetParameterValueStrings(AudioUnitScope, std::uint32_t,
                                               std::span<const char* const>*) {
    return kInvalidPropertyErr;
}

OSStatus EffectShell::DoInitialize() {
    const OSStatus status = Initialize();
    // A failed Initialize does not raise the flag, so after a failed first start rendering stays
    // refused.
    if (status == kNoErr)
        initialized_ = true;
    return status;
}

void EffectShell::DoCleanup() {
    if (!initialized_)
        return;
    // Cleanup runs with the flag still set. Once it is lowered, a repeated DoCleanup returns early
    // and does not release twice.
    Cleanup();
    initialized_ = false;
}

namespace {

// A list can carry `channels` channels of `frames` frames: one interleaved buffer, or one
// single-channel buffer per channel.
bool list_fits(const AudioBufferList& list, std::uint32_t channels, std::uint32_t frames) {
    if (list.mNumberBuffers == 0 || list.mNumberBuffers > AudioBufferList::kCapacity)
        return false;
    // A single buffer counts as interleaved, so mono takes this path too, with one channel in its
    // buffer.
    const bool interleaved = list.mNumberBuffers == 1;
    if (!interleaved && list.mNumberBuffers != channels)
        return false;
    const std::uint32_t per_buffer = interleaved ? channels : 1;
    for (std::uint32_t b = 0; b < list.mNumberBuffers; ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        if (buffer.mNumberChannels != per_buffer)
            return false;
        // Widened to 64 bits before multiplying: 2^31 frames of 2 channels would wrap to 0 in 32
        // bits and fit any buffer. For 512 frames, one stereo buffer needs 512 * 2 * 4 = 4096
        // bytes, and split buffers need 2048 each.
        const std::uint64_t bytes = std::uint64_t{frames} * per_buffer * sizeof(float);
        if (frames > 0 && (!buffer.mData || buffer.mDataByteSize < bytes))
            return false;
    }
    return true;
}

} // namespace

OSStatus EffectShell::DoRender(std::uint32_t& flags, const AudioBufferList& input,
                               AudioBufferList& output, std::uint32_t frames) {
    if (!initialized_)
        return kUninitializedErr;
    if (frames > max_frames_)
        return kTooManyFramesToProcessErr;
    const std::uint32_t channels = output_channels_;
    // Equal buffer counts force the same layout on both sides. Each list could pass alone with one
    // interleaved and the other split, but copy_through pairs buffers by index and takes the byte
    // count from the output.
    if (!list_fits(input, channels, frames) || !list_fits(output, channels, frames) ||
        input.mNumberBuffers != output.mNumberBuffers)
        return kParamErr;
    return render_checked(flags, input, output, frames);
}

OSStatus EffectShell::copy_through(const AudioBufferList& input, AudioBufferList& output,
                                   std::uint32_t frames) {
    // An empty block may carry null data pointers, so the frames test keeps them away from
    // memmove. It is memmove and not memcpy because input and output may share memory.
    for (std::uint32_t b = 0; b < output.mNumberBuffers && frames > 0; ++b)
        std::memmove(output.mBuffers[b].mData, input.mBuffers[b].mData,
                     std::size_t{frames} * output.mBuffers[b].mNumberChannels * sizeof(float));
    return kNoErr;
}

OSStatus EffectShell::copy_channels(const float* const* inputs, float* const* outputs,
                                    std::uint32_t frames) const {
    // Reads as many inputs as there are output channels, so the caller must supply that many
    // pointers in both arrays.
    for (std::uint32_t c = 0; c < output_channels_ && frames > 0; ++c)
        std::memmove(outputs[c], inputs[c], std::size_t{frames} * sizeof(float));
    return kNoErr;
}

OSStatus EffectShell::Render(const float* const* inputs, float* const* outputs,
                             std::uint32_t frames) {
    if (!inputs || !outputs)
        return kParamErr;
    const std::uint32_t channels = output_channels_;
    // Checked before the loop below, which reads this many pointers from each array.
    if (channels == 0 || channels > AudioBufferList::kCapacity)
        return kFormatNotSupportedErr;
    if (!initialized_)
        return kUninitializedErr;
    if (frames > max_frames_)
        return kTooManyFramesToProcessErr;
    // The limit falls at 2^30 frames: 1073741824 * 4 is one more than UINT32_MAX, while 1073741823
    // still passes.
    if (std::uint64_t{frames} * sizeof(float) > UINT32_MAX)
        return kParamErr; // more than one buffer can describe
    // These checks establish what RenderTrusted takes for granted. With zero frames null channel
    // pointers are accepted, since nothing is read or written.
    for (std::uint32_t c = 0; c < channels; ++c)
        if (frames > 0 && (!inputs[c] || !outputs[c]))
            return kParamErr;
    return RenderTrusted(inputs, outputs, frames);
}

OSStatus EffectShell::SetSampleRate(double rate) {
    if (initialized_)
        return kInitializedErr;
    // The finite test has to be explicit: NaN compares false with 0.0 and would slip past the
    // second condition, as would positive infinity.
    if (!std::isfinite(rate) || rate <= 0.0)
        return kInvalidPropertyValueErr;
    sample_rate_ = rate;
    return kNoErr;
}

OSStatus EffectShell::SetChannelCounts(std::uint32_t inputs, std::uint32_t outputs) {
    if (initialized_)
        return kInitializedErr;
    // The pair is stored without being judged; an unsupported one shows up as the status of the
    // next DoInitialize.
    input_channels_ = inputs;
    output_channels_ = outputs;
    return kNoErr;
}

OSStatus EffectShell::SetMaxFramesPerSlice(std::uint32_t frames) {
    if (initialized_)
        return kInitializedErr;
    if (frames == 0)
        return kInvalidPropertyValueErr;
    max_frames_ = frames;
    return kNoErr;
}

AudioUnitEvent EffectShell::parameter_event(std::uint32_t id, std::uint32_t type) const {
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument = {this, id, kGlobalScope, 0};
    return event;
}

OSStatus EffectShell::StoreParameter(std::uint32_t id, float value) {
    if (id >= kNumberOfParameters)
        return kInvalidParameterErr;
    // Relaxed order makes the single value free of tearing but orders nothing else, so a reader
    // must not infer from it that other parameters have been updated.
    values_[id].store(value, std::memory_order_relaxed);
    return kNoErr;
}

OSStatus EffectShell::SetParameter(std::uint32_t id, float value, AUEventListenerRef sender) {
    // Stored before notifying, so that a read through stored_value during the notification already
    // gives the new value. An unknown identifier returns here and notifies nobody.
    if (OSStatus status = StoreParameter(id, value); status != kNoErr)
        return status;
    return events_.AUEventListenerNotify(sender, parameter_event(id));
}

OSStatus EffectShell::NotifyGesture(std::uint32_t id, bool begin, AUEventListenerRef sender) {
    // Gestures do not pass through StoreParameter, so the identifier is checked here.
    if (id >= kNumberOfParameters)
        return kInvalidParameterErr;
    return events_.AUEventListenerNotify(
        sender, parameter_event(id, begin ? kAudioUnitEvent_BeginParameterChangeGesture
                                          : kAudioUnitEvent_EndParameterChangeGesture));
}

OSStatus EffectShell::GetParameter(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                                   float& value) const {
    // On an error `value` is left untouched, unlike the one-argument overload, which returns 0 for
    // an unknown identifier.
    if (scope != kGlobalScope || element != 0 || id >= kNumberOfParameters)
        return kInvalidParameterErr;
    value = values_[id].load(std::memory_order_relaxed);
    return kNoErr;
}

float EffectShell::GetParameter(std::uint32_t id) const {
    return id < kNumberOfParameters ? values_[id].load(std::memory_order_relaxed) : 0.0f;
}

void EffectShell::SetBypass(bool bypass) {
    const bool was = bypass_;
    bypass_ = bypass;
    // While bypassed the effect's processing is not called, so its internal state dates from
    // before the bypass. Reset clears the way for fresh audio, and only on a real on-to-off
    // change; repeating "off" does not disturb a running effect.
    if (was && !bypass && initialized_)
        Reset(kGlobalScope, 0);
}

} // namespace kelvane
