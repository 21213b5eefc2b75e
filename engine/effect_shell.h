#pragma once

// The host shell an effect runs on: it keeps the sixteen parameter values (32-bit floats,
// global scope, element 0), the stream format, the bypass switch and the parameter-event
// service with the instance's run loop, and hands render calls to the effect.
//
// How a host drives an effect built on it (`Kelvane` for example):
//
//     Kelvane effect;                              // defaults: 44100 Hz, 2 -> 2, 1156 frames
//     effect.SetSampleRate(48000.0);               // format changes only while uninitialised
//     effect.SetChannelCounts(2, 2);
//     effect.SetMaxFramesPerSlice(4096);
//     effect.DoInitialize();                       // 0, or -10868 for an unsupported pair
//     effect.SetParameter(WetMixLevel, -6.0f);     // stores and notifies every listener
//     per block:
//         effect.run_loop().Pump(frames_so_far / rate);   // delivers due parameter changes
//         effect.Render(inputs, outputs, frames);          // or DoRender with buffer lists
//     effect.SetBypass(true / false);              // off while initialised calls Reset
//     effect.DoReset();                            // on (re)activation
//
// Threading: construction, format changes, DoInitialize, DoReset, DoCleanup and destruction on
// the control thread, never during a render call. DoRender/Render on the audio thread, and
// SetBypass on either (the LV2 plugin calls it from run()).
// SetParameter/GetParameter from any thread (values are atomic). The run loop is pumped by its
// owner; the plugin and the command line pump it on the audio thread between blocks.

#include "engine/audio_types.h"
#include "engine/parameter_events.h"
#include "engine/parameters.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

// The render call's way from a plugin format down to the effect: inlined at every optimisation
// level, so that a one-frame call pays no calls between the layers.
#define KELVANE_RENDER_INLINE inline __attribute__((always_inline))

namespace kelvane {

class EffectShell {
public:
    EffectShell();
    EffectShell(const EffectShell&) = delete;
    EffectShell& operator=(const EffectShell&) = delete;
    virtual ~EffectShell();

