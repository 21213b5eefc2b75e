#include "engine/kelvane.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

using namespace kelvane;

namespace {

// The ring modulator runs at twice the host rate between two low-pass resampling filters.
constexpr double kHalfBandCutoff = 0.45;    // × host rate
constexpr double kCarrierStartTone = 100.0; // Hz, until the first notification arrives

// The notification service calls the engine at most every 5 ms and coalesces changes of one
// parameter within 50 ms into its latest value.
constexpr double kListenerInterval = 0.005;
constexpr double kListenerGranularity = 0.05;

constexpr const char* kEditorResourceName = "QLKelvaneViewFactory";
constexpr const char* kEditorResourceType = "bundle";
constexpr const char* kEditorFactoryClass = "QLKelvaneViewFactory";

constexpr AUChannelInfo kChannelConfigurations[] = {{1, 1}, {2, 2}};

} // namespace

Kelvane::Kelvane()
    : mBuilt(false), mBuffersReady(false), mChannels(0), mCachedMaxFrames(0),
      mCachedSampleRate(0.0), mSamplePeriod(0.0), mListener(nullptr), mWetGain(0.0), mDryGain(0.0),
      mRingDryGain(0.0), mSuboctaveGain(0.0), mCarrierChanged(false), mCarrierTone(0.0),
      mCarrierFactor(0.0), mCarrierIndex(0.0), mSuboctaveOn(0), mFilterOneStereo(nullptr),
      mFilterOneMono(nullptr), mLadderOneMono(nullptr), mFilterTwoStereo(nullptr),
      mFilterTwoMono(nullptr), mLadderTwoMono(nullptr) {
    CreateElements();
    mChannels = GetNumberOfChannels();
    mCachedMaxFrames = GetMaxFramesPerSlice();
    mCachedSampleRate = GetSampleRate();
    mSamplePeriod = 1.0 / mCachedSampleRate;
}

Kelvane::~Kelvane() {
    TearDown();
}

void Kelvane::TearDown() {
    ReleaseBuffers();
    mCachedMaxFrames = 0;
    if (mBuilt) {
        if (mListener) {
            event_service().AUListenerDispose(mListener);
            mListener = nullptr;
        }
        DestroyObjects();
        mBuilt = false;
    }
}

// A new period makes the sub-octave effects resize their grain buffers. If that allocation
// fails the engine returns to unbuilt, so that the next Initialize builds it whole.
bool Kelvane::TryPropagateSamplePeriod() {
    try {
        PropagateSamplePeriod();
        return true;
    } catch (const std::bad_alloc&) {
        TearDown();
        return false;
    }
}

