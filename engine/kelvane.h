#pragma once

// The Kelvane effect: pre filter, a twice-rate FM ring modulator, post filter, ring-dry mix,
// optional sub-octave, wet and dry mix; 64-bit processing, output hard-clipped to ±1.
//
// A host creates one per instance and drives it through the shell (engine/effect_shell.h):
// set the format, DoInitialize, then per block pump run_loop() with the audio clock and
// Render. Every processing object is created at the first successful Initialize and lives
// until destruction; parameter changes reach the engine only as notifications delivered by
// the run loop, so a block never waits for a lock or an allocation.

#include "dsp/effects/biquad.h"
#include "dsp/effects/effect.h"
#include "dsp/effects/sub_octave.h"
#include "dsp/oscillators/fm_live_oscillator.h"
#include "engine/effect_shell.h"
#include "engine/filter_bank.h"
#include "engine/float_env.h"
#include "engine/motion.h"
#include "engine/parameter_rules.h"
#include "engine/parameters.h"
#include "engine/ring_modulator.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class Kelvane : public kelvane::EffectShell {
public:
    // Control thread. Declares the sixteen parameters at their defaults; nothing is built yet.
    Kelvane();
    ~Kelvane() override;

    std::uint32_t Version() const override { return 0x00010400; }
    // Control thread. 0; -10868 for an unsupported channel pair; -108 when an allocation
    // fails (the engine then stays as it was: unbuilt, or built and silent until a later
    // Initialize succeeds).
    kelvane::OSStatus Initialize() override;
    // Control thread, or the audio thread when bypass goes off while initialised (then it
    // allocates nothing and takes no lock). Clears every processing object and re-posts the
    // sixteen notifications.
    kelvane::OSStatus Reset(kelvane::AudioUnitScope scope, std::uint32_t element) override;
    kelvane::OSStatus GetPropertyInfo(std::uint32_t id, kelvane::AudioUnitScope scope,
                                      std::uint32_t element, std::uint32_t& size,
                                      bool& writable) override;
    kelvane::OSStatus GetProperty(std::uint32_t id, kelvane::AudioUnitScope scope,
                                  std::uint32_t element, void* data) override;
    kelvane::OSStatus GetParameterInfo(kelvane::AudioUnitScope scope, std::uint32_t id,
                                       kelvane::AudioUnitParameterInfo& info) override;
    kelvane::OSStatus GetParameterValueStrings(kelvane::AudioUnitScope scope, std::uint32_t id,
                                               std::span<const char* const>* strings) override;
    double GetLatency() override { return 0.0; }
    double GetTailTime() override { return 0.0; }
    bool SupportsTail() override { return true; }
    std::span<const kelvane::AUChannelInfo> SupportedNumChannels() override;
    // Audio thread. Allocates nothing, takes no lock.
    kelvane::OSStatus ProcessBufferLists(std::uint32_t& flags,
                                         const kelvane::AudioBufferList& input,
                                         kelvane::AudioBufferList& output,
                                         std::uint32_t frames) override;
    // Audio thread. The same steps reading and writing the channel buffers straight.
    kelvane::OSStatus ProcessChannels(const float* const* inputs, float* const* outputs,
                                      std::uint32_t frames) override;

    // Audio thread. `in` stays unchanged; `frames` at most the maximum frames.
    virtual void ProcessMono(const double* in, double* out, std::uint32_t frames);
    virtual void ProcessStereo(const double* in_left, double* out_left, const double* in_right,
                               double* out_right, std::uint32_t frames);

    // Audio thread. The host's tempo (not finite or at most 0: 120 BPM), whether its transport
    // rolls and the song position in quarter notes, all at the next rendered frame.
    void SetTransport(double bpm, bool rolling, double beats);
    // Audio thread. One short MIDI message for the key follower.
    void ReceiveMidi(const std::uint8_t* bytes, std::uint32_t size);
    // Audio thread. The sidechain of the next render calls: a buffer per channel, each as long
    // as the call's frames, or null (silence). Read only with the sidechain in the carrier.
    void SetSidechain(const float* const* sidechain) { mSidechain = sidechain; }

    // The parameter-change handler: render thread, from the run loop pumped between blocks. Ignores
    // events other than value changes and identifiers past the parameter table.
    void EventListener(void* object, const kelvane::AudioUnitEvent* event, std::uint64_t host_time,
                       float value);
    static void EngineEventListenerDispatcher(void* user_data, void* object,
                                              const kelvane::AudioUnitEvent* event,
                                              std::uint64_t host_time, float value);

