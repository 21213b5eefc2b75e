/*
 * Builds, resets and tears down the audio engine of an effect with two filter slots, a ring
 * modulator and a sub-octave stage, and turns parameter, transport and MIDI input into the state
 * its rendering works from. Initialize builds the objects and buffers, then posts every parameter,
 * so that EventListener fills in the settings through the same path as later changes. The setters
 * mostly give a glide a new target instead of switching at once. The frame clock decides which:
 * while it stands at 0 changes land immediately, which is why motion is restarted before
 * parameters are posted.
 */
#include "engine/kelvane.h"

#include <algorithm>
#include <cmath>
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

// GetProperty joins the name and type with a dot and looks for the result directly inside the
// plugin's bundle path.
constexpr const char* kEditorResourceName = "QLKelvaneViewFactory";
constexpr const char* kEditorResourceType = "bundle";
constexpr const char* kEditorFactoryClass = "QLKelvaneViewFactory";

// Input and output counts in pairs: mono to mono or stereo to stereo, with no conversion between
// them.
constexpr AUChannelInfo kChannelConfigurations[] = {{1, 1}, {2, 2}};

} // namespace

// Allocates no DSP objects or buffers: mBuilt stays false and the filter pointers null until
// Initialize builds the engine.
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

// The listener goes before the objects, since its callback holds `this` and writes into the filter
// banks. The zero frame count marks the buffers as gone. A second call finds nothing left to free,
// so the destructor may follow a failed rebuild.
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
    // An unbuilt engine is built whole, buffers included. A built one only gets new buffers, and
    // only if the maximum block changed or they are missing; otherwise everything is reused.
    if (!mBuilt) {
        if (!BuildEngine())
            return kOutOfMemoryErr;
    } else if (GetMaxFramesPerSlice() != mCachedMaxFrames || !BuffersReady()) {
        // Stored ahead of AllocateBuffers, which takes its length from here. Either failure sets
        // it back to 0, so the next Initialize tries again.
        mCachedMaxFrames = GetMaxFramesPerSlice();
        if (!TryPropagateSamplePeriod() || !AllocateBuffers())
            return kOutOfMemoryErr;
    }
    // Must precede the notifications: it zeroes the frame clock, so values that arrive before the
    // first rendered frame are set at once and do not glide up from old ones.
    RestartMotion();
    NotifyAllParameters();
    mChannels = GetNumberOfChannels();
    mBuilt = true;
    return kNoErr;
}