    // The host-facing overridable operations, in their slot order.
    virtual std::uint32_t Version() const { return 0; }
    // Checks the channel pair against SupportedNumChannels.
    virtual OSStatus Initialize();
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, std::uint32_t element);
    // `size` is the property's size in bytes; `writable` whether SetProperty accepts it.
    virtual OSStatus GetPropertyInfo(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                                     std::uint32_t& size, bool& writable);
    // `data` must hold the size GetPropertyInfo reports.
    virtual OSStatus GetProperty(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                                 void* data);
    virtual OSStatus SetProperty(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                                 const void* data, std::uint32_t size);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, std::uint32_t id,
                                      AudioUnitParameterInfo& info);
    // `strings` null is the existence probe; otherwise it receives the menu labels (constant
    // strings, nothing to release).
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, std::uint32_t id,
                                              std::span<const char* const>* strings);
    virtual double GetLatency() { return 0.0; }
    virtual double GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    // Supported (inputs, outputs) pairs; empty means any.
    virtual std::span<const AUChannelInfo> SupportedNumChannels() { return {}; }
    // Audio thread. `frames` never exceeds GetMaxFramesPerSlice: DoRender refuses more.
    virtual OSStatus ProcessBufferLists(std::uint32_t& flags, const AudioBufferList& input,
                                        AudioBufferList& output, std::uint32_t frames) = 0;
    // Audio thread. What ProcessBufferLists does, for a buffer per channel
    // (GetNumberOfChannels of them; inputs[c] may equal outputs[c]) without building lists.
    virtual OSStatus ProcessChannels(const float* const* inputs, float* const* outputs,
                                     std::uint32_t frames) = 0;

    // Host side: lifecycle. Control thread.
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoReset() { return Reset(kGlobalScope, 0); }
    bool IsInitialized() const { return initialized_; }

    // Host side: rendering. Audio thread. Validates the lists (-50), refuses more than the
    // maximum frames (-10874) and rendering while uninitialised (-10867). Input and output may
    // share memory. While bypassed the input is copied to the output.
    OSStatus DoRender(std::uint32_t& flags, const AudioBufferList& input, AudioBufferList& output,
                      std::uint32_t frames);
    // One buffer per channel (GetNumberOfChannels of them); inputs[c] may equal outputs[c].
    OSStatus Render(const float* const* inputs, float* const* outputs, std::uint32_t frames);
    // Render for a caller that holds its checks true by construction (the plugin edge): the
    // format initialised with 1 or 2 channels, `frames` at most the maximum, a buffer per
    // channel. Inline, so a one-frame call costs no more than the effect's own steps.
    KELVANE_RENDER_INLINE OSStatus RenderTrusted(const float* const* inputs, float* const* outputs,
                                                 std::uint32_t frames) {
        if (bypass_) [[unlikely]]
            return copy_channels(inputs, outputs, frames);
        return ProcessChannels(inputs, outputs, frames);
    }

    // Host side: stream format. Control thread; refused while initialised (-10849).
    OSStatus SetSampleRate(double rate); // finite and > 0 (-10851)
    OSStatus SetChannelCounts(std::uint32_t inputs, std::uint32_t outputs);
    OSStatus SetMaxFramesPerSlice(std::uint32_t frames); // at least 1 (-10851)
    double GetSampleRate() const { return sample_rate_; }
    std::uint32_t GetNumberOfChannels() const { return output_channels_; } // output stream
    std::uint32_t GetNumberOfInputChannels() const { return input_channels_; }
    std::uint32_t GetMaxFramesPerSlice() const { return max_frames_; }

    // Parameters (global scope, element 0). SetParameter stores and notifies every listener
    // except `sender`; StoreParameter stores silently (the change reaches the engine at its
    // next Initialize or Reset). Any thread.
    OSStatus SetParameter(std::uint32_t id, float value, AUEventListenerRef sender = nullptr);
    OSStatus StoreParameter(std::uint32_t id, float value);
    OSStatus GetParameter(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                          float& value) const;
    float GetParameter(std::uint32_t id) const; // 0 for an unknown identifier
    // Begin/end of a user gesture, passed to listeners registered for them.
    OSStatus NotifyGesture(std::uint32_t id, bool begin, AUEventListenerRef sender = nullptr);

    // Bypass. Turning it off while initialised calls Reset. Control thread, or the audio thread
    // (the LV2 plugin's run() follows its enabled port): it allocates nothing and takes no lock.
    void SetBypass(bool bypass);
    bool IsBypassed() const { return bypass_; }

    // Where the editor resource is searched (the installed bundle's directory).
    void SetBundlePath(std::string path) { bundle_path_ = std::move(path); }
    const std::string& GetBundlePath() const { return bundle_path_; }

    ParameterEventService& event_service() { return events_; }
    // The instance's own run loop: the engine's listener lives here.
    RunLoop& run_loop() { return run_loop_; }
    // The event naming parameter `id` of this instance.
    AudioUnitEvent parameter_event(std::uint32_t id,
                                   std::uint32_t type = kAudioUnitEvent_ParameterValueChange) const;

protected:
    // Declares the sixteen parameters at their defaults.
    void CreateElements();

private:
    static float stored_value(const void* instance, std::uint32_t id);
    // DoRender after its checks: the bypass copy or the effect.
    KELVANE_RENDER_INLINE OSStatus render_checked(std::uint32_t& flags,
                                                  const AudioBufferList& input,
                                                  AudioBufferList& output, std::uint32_t frames) {
        if (bypass_) [[unlikely]]
            return copy_through(input, output, frames);
        return ProcessBufferLists(flags, input, output, frames);
    }
    static OSStatus copy_through(const AudioBufferList& input, AudioBufferList& output,
                                 std::uint32_t frames);
    // The same for a buffer per channel.
    OSStatus copy_channels(const float* const* inputs, float* const* outputs,
                           std::uint32_t frames) const;

    std::atomic<float> values_[kNumberOfParameters];
    double sample_rate_ = 44100.0;
    std::uint32_t input_channels_ = 2;
    std::uint32_t output_channels_ = 2;
    std::uint32_t max_frames_ = 1156;
    bool initialized_ = false;
    bool bypass_ = false;
    std::string bundle_path_;
    RunLoop run_loop_;
    ParameterEventService events_;
};

} // namespace kelvane