std::span<const AUChannelInfo> Kelvane::SupportedNumChannels() {
    return kChannelConfigurations;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

OSStatus Kelvane::Initialize() {
    if (OSStatus status = EffectShell::Initialize(); status != kNoErr)
        return status;
    // A new rate builds the engine afresh, as a new instance would: a new period alone leaves
    // state reckoned at the old rate in the DSP objects (the carrier keeps its steps until its
    // next set_tone), and a restart would begin at the old rate's pitch.
    if (mBuilt && GetSampleRate() != mCachedSampleRate)
        TearDown();
    if (!mBuilt) {
        if (!BuildEngine())
            return kOutOfMemoryErr;
    } else if (GetMaxFramesPerSlice() != mCachedMaxFrames || !BuffersReady()) {
        mCachedMaxFrames = GetMaxFramesPerSlice();
        if (!TryPropagateSamplePeriod() || !AllocateBuffers())
            return kOutOfMemoryErr;
    }
    NotifyAllParameters();
    mChannels = GetNumberOfChannels();
    mBuilt = true;
    return kNoErr;
}

bool Kelvane::BuildEngine() {
    const double fs = GetSampleRate();
    mCachedSampleRate = fs;
    mSamplePeriod = 1.0 / fs;
    mCachedMaxFrames = GetMaxFramesPerSlice();
    if (!AllocateBuffers())
        return false;
    const double T = mSamplePeriod;
    try {
        mPassStereo = std::make_unique<QL_Pass_Effect_Stereo>(T);
        mPassMono = std::make_unique<QL_Pass_Effect_Mono>(T);

        mUpsamplerStereo = std::make_unique<QL_LowPass_BiQuad_Stereo>(T / 2);
        mDownsamplerStereo = std::make_unique<QL_LowPass_BiQuad_Stereo>(T / 2);
        mUpsamplerMono = std::make_unique<QL_LowPass_BiQuad_Mono>(T / 2);
        mDownsamplerMono = std::make_unique<QL_LowPass_BiQuad_Mono>(T / 2);
        mUpsamplerStereo->set_cutoff(kHalfBandCutoff * fs);
        mDownsamplerStereo->set_cutoff(kHalfBandCutoff * fs);
        mUpsamplerMono->set_cutoff(kHalfBandCutoff * fs);
        mDownsamplerMono->set_cutoff(kHalfBandCutoff * fs);
        mUpsamplerStereo->set_q(kResamplerQ);
        mDownsamplerStereo->set_q(kResamplerQ);
        mUpsamplerMono->set_q(kResamplerQ);
        mDownsamplerMono->set_q(kResamplerQ);

        mCarrier = std::make_unique<QL_FM_Live_Oscillator>(T / 2, kCarrierStartTone, 0.0);

        mSuboctaveStereo = std::make_unique<QL_Sub_Octave_Effect_Stereo>(T);
        mSuboctaveMono = std::make_unique<QL_Sub_Octave_Effect_Mono>(T);

        mFilterOneStereo = mPassStereo.get();
        mFilterOneMono = mPassMono.get();
        mLadderOneMono = nullptr;
        mFilterOneBank.build(T);
        mFilterTwoStereo = mPassStereo.get();
        mFilterTwoMono = mPassMono.get();
        mLadderTwoMono = nullptr;
        mFilterTwoBank.build(T);
    } catch (const std::bad_alloc&) {
        DestroyObjects();
        ReleaseBuffers();
        mCachedMaxFrames = 0;
        return false;
    }

    mListener =
        event_service().AUEventListenerCreate(&Kelvane::EngineEventListenerDispatcher, this,
                                              run_loop(), kListenerInterval, kListenerGranularity);
    if (mListener) {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            event_service().AUEventListenerAddEventType(mListener, this, parameter_event(id));
    }
    return true;
}

void Kelvane::DestroyObjects() {
    mFilterOneStereo = mFilterTwoStereo = nullptr;
    mFilterOneMono = mFilterTwoMono = nullptr;
    mLadderOneMono = mLadderTwoMono = nullptr;
    mPassStereo.reset();
    mPassMono.reset();
    mCarrier.reset();
    mUpsamplerStereo.reset();
    mDownsamplerStereo.reset();
    mUpsamplerMono.reset();
    mDownsamplerMono.reset();
    mSuboctaveStereo.reset();
    mSuboctaveMono.reset();
    mFilterOneBank.clear();
    mFilterTwoBank.clear();
}

void Kelvane::PropagateSamplePeriod() {
    const double T = mSamplePeriod;
    const double fs = mCachedSampleRate;
    mPassStereo->set_sample_period(T);
    mPassMono->set_sample_period(T);
    for (auto* filter : {mUpsamplerStereo.get(), mDownsamplerStereo.get()}) {
        filter->set_sample_period(T / 2);
        filter->set_cutoff(kHalfBandCutoff * fs);
    }
    for (auto* filter : {mUpsamplerMono.get(), mDownsamplerMono.get()}) {
        filter->set_sample_period(T / 2);
        filter->set_cutoff(kHalfBandCutoff * fs);
    }
    mCarrier->set_sample_period(T / 2);
    mSuboctaveStereo->set_sample_period(T);
    mSuboctaveMono->set_sample_period(T);
    mFilterOneBank.set_sample_period(T);
    mFilterTwoBank.set_sample_period(T);
}

bool Kelvane::AllocateBuffers() {
    const std::size_t length = std::size_t{mCachedMaxFrames} + 2;
    mBuffersReady = false;
    for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight}) {
        buffer->reset();
        buffer->reset(new (std::nothrow) double[length]());
        if (!*buffer) {
            ReleaseBuffers();
            mCachedMaxFrames = 0; // forces a new attempt at the next Initialize or Reset
            return false;
        }
    }
    mBuffersReady = true;
    return true;
}