// Leaves mBuilt to its caller. On failure it takes back whatever it had made, so a later attempt
// starts from nothing.
bool Kelvane::BuildEngine() {
    const double fs = GetSampleRate();
    mCachedSampleRate = fs;
    mSamplePeriod = 1.0 / fs;
    mCachedMaxFrames = GetMaxFramesPerSlice();
    // Needs mCachedMaxFrames set just above. It reports failure by its result, unlike the objects
    // below, which throw.
    if (!AllocateBuffers())
        return false;
    const double T = mSamplePeriod;
    try {
        mPassStereo = std::make_unique<QL_Pass_Effect_Stereo>(T);
        mPassMono = std::make_unique<QL_Pass_Effect_Mono>(T);

        // Half the period, because these filters run at twice the host rate. At 48000 Hz they work
        // at 96000 Hz and cut off at 0.45 × 48000 = 21600 Hz, below the 24000 Hz the host rate can
        // carry.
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
        // The sidechain has resamplers of its own, so its filter memory never mixes with that of
        // the main input. SetCarrierSource clears that memory when the sidechain comes back in.
        mCarrierUpsamplerStereo = std::make_unique<QL_LowPass_BiQuad_Stereo>(T / 2);
        mCarrierUpsamplerMono = std::make_unique<QL_LowPass_BiQuad_Mono>(T / 2);
        mCarrierUpsamplerStereo->set_cutoff(kHalfBandCutoff * fs);
        mCarrierUpsamplerMono->set_cutoff(kHalfBandCutoff * fs);
        mCarrierUpsamplerStereo->set_q(kResamplerQ);
        mCarrierUpsamplerMono->set_q(kResamplerQ);

        mCarrier = std::make_unique<QL_FM_Live_Oscillator>(T / 2, kCarrierStartTone, 0.0);
        mCarrierRight = std::make_unique<QL_FM_Live_Oscillator>(T / 2, kCarrierStartTone, 0.0);
        for (auto& filter : mSplitUp)
            filter = std::make_unique<QL_LowPass_BiQuad_Mono>(T / 2);
        for (auto& filter : mSplitDown)
            filter = std::make_unique<QL_LowPass_BiQuad_Mono>(T / 2);

        mSuboctaveStereo = std::make_unique<QL_Sub_Octave_Effect_Stereo>(T);
        mSuboctaveMono = std::make_unique<QL_Sub_Octave_Effect_Mono>(T);

        // Both slots start on the shared pass effects, so the pointers are valid before the first
        // filter type arrives. They own nothing: the targets belong to mPassStereo, mPassMono or
        // the banks.
        mFilterOneStereo = mPassStereo.get();
        mFilterOneMono = mPassMono.get();
        mLadderOneMono = nullptr;
        mFilterOneBank.build(T);
        mFilterTwoStereo = mPassStereo.get();
        mFilterTwoMono = mPassMono.get();
        mLadderTwoMono = nullptr;
        mFilterTwoBank.build(T);
    } catch (const std::bad_alloc&) {
        // Some objects may exist and others not; DestroyObjects copes with that, since resetting
        // an empty pointer does nothing.
        DestroyObjects();
        ReleaseBuffers();
        mCachedMaxFrames = 0;
        return false;
    }

    // Created last, when everything its callback may touch exists. `this` travels as user data and
    // returns in EngineEventListenerDispatcher.
    mListener =
        event_service().AUEventListenerCreate(&Kelvane::EngineEventListenerDispatcher, this,
                                              run_loop(), kListenerInterval, kListenerGranularity);
    if (mListener) {
        // Subscribes to the same parameter_event(id) that NotifyAllParameters posts; the two have
        // to agree for the posted values to come back here.
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
            event_service().AUEventListenerAddEventType(mListener, this, parameter_event(id));
    }
    return true;
}

void Kelvane::DestroyObjects() {
    // These point into the pass effects and the banks, so they are cleared before their targets
    // are destroyed.
    mFilterOneStereo = mFilterTwoStereo = nullptr;
    mFilterOneMono = mFilterTwoMono = nullptr;
    mLadderOneMono = mLadderTwoMono = nullptr;
    mPassStereo.reset();
    mPassMono.reset();
    mCarrier.reset();
    mCarrierRight.reset();
    for (auto* filters : {&mSplitUp, &mSplitDown})
        for (auto& filter : *filters)
            filter.reset();
    mUpsamplerStereo.reset();
    mDownsamplerStereo.reset();
    mUpsamplerMono.reset();
    mDownsamplerMono.reset();
    mCarrierUpsamplerStereo.reset();
    mCarrierUpsamplerMono.reset();
    mSuboctaveStereo.reset();
    mSuboctaveMono.reset();
    mFilterOneBank.clear();
    mFilterTwoBank.clear();
}

