#pragma once

// Plain types that cross the effect shell: status codes, scopes, buffer lists, parameter
// descriptions and parameter events. The names follow the host API the engine was written
// against, so the engine keeps its operation names.

#include <cstdint>

namespace kelvane {

using OSStatus = std::int32_t;

// Status codes returned by host-facing operations.
inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kParamErr = -50;        // malformed argument (buffer list, pointer)
inline constexpr OSStatus kFileNotFoundErr = -43; // editor resource missing
inline constexpr OSStatus kOutOfMemoryErr = -108; // an allocation failed
inline constexpr OSStatus kInvalidPropertyErr = -10879;
inline constexpr OSStatus kInvalidParameterErr = -10878;
inline constexpr OSStatus kInvalidPropertyValueErr = -10851;
inline constexpr OSStatus kTooManyFramesToProcessErr = -10874;
inline constexpr OSStatus kFormatNotSupportedErr = -10868;
inline constexpr OSStatus kUninitializedErr = -10867;
inline constexpr OSStatus kInitializedErr = -10849; // format change while initialised

enum AudioUnitScope : std::uint32_t {
    kGlobalScope = 0,
    kInputScope = 1,
    kOutputScope = 2,
};

// Render flags: the engine clears everything but this bit when it has nothing to render, and
// clears this bit after rendering.
inline constexpr std::uint32_t kRenderOutputIsSilence = 0x10;

// One host buffer: `channels` interleaved channels of 32-bit floats, `byte_size` bytes.
struct AudioBuffer {
    std::uint32_t mNumberChannels;
    std::uint32_t mDataByteSize;
    float* mData;
};

// Either one buffer holding every channel interleaved, or one buffer per channel.
struct AudioBufferList {
    static constexpr std::uint32_t kCapacity = 2;
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[kCapacity];
};

// Parameter description flags.
inline constexpr std::uint32_t kParameterFlagHasName = 0x08000000;
inline constexpr std::uint32_t kParameterFlagIsReadable = 0x40000000;
inline constexpr std::uint32_t kParameterFlagIsWritable = 0x80000000;

struct AudioUnitParameterInfo {
    char name[52];            // UTF-8, always terminated, truncated to the field
    const char* cfNameString; // the constant name string (not owned)
    std::uint32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    std::uint32_t flags;
};

// A pair of supported channel counts (inputs, outputs).
struct AUChannelInfo {
    std::int16_t inChannels;
    std::int16_t outChannels;
};

// Property identifiers answered by the shell.
enum AudioUnitPropertyID : std::uint32_t {
    kPropertySampleRate = 2,
    kPropertyLatency = 12,
    kPropertyMaximumFramesPerSlice = 14,
    kPropertyTailTime = 20,
    kPropertyBypassEffect = 21,
    kPropertyCocoaUI = 31, // where the editor lives
};

// The editor location: the resource inside the effect's bundle, and the factory class.
struct AudioUnitCocoaViewInfo {
    const char* mCocoaAUViewBundleLocation;
    const char* mCocoaAUViewClass[1];
};

// Parameter events.
enum AudioUnitEventType : std::uint32_t {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
};

struct AudioUnitParameter {
    const void* mAudioUnit; // the effect instance (its shell)
    std::uint32_t mParameterID;
    std::uint32_t mScope;
    std::uint32_t mElement;
};

struct AudioUnitEvent {
    std::uint32_t mEventType;
    AudioUnitParameter mArgument;
};

// Called on the listener's run loop with the parameter's current stored value. `host_time`
// is the pumping owner's clock in nanoseconds.
using AUEventListenerProc = void (*)(void* user_data, void* object, const AudioUnitEvent* event,
                                     std::uint64_t host_time, float value);

} // namespace kelvane