void Kelvane::ReleaseBuffers() {
    mBuffersReady = false;
    for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight})
        buffer->reset();
}

void Kelvane::NotifyAllParameters() {
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        event_service().AUEventListenerNotify(nullptr, parameter_event(id));
}

OSStatus Kelvane::Reset(AudioUnitScope, std::uint32_t) {
    mChannels = GetNumberOfChannels();
    // The format cannot change while initialised and Initialize leaves the buffers ready, so
    // a Reset then (bypass off on the audio thread) never reaches an allocation.
    if (!IsInitialized() && (GetMaxFramesPerSlice() != mCachedMaxFrames ||
                             GetSampleRate() != mCachedSampleRate || (mBuilt && !BuffersReady()))) {
        mCachedMaxFrames = GetMaxFramesPerSlice();
        mCachedSampleRate = GetSampleRate();
        mSamplePeriod = 1.0 / mCachedSampleRate;
        AllocateBuffers(); // on failure the engine renders silence until a later success
    }
    if (!mBuilt)
        return kNoErr;
    if (!TryPropagateSamplePeriod())
        return kNoErr; // unbuilt and silent until the next Initialize
    if (BuffersReady()) {
        const std::size_t bytes = (std::size_t{mCachedMaxFrames} + 2) * sizeof(double);
        for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight})
            std::memset(buffer->get(), 0, bytes);
    }
    NotifyAllParameters();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------
// Host queries

OSStatus Kelvane::GetParameterInfo(AudioUnitScope scope, std::uint32_t id,
                                   AudioUnitParameterInfo& info) {
    info.flags = kParameterFlagIsReadable | kParameterFlagIsWritable;
    if (scope != kGlobalScope || id >= kNumberOfParameters)
        return kInvalidParameterErr;
    const ParameterSpec& spec = kParameterTable[id];
    info.cfNameString = spec.name;
    info.flags |= kParameterFlagHasName;
    // Truncated to the field and always terminated.
    std::size_t length = std::strlen(spec.name);
    length = std::min(length, sizeof info.name - 1);
    std::memcpy(info.name, spec.name, length);
    info.name[length] = '\0';
    info.unit = spec.unit;
    info.minValue = spec.minimum;
    info.maxValue = spec.maximum;
    info.defaultValue = spec.default_value;
    return kNoErr;
}

OSStatus Kelvane::GetParameterValueStrings(AudioUnitScope scope, std::uint32_t id,
                                           std::span<const char* const>* strings) {
    if (scope == kGlobalScope && strings == nullptr)
        return kNoErr; // the existence probe
    if (scope != kGlobalScope || strings == nullptr)
        return kInvalidPropertyErr;
    const auto menu = parameter_menu_strings(id);
    if (menu.empty())
        return kInvalidPropertyErr;
    *strings = menu;
    return kNoErr;
}