// Dereferences the objects unchecked, so it may run only on a built engine. It can throw
// std::bad_alloc, which is why callers go through TryPropagateSamplePeriod.
void Kelvane::PropagateSamplePeriod() {
    const double T = mSamplePeriod;
    const double fs = mCachedSampleRate;
    mPassStereo->set_sample_period(T);
    mPassMono->set_sample_period(T);
    for (auto* filter :
         {mUpsamplerStereo.get(), mDownsamplerStereo.get(), mCarrierUpsamplerStereo.get()}) {
        filter->set_sample_period(T / 2);
        // The cutoff is a share of the host rate and has to follow it: going from 44100 to 48000
        // Hz moves it from 19845 to 21600 Hz.
        filter->set_cutoff(kHalfBandCutoff * fs);
    }
    for (auto* filter :
         {mUpsamplerMono.get(), mDownsamplerMono.get(), mCarrierUpsamplerMono.get()}) {
        filter->set_sample_period(T / 2);
        filter->set_cutoff(kHalfBandCutoff * fs);
    }
    mCarrier->set_sample_period(T / 2);
    mCarrierRight->set_sample_period(T / 2);
    mSuboctaveStereo->set_sample_period(T);
    mSuboctaveMono->set_sample_period(T);
    mFilterOneBank.set_sample_period(T);
    mFilterTwoBank.set_sample_period(T);
}

bool Kelvane::AllocateBuffers() {
    // Two doubles more than the largest block, so 4096 frames give 4098. Widening before the
    // addition keeps a huge frame count from wrapping in 32 bits.
    const std::size_t length = std::size_t{mCachedMaxFrames} + 2;
    mBuffersReady = false;
    for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight,
                         &mSidechainLeft, &mSidechainRight, &mFadeLeft, &mFadeRight}) {
        buffer->reset();
        // The empty parentheses zero the memory, so a fresh buffer holds silence. The old one is
        // freed first, so both are never held together.
        buffer->reset(new (std::nothrow) double[length]());
        if (!*buffer) {
            // One failure drops all the buffers, so they are either all present at one length or
            // all absent, and mBuffersReady can speak for the whole set.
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
    for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight,
                         &mSidechainLeft, &mSidechainRight, &mFadeLeft, &mFadeRight})
        buffer->reset();
}

void Kelvane::NotifyAllParameters() {
    // No sending listener is named, so the engine's own listener is among those told; Initialize
    // and Reset depend on that to reload every setting.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        event_service().AUEventListenerNotify(nullptr, parameter_event(id));
}

OSStatus Kelvane::Reset(AudioUnitScope, std::uint32_t) {
    mChannels = GetNumberOfChannels();
    // The format cannot change while initialised and Initialize leaves the buffers ready, so
    // a Reset then (bypass off on the audio thread) never reaches an allocation.
    if (!IsInitialized() && (GetMaxFramesPerSlice() != mCachedMaxFrames ||
                             GetSampleRate() != mCachedSampleRate || (mBuilt && !BuffersReady()))) {
        // All three are refreshed together, because the buffers follow the frame count and the DSP
        // objects follow the period passed on below.
        mCachedMaxFrames = GetMaxFramesPerSlice();
        mCachedSampleRate = GetSampleRate();
        mSamplePeriod = 1.0 / mCachedSampleRate;
        AllocateBuffers(); // on failure the engine renders silence until a later success
    }
    // Without DSP objects there is nothing to clear or notify; Initialize does both once it has
    // built them.
    if (!mBuilt)
        return kNoErr;
    if (!TryPropagateSamplePeriod())
        return kNoErr; // unbuilt and silent until the next Initialize
    if (BuffersReady()) {
        // The same length as in AllocateBuffers. It holds because whenever the buffers are ready
        // they were allocated for the current mCachedMaxFrames.
        const std::size_t bytes = (std::size_t{mCachedMaxFrames} + 2) * sizeof(double);
        for (auto* buffer : {&mInLeft, &mInRight, &mSubLeft, &mSubRight, &mOutLeft, &mOutRight,
                             &mSidechainLeft, &mSidechainRight, &mFadeLeft, &mFadeRight})
            std::memset(buffer->get(), 0, bytes);
    }
    RestartMotion();
    NotifyAllParameters();
    return kNoErr;
}