protected:
    bool BuildEngine();
    void PropagateSamplePeriod();
    bool TryPropagateSamplePeriod();
    void TearDown();
    bool AllocateBuffers();
    void NotifyAllParameters();
    void ReleaseBuffers();
    void DestroyObjects();
    // All ten working buffers there; one flag, so that a render call tests one byte.
    bool BuffersReady() const { return mBuffersReady; }
    void ApplyCarrierSettings();
    // Whether anything moves the controls between the host's values; otherwise the chain
    // renders each block with its settings as they stand.
    bool MotionActive() const;
    // At a grid frame: the stepped settings (carrier, filters) for the frames up to the next.
    void ApplyMotion();
    // After `frames` rendered frames with motion.
    void AdvanceMotion(std::uint32_t frames);
    void AdvanceCarrierMotion(std::uint32_t frames);
    // The LFO `offset` cycles ahead, a new shape crossfaded from the one it left.
    double LfoValue(double offset) const;
    void AdvanceLevelMotion(std::uint32_t frames);
    // The ring with the sidechain, both carriers blended, a carrier per channel, or the carrier
    // stepping on the grid inside the piece (`in_right` null: mono). Audio thread.
    void RingWithMotion(const double* in_left, const double* in_right, double* out_left,
                        double* out_right, std::uint32_t frames);
    // The smoothing time in frames at this rate, or 0 before the first rendered frame (values
    // then apply at once).
    std::uint32_t GlideFrames() const;
    // A level's new gain: at once, or gliding per frame.
    void SetGain(double& gain, kelvane::Glide& glide, double value);
    // The sub-octave switch: at once, or crossfaded.
    void SetSuboctave(std::int32_t on);
    // The carrier source menu: at once, or crossfaded.
    void SetCarrierSource(std::uint32_t source);
    // The envelope's next `frames` frames from `in_*` (already at the piece; `in_right` null:
    // mono), or from the sidechain with it as the carrier, or both blended while the source
    // changes. `at`: where the piece starts in mExternal* and in the source fade's frames.
    void TakeEnvelope(const double* in_left, const double* in_right, std::uint32_t at,
                      std::uint32_t frames);
    // The ring while the carrier changes source (`in_right` null: mono). Audio thread.
    void RingBlended(const double* in_left, const double* in_right, double* out_left,
                     double* out_right, std::uint32_t at, std::uint32_t frames);
    template <class Run> void RenderWithMotion(std::uint32_t frames, Run run);
    // ProcessStereo and ProcessMono with motion, out of line: the call without motion stays
    // small enough to inline where the chain calls it, a one-frame call's main cost.
    [[gnu::noinline]] void ProcessStereoWithMotion(const double* in_left, double* out_left,
                                                   const double* in_right, double* out_right,
                                                   std::uint32_t frames);
    [[gnu::noinline]] void ProcessMonoWithMotion(const double* in, double* out,
                                                 std::uint32_t frames);
    // The chain's last mixes with the levels gliding per frame; `sub` null without the
    // sub-octave.
    void RampedChainEnd(double* out, const double* in, const double* sub, std::uint32_t frames);
    // The ring with a carrier per channel. Audio thread.
    void RingSplit(const double* in_left, const double* in_right, double* out_left,
                   double* out_right, std::uint32_t frames);
    // The sidechain's frames as the carrier: converted, or silence.
    void ConvertSidechain(const float* const* sidechain, std::uint32_t frames);
    // What a render call did to the host's output.
    enum class Rendered { untouched, silenced, processed };
    // A render call on the host's buffers (render_chain.cpp: a buffer list, or a buffer per
    // channel). Audio thread.
    template <class Buffers> Rendered RenderBuffers(const Buffers& buffers, std::uint32_t frames);
    // The render chain for `frames` frames; Fixed, when not 0, is `frames` known at compile
    // time (one-frame calls), which folds the block loops away. Audio thread.
    template <std::uint32_t Fixed, class Buffers>
    bool ConvertAndProcess(const Buffers& buffers, std::uint32_t frames);
    // Settled: called without motion, where no level glides, no filter type fades and the
    // carrier neither splits nor steps inside the piece (mMotionWanted is false only then), so
    // those tests fold away from a one-frame call.
    template <std::uint32_t Fixed, bool Settled = false>
    void RunStereo(const double* in_left, double* out_left, const double* in_right,
                   double* out_right, std::uint32_t frames);
    // Out of line, as RunStereo is by itself: ProcessMono then stays small enough to inline.
    template <std::uint32_t Fixed, bool Settled = false>
    [[gnu::noinline]] void RunMono(const double* in, double* out, std::uint32_t frames);
    void SelectFilter(kelvane::FilterBank& bank, QL_Effect_Stereo*& stereo, QL_Effect_Mono*& mono,
                      QL_Wah_Pass_Effect_Mono*& ladder, float value);
    // Mono, both slots ladders: the pre and post filters with the ring between them, a chunk
    // at a time. Audio thread.
    void FiltersBesideRing(double* out, std::uint32_t frames);

    bool mBuilt;
    bool mBuffersReady; // set by AllocateBuffers once all ten exist, cleared by ReleaseBuffers
    std::uint32_t mChannels;
    std::uint32_t mCachedMaxFrames;
    double mCachedSampleRate;
    double mSamplePeriod;
    std::unique_ptr<double[]> mInLeft, mInRight;
    std::unique_ptr<double[]> mSubLeft, mSubRight;
    std::unique_ptr<double[]> mOutLeft, mOutRight;
    std::unique_ptr<double[]> mSidechainLeft, mSidechainRight;
    std::unique_ptr<double[]> mFadeLeft, mFadeRight; // a fading filter's frames
    kelvane::AUEventListenerRef mListener;
    double mWetGain, mDryGain, mRingDryGain, mSuboctaveGain;
    std::unique_ptr<QL_LowPass_BiQuad_Stereo> mUpsamplerStereo, mDownsamplerStereo;
    std::unique_ptr<QL_LowPass_BiQuad_Mono> mUpsamplerMono, mDownsamplerMono;
    // The sidechain carrier's way to twice the rate.
    std::unique_ptr<QL_LowPass_BiQuad_Stereo> mCarrierUpsamplerStereo;
    std::unique_ptr<QL_LowPass_BiQuad_Mono> mCarrierUpsamplerMono;
    bool mCarrierChanged;
    double mCarrierTone, mCarrierFactor, mCarrierIndex;
    std::unique_ptr<QL_Pass_Effect_Stereo> mPassStereo;
    std::unique_ptr<QL_Pass_Effect_Mono> mPassMono;
    std::unique_ptr<QL_FM_Live_Oscillator> mCarrier;
    // With a stereo LFO phase the right channel has a carrier of its own, and each channel
    // runs the mono ring on its lane of the stereo resamplers.
    std::unique_ptr<QL_FM_Live_Oscillator> mCarrierRight;
    std::unique_ptr<QL_LowPass_BiQuad_Mono> mSplitUp[2], mSplitDown[2];
    bool mStereoSplit = false;
    // The chain takes a whole block while the ring steps the carrier on the grid inside it;
    // the envelope then reads these frames (null: no envelope).
    bool mRingInPieces = false;
    const double* mEnvelopeLeft = nullptr;
    const double* mEnvelopeRight = nullptr;
    std::int32_t mSuboctaveOn;
    std::unique_ptr<QL_Sub_Octave_Effect_Stereo> mSuboctaveStereo;
    std::unique_ptr<QL_Sub_Octave_Effect_Mono> mSuboctaveMono;
    QL_Effect_Stereo* mFilterOneStereo;
    QL_Effect_Mono* mFilterOneMono;
    QL_Wah_Pass_Effect_Mono* mLadderOneMono; // mFilterOneMono as a ladder; null at "None"
    kelvane::FilterBank mFilterOneBank;
    QL_Effect_Stereo* mFilterTwoStereo;
    QL_Effect_Mono* mFilterTwoMono;
    QL_Wah_Pass_Effect_Mono* mLadderTwoMono;
    kelvane::FilterBank mFilterTwoBank;

    // Motion. The gains above stay the exact values a level's glide ends on.
    std::uint64_t mFrameClock = 0; // frames rendered since activation: the grid's origin
    // Whether a setting asks for motion or motion runs to the next grid frame, kept by the
    // handlers so that a render call tests one byte.
    bool mMotionWanted = false;
    // What the ring multiplies by (beside the flag above: a render call reads both): the
    // internal carrier, the sidechain, or while the source changes with smoothing the two
    // blended by mSidechainWeight. Any but the first converts the sidechain.
    static constexpr std::uint32_t kInternalCarrier = 0, kSidechainCarrier = 1, kBlendedCarrier = 2;
    std::uint32_t mCarrierSource = kInternalCarrier;
    double mSmoothingMs = 0.0;
    bool mGainsMoving = false;
    kelvane::Glide mDryGlide, mWetGlide, mRingDryGlide, mSuboctaveGlide, mSuboctaveMix;
    kelvane::Glide mSidechainWeight; // in the carrier, 0 … 1, per frame like the levels
    std::int32_t mSuboctaveTarget = 0;
    struct SteppedFilter {
        kelvane::Glide frequency; // log Hz
        kelvane::Glide resonance, drive;
        double exact_frequency = 0.0, exact_resonance = 0.0, exact_drive = 0.0;
        bool stepping = false; // the bank still has to take a value
        bool moving() const { return frequency.moving() || resonance.moving() || drive.moving(); }
    };
    SteppedFilter mFilterOneMotion, mFilterTwoMotion;
    // A slot's type change with smoothing: the type it left fades out under the new one.
    struct FilterFade {
        kelvane::Glide weight; // of the new type, 0 to 1
        QL_Effect_Stereo* stereo = nullptr;
        QL_Effect_Mono* mono = nullptr;
        bool active() const { return stereo != nullptr; }
    };
    FilterFade mFilterOneFade, mFilterTwoFade;
    // The slot's filter on `out` (in place), faded from the type it left while a fade runs.
    void FilterStereo(QL_Effect_Stereo* filter, const FilterFade& fade, double* left, double* right,
                      std::uint32_t frames);
    void FilterMono(QL_Effect_Mono* filter, const FilterFade& fade, double* out,
                    std::uint32_t frames);
    void StartFilterFade(FilterFade& fade, QL_Effect_Stereo* stereo, QL_Effect_Mono* mono);
    void SetFilterSetting(kelvane::FilterBank& bank, SteppedFilter& motion, std::uint32_t which,
                          float value);
    void StepFilter(kelvane::FilterBank& bank, SteppedFilter& motion);
    // Back to the start of every motion (activation): glides end, the LFO restarts.
    void RestartMotion();
    // The held key's glide after a note, a bend or a new transpose.
    void FollowKeys(std::uint32_t glide);
    bool mMotionOn = false; // the chain renders with motion, from grid frame to grid frame
    bool mKeyStarted = false;
    kelvane::Glide mToneGlide, mFactorGlide, mIndexGlide; // square root, square root, linear
    kelvane::Glide mKeyGlide;                             // semitones from A4, transpose included
    kelvane::Glide mLfoDepthGlide, mEnvelopeAmountGlide;  // octaves
    bool mCarrierMoved = false; // the carrier holds a tone other than its settings'
    std::uint32_t mLfoShape = 0, mLfoSync = 0;
    std::uint32_t mLfoShapeLeft = 0; // the shape fading out while mLfoShapeFade moves
    kelvane::Glide mLfoShapeFade;
    double mLfoRate = 1.0, mLfoPhase = 0.0;
    double mEnvelopeAttack = 10.0, mEnvelopeRelease = 200.0;
    bool mKeyFollow = false;
    // 0: the knob's tone, 1: the key's; between, the tone glides in the square-root domain.
    kelvane::Glide mKeyFollowWeight;
    double mKeyTranspose = 0.0;
    const float* const* mSidechain = nullptr;
    // The sidechain frames of the piece the chain renders (with the sidechain as carrier).
    const double* mExternalLeft = nullptr;
    const double* mExternalRight = nullptr;
    kelvane::Lfo mLfo;
    kelvane::EnvelopeFollower mEnvelope;
    kelvane::HeldKeys mKeys;
    double mTempo = 120.0;
    bool mRolling = false;
    double mSongBeats = 0.0;
    std::uint64_t mTransportClock = 0; // mFrameClock when the host's position came
    std::uint64_t FramesSinceTransport() const { return mFrameClock - mTransportClock; }

    std::string mEditorLocation; // the editor resource's URL, kept for GetProperty's answer

    // The render calls' control words, kept off the object's last cache line: there, next to
    // whatever the heap puts after the object, loading them cost a one-frame stereo call
    // about a fifth more.
    kelvane::DenormalState mDenormals;
    alignas(64) double mRingCarrier[kelvane::kRingScratch]; // one chunk's carrier samples or angles
};