OSStatus Kelvane::GetPropertyInfo(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                                  std::uint32_t& size, bool& writable) {
    if (id == kPropertyCocoaUI && scope == kGlobalScope) {
        size = sizeof(AudioUnitCocoaViewInfo);
        writable = false;
        return kNoErr;
    }
    return EffectShell::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus Kelvane::GetProperty(std::uint32_t id, AudioUnitScope scope, std::uint32_t element,
                              void* data) {
    if (id == kPropertyCocoaUI && scope == kGlobalScope) {
        if (!data)
            return kParamErr;
        if (GetBundlePath().empty())
            return kFileNotFoundErr;
        std::error_code error;
        const std::filesystem::path resource =
            std::filesystem::path(GetBundlePath()) /
            (std::string(kEditorResourceName) + "." + kEditorResourceType);
        if (!std::filesystem::exists(resource, error))
            return kFileNotFoundErr;
        mEditorLocation = "file://" + resource.string();
        auto* info = static_cast<AudioUnitCocoaViewInfo*>(data);
        info->mCocoaAUViewBundleLocation = mEditorLocation.c_str();
        info->mCocoaAUViewClass[0] = kEditorFactoryClass;
        return kNoErr;
    }
    return EffectShell::GetProperty(id, scope, element, data);
}

// ---------------------------------------------------------------------------------------------
// Parameter changes

void Kelvane::EngineEventListenerDispatcher(void* user_data, void* object,
                                            const AudioUnitEvent* event, std::uint64_t host_time,
                                            float value) {
    static_cast<Kelvane*>(user_data)->EventListener(object, event, host_time, value);
}

void Kelvane::SelectFilter(FilterBank& bank, QL_Effect_Stereo*& stereo, QL_Effect_Mono*& mono,
                           QL_Wah_Pass_Effect_Mono*& ladder, float value) {
    const std::uint32_t type = menu_index(value);
    if (type >= 1 && type <= FilterBank::kTypes) {
        stereo = bank.stereo(type);
        mono = bank.mono(type);
        ladder = bank.mono_ladder(type);
    } else {
        stereo = mPassStereo.get();
        mono = mPassMono.get();
        ladder = nullptr;
    }
}

void Kelvane::EventListener(void*, const AudioUnitEvent* event, std::uint64_t, float value) {
    if (!event || event->mEventType != kAudioUnitEvent_ParameterValueChange)
        return;
    const std::uint32_t id = event->mArgument.mParameterID;
    if (!mBuilt && id >= FilterOneType && id <= Filter2Drive)
        return; // no bank yet; the notifications after Initialize bring these in
    switch (id) {
    case DryMixLevel:
        mDryGain = DecibelsToGain(value);
        break;
    case WetMixLevel:
        mWetGain = DecibelsToGain(value);
        break;
    case SuboctaveMenu:
        mSuboctaveOn = integer_part(value);
        break;
    case FilterOneType:
        SelectFilter(mFilterOneBank, mFilterOneStereo, mFilterOneMono, mLadderOneMono, value);
        break;
    case FilterTwoType:
        SelectFilter(mFilterTwoBank, mFilterTwoStereo, mFilterTwoMono, mLadderTwoMono, value);
        break;
    case Filter1Frequency:
        mFilterOneBank.set_frequency(value);
        break;
    case Filter1Resonance:
        mFilterOneBank.set_resonance(value);
        break;
    case Filter1Drive:
        mFilterOneBank.set_drive(value);
        break;
    case Filter2Frequency:
        mFilterTwoBank.set_frequency(value);
        break;
    case Filter2Resonance:
        mFilterTwoBank.set_resonance(value);
        break;
    case Filter2Drive:
        mFilterTwoBank.set_drive(value);
        break;
    case RingModTone:
        mCarrierTone = value;
        mCarrierChanged = true;
        break;
    case RingModFMFactor:
        mCarrierFactor = value;
        mCarrierChanged = true;
        break;
    case RingModFMIndex:
        mCarrierIndex = value;
        mCarrierChanged = true;
        break;
    case RingModDryMixLevel:
        mRingDryGain = DecibelsToGain(value);
        break;
    case SuboctaveAmount:
        mSuboctaveGain = DecibelsToGain(value);
        break;
    default:
        break; // identifiers above 15
    }
}