void Kelvane::RestartMotion() {
    // At 0, GlideFrames returns 0, so every change until the clock moves on takes effect without a
    // glide.
    mFrameClock = 0;
    mMotionOn = false;
    mStereoSplit = false;
    mLfo.restart();
    mEnvelope.restart();
    // Given again because the times are turned into coefficients for a sample rate, which may have
    // changed since they were set.
    mEnvelope.set_times(mEnvelopeAttack, mEnvelopeRelease, mCachedSampleRate);
    mKeys.clear();
    // SetTransport stamps this from mFrameClock, so the two have to go back to 0 together.
    mTransportClock = 0;
    // Whatever was gliding ends where it was going.
    for (Glide* glide :
         {&mDryGlide, &mWetGlide, &mRingDryGlide, &mSuboctaveGlide, &mToneGlide, &mFactorGlide,
          &mIndexGlide, &mKeyGlide, &mLfoDepthGlide, &mEnvelopeAmountGlide, &mKeyFollowWeight})
        glide->jump(glide->target());
    // These two weights rest at 1, the state in which no fade is under way.
    mSuboctaveMix.jump(1.0);
    mLfoShapeFade.jump(1.0);
    // During a fade-out mSuboctaveOn still says on while the target already says off; this
    // finishes the switch at once.
    mSuboctaveOn = mSuboctaveTarget;
    mSidechainWeight.jump(mSidechainWeight.target());
    // A blend ends on the side it was heading for. The exact comparison works because
    // SetCarrierSource only ever uses 0.0 and 1.0 as targets.
    if (mCarrierSource == kBlendedCarrier)
        mCarrierSource = mSidechainWeight.target() == 1.0 ? kSidechainCarrier : kInternalCarrier;
    // Also drops the pointers to the outgoing filters, which would not survive a rebuild of the
    // banks.
    mFilterOneFade = {};
    mFilterTwoFade = {};
    mGainsMoving = false;
    for (auto* motion : {&mFilterOneMotion, &mFilterTwoMotion}) {
        motion->frequency.jump(motion->frequency.target());
        motion->resonance.jump(motion->resonance.target());
        motion->drive.jump(motion->drive.target());
        motion->stepping = false; // the notifications that follow set the bank at once
    }
    // The next note then jumps to its pitch and does not glide from one played before the restart.
    mKeyStarted = false;
    mMotionWanted = mMotionOn || MotionActive();
    // Flags the carrier as changed, just as a new tone value would, so that its plain settings are
    // applied again.
    if (mCarrierMoved) {
        mCarrierMoved = false;
        mCarrierChanged = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Host queries

OSStatus Kelvane::GetParameterInfo(AudioUnitScope scope, std::uint32_t id,
                                   AudioUnitParameterInfo& info) {
    info.flags = kParameterFlagIsReadable | kParameterFlagIsWritable;
    if (scope != kGlobalScope || id >= kNumberOfParameters)
        return kInvalidParameterErr;
    const ParameterSpec& spec = kParameterTable[id];
    // The full name goes out by pointer, while the fixed field below may hold a shortened copy.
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
    // A caller may ask only whether the property exists, passing no place for the answer. This
    // comes before the menu lookup, so the id plays no part in it.
    if (scope == kGlobalScope && strings == nullptr)
        return kNoErr; // the existence probe
    if (scope != kGlobalScope || strings == nullptr)
        return kInvalidPropertyErr;
    const auto menu = parameter_menu_strings(id);
    // A parameter without a menu is reported as lacking the property, not as having an empty list.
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
        // Checked in order: a place for the answer, a known bundle path, then the resource on
        // disk. The output is written only when all three hold.
        if (!data)
            return kParamErr;
        if (GetBundlePath().empty())
            return kFileNotFoundErr;
        // With an error code, exists() reports a file system failure through it and does not throw
        // into the host; such a failure counts as not found.
        std::error_code error;
        const std::filesystem::path resource =
            std::filesystem::path(GetBundlePath()) /
            (std::string(kEditorResourceName) + "." + kEditorResourceType);
        if (!std::filesystem::exists(resource, error))
            return kFileNotFoundErr;
        // Kept in a member so that the characters behind c_str() outlive this call. The next
        // successful query replaces them.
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
    // The service takes a plain function, so the instance comes back through the user data given
    // to AUEventListenerCreate.
    static_cast<Kelvane*>(user_data)->EventListener(object, event, host_time, value);
}

// Moves the three pointers together, so stereo, mono and ladder always belong to the same type.
// Index 0 and anything above kTypes select the pass effects, which have no ladder.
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
    // The range test relies on the ids of both filters' types and settings lying next to each
    // other. Other parameters are stored even while the engine is unbuilt.
    if (!mBuilt && id >= FilterOneType && id <= Filter2Drive)
        return; // no bank yet; the notifications after Initialize bring these in
    // Read once for the whole event; 0 means the change is applied at once.
    const std::uint32_t glide = GlideFrames();
    switch (id) {
    case DryMixLevel:
        SetGain(mDryGain, mDryGlide, DecibelsToGain(value));
        break;
    case WetMixLevel:
        SetGain(mWetGain, mWetGlide, DecibelsToGain(value));
        break;
    case SuboctaveMenu:
        SetSuboctave(integer_part(value));
        break;
    case FilterOneType: {
        // The old pointers are saved before SelectFilter overwrites them, because the fade needs
        // the filter being left. Choosing the same type again leaves them equal and starts no
        // fade.
        QL_Effect_Stereo* stereo = mFilterOneStereo;
        QL_Effect_Mono* mono = mFilterOneMono;
        SelectFilter(mFilterOneBank, mFilterOneStereo, mFilterOneMono, mLadderOneMono, value);
        if (stereo != mFilterOneStereo)
            StartFilterFade(mFilterOneFade, stereo, mono);
        break;
    }
    case FilterTwoType: {
        QL_Effect_Stereo* stereo = mFilterTwoStereo;
        QL_Effect_Mono* mono = mFilterTwoMono;
        SelectFilter(mFilterTwoBank, mFilterTwoStereo, mFilterTwoMono, mLadderTwoMono, value);
        if (stereo != mFilterTwoStereo)
            StartFilterFade(mFilterTwoFade, stereo, mono);
        break;
    }
    case Filter1Frequency:
    case Filter1Resonance:
    case Filter1Drive:
        // The difference gives 0 for frequency, 1 for resonance and 2 for drive, the order
        // SetFilterSetting expects.
        SetFilterSetting(mFilterOneBank, mFilterOneMotion, id - Filter1Frequency, value);
        break;
    case Filter2Frequency:
    case Filter2Resonance:
    case Filter2Drive:
        SetFilterSetting(mFilterTwoBank, mFilterTwoMotion, id - Filter2Frequency, value);
        break;
    case RingModTone:
        // The plain value is kept beside the glide, whose target is in another domain; the flag
        // marks the plain one as new.
        mCarrierTone = value;
        mCarrierChanged = true;
        mToneGlide.glide_to(to_sqrt_domain(value), glide);
        break;
    case RingModFMFactor:
        mCarrierFactor = value;
        mCarrierChanged = true;
        mFactorGlide.glide_to(to_sqrt_domain(value), glide);
        break;
    case RingModFMIndex:
        mCarrierIndex = value;
        mCarrierChanged = true;
        mIndexGlide.glide_to(value, glide);
        break;
    case RingModDryMixLevel:
        SetGain(mRingDryGain, mRingDryGlide, DecibelsToGain(value));
        break;
    case SuboctaveAmount:
        SetGain(mSuboctaveGain, mSuboctaveGlide, DecibelsToGain(value));
        break;
    case Smoothing:
        // Counts from the next change on, since `glide` was already read above. A value that is
        // not finite turns smoothing off.
        mSmoothingMs = std::isfinite(value) ? std::clamp<double>(value, 0.0, 1000.0) : 0.0;
        break;
    case LfoShape: {
        const std::uint32_t shape =
            std::min<std::uint32_t>(menu_index(value), kLfoShapeStrings.size() - 1);
        // Only a real change with smoothing on starts a fade, so a repeated notification leaves a
        // running one alone.
        if (shape != mLfoShape && glide > 0) {
            // The shape it left fades out under the new one.
            mLfoShapeLeft = mLfoShape;
            mLfoShapeFade.jump(0.0);
            mLfoShapeFade.glide_to(1.0, glide);
        }
        mLfoShape = shape;
        break;
    }
    case LfoRate:
        mLfoRate = std::isfinite(value) ? std::clamp<double>(value, 0.0, 40.0) : 1.0;
        break;
    case LfoSync:
        // An index past the end falls back to entry 0, whereas LfoShape above takes the last
        // entry.
        mLfoSync = menu_index(value) < kLfoSyncStrings.size() ? menu_index(value) : 0;
        break;
    case LfoDepth:
        mLfoDepthGlide.glide_to(std::isfinite(value) ? std::clamp<double>(value, 0.0, 4.0) : 0.0,
                                glide);
        break;
    case LfoPhase:
        mLfoPhase = std::isfinite(value) ? std::clamp<double>(value, 0.0, 180.0) : 0.0;
        break;
    case EnvelopeAmount:
        // Signed, unlike the LFO depth: a negative amount turns the envelope's effect round.
        mEnvelopeAmountGlide.glide_to(
            std::isfinite(value) ? std::clamp<double>(value, -4.0, 4.0) : 0.0, glide);
        break;
    // One body serves both: the conditional picks which member to write, and set_times then
    // receives the pair. A value that is not finite becomes 10.
    case EnvelopeAttack:
    case EnvelopeRelease:
        (id == EnvelopeAttack ? mEnvelopeAttack : mEnvelopeRelease) =
            std::isfinite(value) ? std::clamp<double>(value, 0.1, 5000.0) : 10.0;
        mEnvelope.set_times(mEnvelopeAttack, mEnvelopeRelease, mCachedSampleRate);
        break;
    case KeyFollow:
        // Only the value 1 switches it on. The weight glides between 0 and 1, so the switch fades
        // the key's influence in or out.
        mKeyFollow = integer_part(value) == 1;
        mKeyFollowWeight.glide_to(mKeyFollow ? 1.0 : 0.0, glide);
        break;
    case KeyTranspose:
        mKeyTranspose = std::isfinite(value) ? std::clamp<double>(value, -48.0, 48.0) : 0.0;
        // Moves a note already known to the new transposition; without one, the value waits for
        // the next note.
        FollowKeys(glide);
        break;
    case CarrierSource:
        SetCarrierSource(integer_part(value) == 1 ? kSidechainCarrier : kInternalCarrier);
        break;
    default:
        break; // not a parameter
    }
    // Worked out again after every handled change. It stays set while mMotionOn is, even if no
    // control asks for motion any longer.
    mMotionWanted = mMotionOn || MotionActive();
}

std::uint32_t Kelvane::GlideFrames() const {
    // Written as a negated comparison so that NaN would also count as no smoothing.
    if (mFrameClock == 0 || !(mSmoothingMs > 0.0))
        return 0;
    // 20 ms at 48000 Hz gives 20 × 0.001 × 48000 = 960 frames.
    return static_cast<std::uint32_t>(std::lround(mSmoothingMs * 0.001 * mCachedSampleRate));
}

// Stores the target in `gain` and lets the glide travel there. mGainsMoving is only raised here,
// never lowered, because another gain may still be moving.
void Kelvane::SetGain(double& gain, Glide& glide, double value) {
    gain = value;
    glide.glide_to(value, GlideFrames());
    mGainsMoving = mGainsMoving || glide.moving();
}

void Kelvane::SetSuboctave(std::int32_t on) {
    // Kept apart from mSuboctaveOn, which lags behind during a fade-out; RestartMotion uses it to
    // finish the switch.
    mSuboctaveTarget = on;
    const std::uint32_t glide = GlideFrames();
    // Both sides are reduced to on or off, with 1 as the only on. Say the effect is fading out and
    // on arrives: mSuboctaveOn is still 1, the states match, and the moving mix turns back towards
    // 1 from where it stands.
    if (glide == 0 || (on == 1) == (mSuboctaveOn == 1)) {
        // At once; a glide towards the other state ends at the state it left.
        if ((on == 1) == (mSuboctaveOn == 1) && mSuboctaveMix.moving())
            mSuboctaveMix.glide_to(1.0, glide);
        else
            mSuboctaveMix.jump(1.0);
        mSuboctaveOn = on;
    } else if (on == 1) {
        // Fades in from silence.
        mSuboctaveMix.jump(0.0);
        mSuboctaveMix.glide_to(1.0, glide);
        mSuboctaveOn = 1;
    } else {
        // Fades out, then switches off (AdvanceMotion).
        mSuboctaveMix.glide_to(0.0, glide);
    }
    mGainsMoving = mGainsMoving || mSuboctaveMix.moving();
}

void Kelvane::SetCarrierSource(std::uint32_t source) {
    const double weight = source == kSidechainCarrier ? 1.0 : 0.0;
    const std::uint32_t glide = GlideFrames();
    // An unbuilt engine has to leave here, because the code below reaches into the carrier
    // resamplers.
    if (glide == 0 || !mBuilt) {
        mSidechainWeight.jump(weight);
        mCarrierSource = source;
        return;
    }
    // Compared with the target, not the current weight, so a repeated notification does not
    // stretch a fade in progress.
    if (weight == mSidechainWeight.target())
        return; // unchanged, or already fading there
    // In the sidechain or blended state the resamplers are in use and their memory is current, so
    // clearing it would cause a jump.
    if (mCarrierSource == kInternalCarrier) {
        // The sidechain's resampler last ran when the sidechain was heard: it joins from
        // silence instead.
        for (auto& memory : mCarrierUpsamplerStereo->memory)
            memory = {};
        for (auto& memory : mCarrierUpsamplerMono->memory)
            memory = {};
    }
    // From where the weight stands, so a change back during a fade reverses it.
    mSidechainWeight.glide_to(weight, glide);
    mCarrierSource = kBlendedCarrier;
    mGainsMoving = true;
}

// Keeps the outgoing filter beside the new one while the weight goes from 0 to 1. The pointers are
// borrowed from the pass effects or a bank. With no smoothing or no earlier filter, any running
// fade is dropped.
void Kelvane::StartFilterFade(FilterFade& fade, QL_Effect_Stereo* stereo, QL_Effect_Mono* mono) {
    const std::uint32_t glide = GlideFrames();
    if (glide == 0 || !stereo) {
        fade = {};
        return;
    }
    // A change during a fade fades from the type shown last.
    fade.stereo = stereo;
    fade.mono = mono;
    fade.weight.jump(0.0);
    fade.weight.glide_to(1.0, glide);
    mGainsMoving = true;
}

void Kelvane::SetFilterSetting(FilterBank& bank, SteppedFilter& motion, std::uint32_t which,
                               float value) {
    const std::uint32_t glide = GlideFrames();
    const double exact = value;
    Glide& target = which == 0 ? motion.frequency : which == 1 ? motion.resonance : motion.drive;
    (which == 0   ? motion.exact_frequency
     : which == 1 ? motion.exact_resonance
                  : motion.exact_drive) = exact;
    // Frequency glides in logarithms, so equal steps are equal ratios: the midpoint between 100
    // and 10000 Hz is 1000 Hz, not 5050. The floor of 0.001 keeps the logarithm finite at zero or
    // below.
    target.glide_to(which == 0 ? std::log(std::max(exact, 1e-3)) : exact, glide);
    // While a glide runs the bank is left to StepFilter; otherwise the exact value goes in right
    // here.
    if (target.moving()) {
        motion.stepping = true;
        return;
    }
    if (which == 0)
        bank.set_frequency(exact);
    else if (which == 1)
        bank.set_resonance(exact);
    else
        bank.set_drive(exact);
}

// Writes the present glide values into the bank but does not advance the glides itself.
void Kelvane::StepFilter(FilterBank& bank, SteppedFilter& motion) {
    if (!motion.stepping)
        return;
    // Ended glides go in with their exact values, once.
    const auto step = [](Glide& glide, double exact, double mapped, auto set) {
        set(glide.moving() ? mapped : exact);
    };
    // The exponential undoes the logarithm from SetFilterSetting. Once the glide has ended the
    // exact value is used, free of the rounding of that round trip.
    step(motion.frequency, motion.exact_frequency, std::exp(motion.frequency.value()),
         [&](double v) { bank.set_frequency(v); });
    step(motion.resonance, motion.exact_resonance, motion.resonance.value(),
         [&](double v) { bank.set_resonance(v); });
    step(motion.drive, motion.exact_drive, motion.drive.value(),
         [&](double v) { bank.set_drive(v); });
    // Cleared only after the exact values have gone in, so the step that finds every glide ended
    // is also the last.
    motion.stepping = motion.moving();
}

void Kelvane::FollowKeys(std::uint32_t glide) {
    // Without a note the pitch stays where the last one left it.
    if (!mKeys.has_note())
        return;
    // Three semitones above A4 with a transposition of -12 gives a target of -9.
    const double target = mKeys.semitones_from_a4() + mKeyTranspose;
    // The first note after a restart has no earlier pitch to glide from, so it jumps.
    if (mKeyStarted)
        mKeyGlide.glide_to(target, glide);
    else
        mKeyGlide.jump(target);
    mKeyStarted = true;
}

void Kelvane::SetTransport(double bpm, bool rolling, double beats) {
    // A tempo that is not finite or not above 0 becomes 120; others are held between 1 and 1000,
    // so the beat count always moves forwards.
    const double tempo = std::isfinite(bpm) && bpm > 0.0 ? std::clamp(bpm, 1.0, 1000.0) : 120.0;
    // Without a usable position the song counts as stopped.
    rolling = rolling && std::isfinite(beats);
    // A host that hands its position over every block repeats where the count already is, up
    // to its rounding: the count goes on, so that every way of handing the same song over
    // gives the same samples. Anything else is a jump.
    constexpr double kSameBeats = 1e-3;
    if (rolling && mRolling && tempo == mTempo) {
        // At 120 bpm and 48000 Hz, 512 frames add 512 × 120 / (60 × 48000) = 0.0213 beats. The
        // tolerance of 0.001 beats is 24 frames there, so a smaller difference passes as rounding.
        const double expected = mSongBeats + static_cast<double>(FramesSinceTransport()) * tempo /
                                                 (60.0 * mCachedSampleRate);
        if (std::fabs(beats - expected) < kSameBeats)
            return;
    }
    mTempo = tempo;
    mRolling = rolling;
    mSongBeats = std::isfinite(beats) ? beats : 0.0;
    // Marks the frame at which mSongBeats holds; later positions are counted from this stamp.
    mTransportClock = mFrameClock;
}

void Kelvane::ReceiveMidi(const std::uint8_t* bytes, std::uint32_t size) {
    // Goes first, since FollowKeys reads the note from mKeys. The pitch then glides under the same
    // smoothing as the parameters.
    mKeys.message(bytes, size);
    FollowKeys(GlideFrames());
    mMotionWanted = mMotionOn || MotionActive();
}
