// The render chain: host buffers in and out, and per block pre filter, ring modulator, post
// filter, ring-dry mix, sub-octave, wet and dry mix. Audio thread throughout.

#include "dsp/ladder/ladder.h"
#include "engine/external_carrier.h"
#include "engine/float_env.h"
#include "engine/kelvane.h"
#include "engine/ring_modulator.h"
#include "engine/vector_ops.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace kelvane;

namespace {

// The host's buffers as a buffer list: one buffer per channel, or both channels of a stereo
// stream interleaved in one.
struct list_buffers {
    // The input is read only, while the output is written through `out` and `silence`, hence the
    // const on one and not the other.
    const AudioBufferList& input;
    AudioBufferList& output;

    // A mono stream also has one buffer and so answers true here; `ConvertAndProcess` tests the
    // channel count first, and a new caller must do the same.
    bool interleaved() const { return input.mNumberBuffers == 1; }
    const float* in(std::uint32_t c) const { return input.mBuffers[c].mData; }
    float* out(std::uint32_t c) const { return output.mBuffers[c].mData; }
    void silence(std::uint32_t frames) const {
        // A null buffer is skipped. The smaller of the buffer's own byte size and the size the
        // frames need bounds each clear: 512 frames of interleaved stereo need 512 * 2 * 4 = 4096
        // bytes, but a buffer that declares 2048 gets 2048.
        for (std::uint32_t b = 0; b < output.mNumberBuffers; ++b)
            if (output.mBuffers[b].mData)
                std::memset(
                    output.mBuffers[b].mData, 0,
                    std::min<std::size_t>(output.mBuffers[b].mDataByteSize,
                                          std::size_t{frames} * output.mBuffers[b].mNumberChannels *
                                              sizeof(float)));
    }
};

// A buffer per channel, as the plugin formats hand them over.
struct channel_buffers {
    const float* const* inputs;
    float* const* outputs;
    // Read by `silence` alone; `in` and `out` trust the caller to ask for a channel that exists.
    std::uint32_t channels;

    // A compile-time false lets the interleaved branch of `ConvertAndProcess` fold away for this
    // buffer type.
    static constexpr bool interleaved() { return false; }
    const float* in(std::uint32_t c) const { return inputs[c]; }
    float* out(std::uint32_t c) const { return outputs[c]; }
    void silence(std::uint32_t frames) const {
        for (std::uint32_t c = 0; c < channels; ++c)
            if (outputs[c])
                std::memset(outputs[c], 0, std::size_t{frames} * sizeof(float));
    }
};

} // namespace

// Widens the host's floats into the working double buffers, runs the chain there and writes
// clipped floats back. The result is false if a channel held a non-finite sample, which
// `RenderBuffers` takes as the signal to reset. The caller must have checked that the working
// buffers exist and hold `frames`.
template <std::uint32_t Fixed, class Buffers>
bool Kelvane::ConvertAndProcess(const Buffers& buffers, std::uint32_t frames) {
    // A nonzero `Fixed` makes the count a compile-time constant; 0 means the count is known at run
    // time.
    const std::uint32_t n = Fixed ? Fixed : frames;
    // The sidechain is converted before the chain runs because the ring and the envelope read it
    // through `mExternalLeft` and `mExternalRight`. An interleaved stream passes null here and so
    // gets a silent sidechain.
    if (mCarrierSource != kInternalCarrier) [[unlikely]]
        ConvertSidechain(buffers.interleaved() ? nullptr : mSidechain, n);
    bool finite;
    if (mChannels == 1) {
        floats_to_doubles<1>(buffers.in(0), mInLeft.get(), n);
        ProcessMono(mInLeft.get(), mOutLeft.get(), n);
        finite = doubles_to_clipped_floats<1>(mOutLeft.get(), buffers.out(0), n);
    } else if (buffers.interleaved()) {
        // Both channels interleaved in one buffer: left at even, right at odd positions.
        const float* in = buffers.in(0);
        float* out = buffers.out(0);
        floats_to_doubles<2>(in, mInLeft.get(), n);
        floats_to_doubles<2>(in + 1, mInRight.get(), n);
        ProcessStereo(mInLeft.get(), mOutLeft.get(), mInRight.get(), mOutRight.get(), n);
        finite = doubles_to_clipped_floats<2>(mOutLeft.get(), out, n);
        // The conversion stands left of `&&` so that it runs even when the left channel was not
        // finite. The other way round, short-circuiting would leave the right output unwritten.
        finite = doubles_to_clipped_floats<2>(mOutRight.get(), out + 1, n) && finite;
    } else {
        floats_to_doubles<1>(buffers.in(0), mInLeft.get(), n);
        floats_to_doubles<1>(buffers.in(1), mInRight.get(), n);
        ProcessStereo(mInLeft.get(), mOutLeft.get(), mInRight.get(), mOutRight.get(), n);
        finite = doubles_to_clipped_floats<1>(mOutLeft.get(), buffers.out(0), n);
        finite = doubles_to_clipped_floats<1>(mOutRight.get(), buffers.out(1), n) && finite;
    }
    return finite;
}

// Fills the working sidechain buffers with the host's sidechain, or with zeros for a channel that
// has none, so the ring never reads an earlier block's samples.
void Kelvane::ConvertSidechain(const float* const* sidechain, std::uint32_t frames) {
    double* const buffers[2] = {mSidechainLeft.get(), mSidechainRight.get()};
    for (std::uint32_t c = 0; c < mChannels && c < 2; ++c) {
        if (sidechain && sidechain[c])
            floats_to_doubles<1>(sidechain[c], buffers[c], frames);
        else if (frames > 0)
            std::memset(buffers[c], 0, frames * sizeof(double));
    }
    // Set afresh for each block that uses the sidechain: the motion paths move these pointers
    // along as they cut a block and do not put them back.
    mExternalLeft = buffers[0];
    mExternalRight = buffers[1];
}

// Checks that rendering is possible, runs the block and reports what became of the output.
// `untouched` means that nothing was written, `silenced` that zeros were, `processed` that the
// chain ran, also when it met a non-finite sample.
template <class Buffers>
Kelvane::Rendered Kelvane::RenderBuffers(const Buffers& buffers, std::uint32_t frames) {
    const std::uint32_t n = frames;
    if (!mBuilt && !IsInitialized())
        return Rendered::untouched;
    DenormalGuard denormals(mDenormals);
    if (!mBuilt || !BuffersReady() || n > mCachedMaxFrames) {
        // An allocation failed: silence rather than a write past missing working buffers.
        buffers.silence(n);
        return Rendered::silenced;
    }
    // A host that runs the effect frame by frame gets the same steps with the frame count
    // fixed, so that the block loops and their dispatch fold away.
    const bool finite =
        n == 1 ? ConvertAndProcess<1>(buffers, 1) : ConvertAndProcess<0>(buffers, n);
    if (!finite) {
        // An overflow reached the output: those samples went out as 0.0, and every object
        // starts clean so that the next block recovers by itself.
        PropagateSamplePeriod();
    }
    return Rendered::processed;
}

OSStatus Kelvane::ProcessBufferLists(std::uint32_t& flags, const AudioBufferList& input,
                                     AudioBufferList& output, std::uint32_t frames) {
    switch (RenderBuffers(list_buffers{input, output}, frames)) {
    case Rendered::untouched:
        flags &= kRenderOutputIsSilence;
        break;
    case Rendered::silenced:
        flags |= kRenderOutputIsSilence;
        break;
    case Rendered::processed:
        flags &= ~kRenderOutputIsSilence;
        break;
    }
    return kNoErr;
}

// The outcome of `RenderBuffers` is not passed on: a caller gets `kNoErr` for a silenced or
// untouched block too.
OSStatus Kelvane::ProcessChannels(const float* const* inputs, float* const* outputs,
                                  std::uint32_t frames) {
    RenderBuffers(channel_buffers{inputs, outputs, GetNumberOfChannels()}, frames);
    return kNoErr;
}

// Hands changed settings to the carrier at the start of a block without motion, and once more when
// motion ends. While motion runs, `ApplyMotion` sets the carrier instead.
void Kelvane::ApplyCarrierSettings() {
    if (!mCarrierChanged)
        return;
    // Cleared first: a change arriving while the three are read is picked up next block.
    mCarrierChanged = false;
    mCarrier->set_tone(mCarrierTone);
    mCarrier->set_modulation_factor(mCarrierFactor);
    mCarrier->set_modulation_index(mCarrierIndex);
}

// True while anything still has to be stepped or glided. LFO depth and envelope amount count
// whenever they are nonzero, even at rest, because what they scale keeps changing; `moving()` is
// asked as well since a glide can start from exactly 0. Key follow counts as long as a note is
// there.
bool Kelvane::MotionActive() const {
    return mGainsMoving || mFilterOneMotion.stepping || mFilterTwoMotion.stepping ||
           mToneGlide.moving() || mFactorGlide.moving() || mIndexGlide.moving() ||
           mLfoDepthGlide.value() != 0.0 || mLfoDepthGlide.moving() ||
           mEnvelopeAmountGlide.value() != 0.0 || mEnvelopeAmountGlide.moving() ||
           (mKeyFollow && mKeys.has_note()) || mKeyFollowWeight.moving();
}

double Kelvane::LfoValue(double offset) const {
    const double value = mLfo.value(mLfoShape, offset);
    if (!mLfoShapeFade.moving())
        return value;
    const double left = mLfo.value(mLfoShapeLeft, offset);
    return left + (value - left) * mLfoShapeFade.value();
}

// Takes one grid step: moves the LFO on, works out the tone from glide, key, envelope and LFO, and
// sets carriers and filters. It must run exactly once per grid frame, before that cell's audio is
// rendered, because the LFO advances by a whole cell per call.
void Kelvane::ApplyMotion() {
    const double rate = mCachedSampleRate;
    const bool lfo = mLfoDepthGlide.value() != 0.0 || mLfoDepthGlide.moving();
    if (lfo) {
        if (mLfoSync != 0) {
            const double cycle_beats = lfo_sync_beats(mLfoSync);
            // Tempo is per minute, so at 120 and 48000 frames a second one frame is 120 / (60 *
            // 48000) = 1/24000 beat, and a cycle of 4 beats lasts 96000 frames.
            const double beats_per_frame = mTempo / (60.0 * rate);
            // While the song rolls, the phase is derived from the song position rather than
            // accumulated, so it cannot drift and follows a jump in the song. Otherwise it runs on
            // by one cell's share of a cycle. Frame 0 is left out because no cell has passed yet.
            if (mRolling)
                mLfo.follow(
                    (mSongBeats + static_cast<double>(FramesSinceTransport()) * beats_per_frame) /
                    cycle_beats);
            else if (mFrameClock > 0)
                mLfo.advance(kMotionGrid * beats_per_frame / cycle_beats);
        } else if (mFrameClock > 0) {
            // One cell's share of a cycle at the free rate. Like the synced case, it is skipped at
            // frame 0, so the first cell plays the starting phase.
            mLfo.advance(kMotionGrid * mLfoRate / rate);
        }
    }
    // The setting itself is used once the glide rests, so the carrier ends on the exact value and
    // not on one that went through the square-root conversion and back.
    double tone = mToneGlide.moving() ? from_sqrt_domain(mToneGlide.value()) : mCarrierTone;
    if (mKeys.has_note() && (mKeyFollow || mKeyFollowWeight.moving())) {
        // The key glide counts semitones from 440 Hz: 0 gives 440, 12 gives 880 and -12 gives 220.
        const double key = 440.0 * std::exp2(mKeyGlide.value() / 12.0);
        // While key follow fades in or out, the tone lies between the set tone (weight 0) and the
        // key's (weight 1), blended in the same domain in which the tone glides. The outer test
        // accepts a moving weight without `mKeyFollow`, so switching it off fades as well.
        if (mKeyFollowWeight.moving()) {
            const double from = to_sqrt_domain(tone);
            tone = from_sqrt_domain(from + (to_sqrt_domain(key) - from) * mKeyFollowWeight.value());
        } else {
            tone = key;
        }
    }
    const double base = tone;
    const double envelope = mEnvelopeAmountGlide.value() != 0.0
                                ? mEnvelopeAmountGlide.value() * mEnvelope.level()
                                : 0.0;
    // The tone with the LFO `offset` cycles ahead.
    const auto moved = [&](double offset) {
        // Envelope and LFO add up in octaves before they scale the base. With a base of 440, 0.5
        // octave from the envelope and -1.5 from the LFO, the sum is -1 and the tone 220.
        double octaves = envelope;
        if (lfo)
            octaves += mLfoDepthGlide.value() * LfoValue(offset);
        // With no offset the base passes unchanged and `exp2` is saved.
        const double t = octaves != 0.0 ? base * std::exp2(octaves) : base;
        // Modulation can push the tone past the parameter's range, so the sum is held between 0
        // and the table's maximum.
        return std::clamp(t, 0.0, static_cast<double>(kParameterTable[RingModTone].maximum));
    };
    tone = moved(0.0);
    const double factor =
        mFactorGlide.moving() ? from_sqrt_domain(mFactorGlide.value()) : mCarrierFactor;
    const double index = mIndexGlide.moving() ? mIndexGlide.value() : mCarrierIndex;
    // Clearing the flag after the settings were read loses no change: the next grid step reads
    // them again, and `mCarrierMoved` makes the end of motion apply them once more.
    mCarrierChanged = false;
    mCarrierMoved = true;
    mCarrier->set_tone(tone);
    mCarrier->set_modulation_factor(factor);
    mCarrier->set_modulation_index(index);
    // The channels need a carrier each only when an LFO phase offset sets them apart. A pure
    // sidechain source does not use the internal carrier, so it never splits; a blended one may.
    const bool split =
        mChannels == 2 && lfo && mLfoPhase != 0.0 && mCarrierSource != kSidechainCarrier;
    // Copied only on the step where the split begins. Copying on later steps would throw away the
    // phase the right carrier has built up by itself.
    if (split && !mStereoSplit)
        *mCarrierRight = *mCarrier; // the right carrier leaves from where both were
    mStereoSplit = split;
    if (split) {
        // The phase setting is in degrees and `moved` takes cycles: 90 becomes 0.25 cycle ahead of
        // the left channel.
        mCarrierRight->set_tone(moved(mLfoPhase / 360.0));
        mCarrierRight->set_modulation_factor(factor);
        mCarrierRight->set_modulation_index(index);
    }
    StepFilter(mFilterOneBank, mFilterOneMotion);
    StepFilter(mFilterTwoBank, mFilterTwoMotion);
}

// The two halves are separate because a block whose ring is cut alone advances its carrier glides
// cell by cell inside `RingWithMotion` and its level glides once at the end. Calling this there
// would move the carrier glides twice.
void Kelvane::AdvanceMotion(std::uint32_t frames) {
    AdvanceCarrierMotion(frames);
    AdvanceLevelMotion(frames);
}

void Kelvane::AdvanceCarrierMotion(std::uint32_t frames) {
    for (Glide* glide : {&mToneGlide, &mFactorGlide, &mIndexGlide, &mKeyGlide, &mLfoDepthGlide,
                         &mEnvelopeAmountGlide, &mLfoShapeFade, &mKeyFollowWeight})
        glide->advance(frames);
}

// Moves on the filter glides, gains and fades by the frames just rendered. It must come after the
// audio, since the mixing loops read the glides from the piece's first frame.
void Kelvane::AdvanceLevelMotion(std::uint32_t frames) {
    for (Glide* glide :
         {&mFilterOneMotion.frequency, &mFilterOneMotion.resonance, &mFilterOneMotion.drive,
          &mFilterTwoMotion.frequency, &mFilterTwoMotion.resonance, &mFilterTwoMotion.drive})
        glide->advance(frames);
    // Settled gains skip all of this, so whoever starts one of these glides or fades must also set
    // `mGainsMoving`.
    if (mGainsMoving) {
        bool moving = false;
        for (Glide* glide :
             {&mDryGlide, &mWetGlide, &mRingDryGlide, &mSuboctaveGlide, &mSuboctaveMix}) {
            glide->advance(frames);
            moving = moving || glide->moving();
        }
        for (FilterFade* fade : {&mFilterOneFade, &mFilterTwoFade}) {
            fade->weight.advance(frames);
            // A finished fade is reset, so `active()` turns false and the next piece runs the new
            // filter alone.
            if (fade->active() && !fade->weight.moving())
                *fade = {}; // the type left is out
            moving = moving || fade->active();
        }
        // A pending change of the sub-octave waits until its mix has stopped moving, so the old
        // state stays audible through its fade-out. The mix then returns to 1.0, its resting
        // value.
        if (!mSuboctaveMix.moving() && mSuboctaveOn != mSuboctaveTarget) {
            mSuboctaveOn = mSuboctaveTarget; // a fade-out ended
            mSuboctaveMix.jump(1.0);
        }
        mSidechainWeight.advance(frames);
        // The blend ends in a plain source again, chosen by the weight's target: 1.0 is the
        // sidechain, anything else the internal carrier.
        if (mCarrierSource == kBlendedCarrier && !mSidechainWeight.moving())
            mCarrierSource =
                mSidechainWeight.target() == 1.0 ? kSidechainCarrier : kInternalCarrier;
        // Worked out last, after the source may have left the blended state; a fade that still
        // runs keeps this method active for the next piece.
        mGainsMoving = moving || mCarrierSource == kBlendedCarrier;
    }
}

// With motion the chain renders from grid frame to grid frame: the stepped settings change
// only at grid frames counted from activation, so any cut of the stream gives the same
// samples. `run(offset, frames)` renders a piece.
template <class Run> void Kelvane::RenderWithMotion(std::uint32_t frames, Run run) {
    // The short path below needs filters, filter fades and the sub-octave mix at rest. It also
    // steps aside when the block starts on a grid frame with no motion left, so that the loop can
    // end motion properly.
    const bool at_grid = mFrameClock % kMotionGrid == 0;
    if (!mFilterOneMotion.stepping && !mFilterTwoMotion.stepping && !mSuboctaveMix.moving() &&
        !mFilterOneFade.active() && !mFilterTwoFade.active() && !(at_grid && !MotionActive())) {
        // Only the carrier steps (and levels glide per frame): the chain takes the whole block
        // and the ring alone goes from grid frame to grid frame, which gives the samples of
        // the cut below at a fraction of its cost. Motion then ends at a later block's start.
        mRingInPieces = true;
        // `mFrameClock` is not moved on here because `RingWithMotion` counts the frames itself as
        // it goes through the cells. The flag has to be set around this one call only.
        run(0, frames);
        mRingInPieces = false;
        AdvanceLevelMotion(frames);
        return;
    }
    for (std::uint32_t done = 0; done < frames;) {
        // Pieces stop at grid frames: a block that starts 10 frames short of one renders 10 frames
        // first, then whole cells, then what is left.
        const std::uint32_t into_cell = static_cast<std::uint32_t>(mFrameClock % kMotionGrid);
        if (into_cell == 0) {
            if (!MotionActive()) {
                // Motion ends at a grid frame: the carrier takes its settings as they stand.
                mMotionOn = mMotionWanted = false;
                mStereoSplit = false;
                // The carrier still holds the last modulated values, so the plain settings are
                // marked as changed and applied again before the rest of the block runs in one go.
                if (mCarrierMoved) {
                    mCarrierMoved = false;
                    mCarrierChanged = true;
                }
                ApplyCarrierSettings();
                run(done, frames - done);
                mFrameClock += frames - done;
                return;
            }
            ApplyMotion();
        }
        const std::uint32_t n = std::min(frames - done, kMotionGrid - into_cell);
        run(done, n);
        // Rendering comes first and the glides move on after it, because `run` counts its frames
        // from the glides' present position.
        AdvanceMotion(n);
        mFrameClock += n;
        done += n;
    }
}

void Kelvane::ProcessStereo(const double* in_left, double* out_left, const double* in_right,
                            double* out_right, std::uint32_t frames) {
    if (mMotionWanted) [[unlikely]]
        return ProcessStereoWithMotion(in_left, out_left, in_right, out_right, frames);
    // The clock runs without motion too, so grid frames stay tied to activation whenever motion
    // starts later.
    mFrameClock += frames;
    ApplyCarrierSettings();
    // A block without motion has no fade, moving gain or split, so the single-frame variant can
    // drop those tests at compile time.
    if (frames == 1)
        return RunStereo<1, true>(in_left, out_left, in_right, out_right, 1);
    RunStereo<0>(in_left, out_left, in_right, out_right, frames);
}

void Kelvane::ProcessStereoWithMotion(const double* in_left, double* out_left,
                                      const double* in_right, double* out_right,
                                      std::uint32_t frames) {
    mMotionOn = true;
    const bool envelope = mEnvelopeAmountGlide.value() != 0.0 || mEnvelopeAmountGlide.moving();
    // The block's own start is kept because `at` counts from there; adding it to the moved members
    // would add up the offsets of earlier pieces.
    const double* external_left = mExternalLeft;
    const double* external_right = mExternalRight;
    // A source fade may end inside the block, never start.
    const bool external = mCarrierSource != kInternalCarrier;
    RenderWithMotion(frames, [&](std::uint32_t at, std::uint32_t n) {
        if (external) {
            mExternalLeft = external_left + at;
            mExternalRight = external_right + at;
        }
        // With the ring in pieces the envelope must be taken cell by cell inside the ring, so only
        // its input is handed over. A null left pointer tells the ring to take none. The input
        // here is the dry one, before the pre filter.
        if (mRingInPieces) {
            mEnvelopeLeft = envelope ? in_left + at : nullptr;
            mEnvelopeRight = in_right + at;
        } else if (envelope) {
            // The offset is 0 because the input and sidechain pointers already stand at this
            // piece, and the source fade has advanced to it.
            TakeEnvelope(in_left + at, in_right + at, 0, n);
        }
        RunStereo<0>(in_left + at, out_left + at, in_right + at, out_right + at, n);
    });
}

// The one-channel counterpart of `ProcessStereo`, with the same rules for clock, settings and
// single frames.
void Kelvane::ProcessMono(const double* in, double* out, std::uint32_t frames) {
    if (mMotionWanted) [[unlikely]]
        return ProcessMonoWithMotion(in, out, frames);
    mFrameClock += frames;
    ApplyCarrierSettings();
    if (frames == 1)
        return RunMono<1, true>(in, out, 1);
    RunMono<0>(in, out, frames);
}

void Kelvane::ProcessMonoWithMotion(const double* in, double* out, std::uint32_t frames) {
    mMotionOn = true;
    const bool envelope = mEnvelopeAmountGlide.value() != 0.0 || mEnvelopeAmountGlide.moving();
    // Null doubles as the sign that the block started on the internal carrier and has no sidechain
    // pointer to move.
    const double* external = mCarrierSource != kInternalCarrier ? mExternalLeft : nullptr;
    RenderWithMotion(frames, [&](std::uint32_t at, std::uint32_t n) {
        if (external)
            mExternalLeft = external + at;
        if (mRingInPieces) {
            mEnvelopeLeft = envelope ? in + at : nullptr;
            mEnvelopeRight = nullptr;
        } else if (envelope) {
            TakeEnvelope(in + at, nullptr, 0, n);
        }
        RunMono<0>(in + at, out + at, n);
    });
}

// Runs the whole chain for one piece, in place in the output buffers. The inputs must stay intact
// and must not overlap the outputs, because the mix at the end reads them again for the ring-dry
// and dry parts. `Settled` promises that no fade, gain glide, split or ring cut is under way.
template <std::uint32_t Fixed, bool Settled>
void Kelvane::RunStereo(const double* in_left, double* out_left, const double* in_right,
                        double* out_right, std::uint32_t frames) {
    const std::uint32_t n = Fixed ? Fixed : frames;
    const bool fade_one = !Settled && mFilterOneFade.active();
    const bool fade_two = !Settled && mFilterTwoFade.active();
    const bool gains_moving = !Settled && mGainsMoving;
    const bool ring_with_motion =
        mCarrierSource != kInternalCarrier || (!Settled && (mStereoSplit || mRingInPieces));
    // The pass effect leaves a block as it is, so then the ring reads the input itself.
    const double* ring_left = in_left;
    const double* ring_right = in_right;
    // The pass effect is recognised by its address. During a fade it is not skipped, since the
    // filter type being left is still audible.
    if (mFilterOneStereo != mPassStereo.get() || fade_one) {
        // With no frames the pointers may be null, and `memcpy` does not allow null even for zero
        // bytes.
        if (n > 0) {
            std::memcpy(out_left, in_left, n * sizeof(double));
            std::memcpy(out_right, in_right, n * sizeof(double));
        }
        if (fade_one) [[unlikely]]
            FilterStereo(mFilterOneStereo, mFilterOneFade, out_left, out_right, n);
        else
            mFilterOneStereo->process(out_left, out_right, n);
        ring_left = out_left;
        ring_right = out_right;
    }
    if (ring_with_motion) [[unlikely]]
        RingWithMotion(ring_left, ring_right, out_left, out_right, n);
    else
        ring_modulate(*mUpsamplerStereo, *mDownsamplerStereo, *mCarrier, mRingCarrier, ring_left,
                      ring_right, out_left, out_right, n);
    if (fade_two) [[unlikely]]
        FilterStereo(mFilterTwoStereo, mFilterTwoFade, out_left, out_right, n);
    else if (mFilterTwoStereo != mPassStereo.get())
        mFilterTwoStereo->process(out_left, out_right, n);
    if (mSuboctaveOn == 1) {
        // The sub-octave works on the ring-dry mix in blocks of its own; the chain's end mixes
        // that sum again from the blocks it came from.
        double* sub_left = mSubLeft.get();
        double* sub_right = mSubRight.get();
        if (gains_moving) [[unlikely]] {
            // Both channels and the chain's end read the same gain glides over the same frames;
            // `AdvanceLevelMotion` moves them on after the piece, so the channels stay in step.
            ramped_multiply_add_to(in_left, mRingDryGlide, out_left, sub_left, n);
            ramped_multiply_add_to(in_right, mRingDryGlide, out_right, sub_right, n);
        } else {
            multiply_add_to(in_left, mRingDryGain, out_left, sub_left, n);
            multiply_add_to(in_right, mRingDryGain, out_right, sub_right, n);
        }
        // Pieces cut where a grain changes give the samples of one call per frame, so the
        // output does not depend on the host's block size.
        for (std::uint32_t done = 0; done < n;) {
            // With 256 frames to do and 100 until a grain changes, the first piece is 100 and the
            // next at most 156. The loop relies on a count of at least 1, or it would not end.
            const std::uint32_t piece =
                std::min(n - done, mSuboctaveStereo->frames_without_grain_change());
            mSuboctaveStereo->process(sub_left + done, sub_right + done, piece);
            done += piece;
        }
        // `out_left` and `out_right` still hold the post filter's output here, as the sub-octave
        // worked on separate buffers.
        if (gains_moving) [[unlikely]] {
            RampedChainEnd(out_left, in_left, sub_left, n);
            RampedChainEnd(out_right, in_right, sub_right, n);
            return;
        }
        mix_chain_end(out_left, in_left, mRingDryGain, sub_left, mSuboctaveGain, mWetGain, in_left,
                      mDryGain, n);
        mix_chain_end(out_right, in_right, mRingDryGain, sub_right, mSuboctaveGain, mWetGain,
                      in_right, mDryGain, n);
    } else if (gains_moving) [[unlikely]] {
        RampedChainEnd(out_left, in_left, nullptr, n);
        RampedChainEnd(out_right, in_right, nullptr, n);
    } else {
        mix_chain_end(out_left, in_left, mRingDryGain, mWetGain, in_left, mDryGain, n);
        mix_chain_end(out_right, in_right, mRingDryGain, mWetGain, in_right, mDryGain, n);
    }
}

// The one-channel chain. When both filters are ladders it can run them side by side, otherwise it
// takes the same steps in the same order as `RunStereo`.
template <std::uint32_t Fixed, bool Settled>
void Kelvane::RunMono(const double* in, double* out, std::uint32_t frames) {
    const std::uint32_t n = Fixed ? Fixed : frames;
    const bool fade_one = !Settled && mFilterOneFade.active();
    const bool fade_two = !Settled && mFilterTwoFade.active();
    const bool gains_moving = !Settled && mGainsMoving;
    // The paired path needs plain filters and the internal carrier: filter fades need both old and
    // new filter, and the ring is called there chunk by chunk without moving the sidechain
    // pointers. Single frames have nothing to pair.
    if (Fixed == 0 && mLadderOneMono && mLadderTwoMono && mCarrierSource == kInternalCarrier &&
        !fade_one && !fade_two) {
        if (n > 0)
            std::memcpy(out, in, n * sizeof(double));
        FiltersBesideRing(out, n);
    } else {
        const double* ring_in = in;
        if (mFilterOneMono != mPassMono.get() || fade_one) {
            if (n > 0)
                std::memcpy(out, in, n * sizeof(double));
            if (fade_one) [[unlikely]]
                FilterMono(mFilterOneMono, mFilterOneFade, out, n);
            else
                mFilterOneMono->process(out, n);
            ring_in = out;
        }
        if (mCarrierSource != kInternalCarrier || (!Settled && mRingInPieces)) [[unlikely]]
            RingWithMotion(ring_in, nullptr, out, nullptr, n);
        else
            ring_modulate(*mUpsamplerMono, *mDownsamplerMono, *mCarrier, mRingCarrier, ring_in, out,
                          n);
        if (fade_two) [[unlikely]]
            FilterMono(mFilterTwoMono, mFilterTwoFade, out, n);
        else if (mFilterTwoMono != mPassMono.get())
            mFilterTwoMono->process(out, n);
    }
    if (mSuboctaveOn == 1) {
        // The ring-dry mix for the sub-octave, as above.
        double* sub = mSubLeft.get();
        if (gains_moving) [[unlikely]]
            ramped_multiply_add_to(in, mRingDryGlide, out, sub, n);
        else
            multiply_add_to(in, mRingDryGain, out, sub, n);
        // Cut at grain changes, as above.
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t piece =
                std::min(n - done, mSuboctaveMono->frames_without_grain_change());
            mSuboctaveMono->process(sub + done, piece);
            done += piece;
        }
        if (gains_moving) [[unlikely]]
            RampedChainEnd(out, in, sub, n);
        else
            mix_chain_end(out, in, mRingDryGain, sub, mSuboctaveGain, mWetGain, in, mDryGain, n);
    } else if (gains_moving) [[unlikely]] {
        RampedChainEnd(out, in, nullptr, n);
    } else {
        mix_chain_end(out, in, mRingDryGain, mWetGain, in, mDryGain, n);
    }
}

// Runs the filter being left and the new one on the same input and crossfades them. Both work in
// place, so the old one gets a copy in the fade buffers, which must hold `frames`. The pre and
// post filter can share these buffers because each call is done with them on return.
void Kelvane::FilterStereo(QL_Effect_Stereo* filter, const FilterFade& fade, double* left,
                           double* right, std::uint32_t frames) {
    double* old_left = mFadeLeft.get();
    double* old_right = mFadeRight.get();
    if (frames > 0) {
        std::memcpy(old_left, left, frames * sizeof(double));
        std::memcpy(old_right, right, frames * sizeof(double));
    }
    fade.stereo->process(old_left, old_right, frames);
    filter->process(left, right, frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The weight is read per frame from the piece's start. With 0.4 from the old filter, 0.8
        // from the new and a weight of 0.25, the output is 0.4 + 0.4 * 0.25 = 0.5.
        const double w = fade.weight.at(i);
        left[i] = old_left[i] + (left[i] - old_left[i]) * w;
        right[i] = old_right[i] + (right[i] - old_right[i]) * w;
    }
}

void Kelvane::FilterMono(QL_Effect_Mono* filter, const FilterFade& fade, double* out,
                         std::uint32_t frames) {
    double* old = mFadeLeft.get();
    if (frames > 0)
        std::memcpy(old, out, frames * sizeof(double));
    fade.mono->process(old, frames);
    filter->process(out, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = old[i] + (out[i] - old[i]) * fade.weight.at(i);
}

// Rings a piece for the cases the plain call does not cover: sidechain or blended carrier, a
// carrier per channel, or a carrier that steps at grid frames inside the call. A null `in_right`
// means mono.
void Kelvane::RingWithMotion(const double* in_left, const double* in_right, double* out_left,
                             double* out_right, std::uint32_t frames) {
    const bool stereo = in_right != nullptr;
    // One piece with one carrier: the sidechain, a carrier per channel, or the shared one.
    const auto ring_with = [&](std::uint32_t source, std::uint32_t at, std::uint32_t n) {
        if (source == kSidechainCarrier) {
            if (stereo)
                ring_modulate_external(*mUpsamplerStereo, *mDownsamplerStereo,
                                       *mCarrierUpsamplerStereo, mExternalLeft + at,
                                       mExternalRight + at, in_left + at, in_right + at,
                                       out_left + at, out_right + at, n);
            else
                ring_modulate_external(*mUpsamplerMono, *mDownsamplerMono, *mCarrierUpsamplerMono,
                                       mExternalLeft + at, in_left + at, out_left + at, n);
        } else if (!stereo) {
            ring_modulate(*mUpsamplerMono, *mDownsamplerMono, *mCarrier, mRingCarrier, in_left + at,
                          out_left + at, n);
        } else if (mStereoSplit) {
            RingSplit(in_left + at, in_right + at, out_left + at, out_right + at, n);
        } else {
            ring_modulate(*mUpsamplerStereo, *mDownsamplerStereo, *mCarrier, mRingCarrier,
                          in_left + at, in_right + at, out_left + at, out_right + at, n);
        }
    };
    // A piece `at` frames into the call. A source fade ends on its own frame, whatever the
    // pieces: the frames after it take the new source's ring.
    const auto ring = [&](std::uint32_t at, std::uint32_t n) {
        if (mCarrierSource != kBlendedCarrier)
            return ring_with(mCarrierSource, at, n);
        // The weight has not advanced within this call, so `at` is taken off its remaining frames.
        // With 100 frames left, a piece of 64 at offset 64 blends 36 and gives 28 to the new
        // source. The comparison keeps the unsigned difference from wrapping once the fade is
        // over.
        const std::uint32_t left = mSidechainWeight.frames_left();
        const std::uint32_t fading = left > at ? std::min(n, left - at) : 0;
        RingBlended(in_left, in_right, out_left, out_right, at, fading);
        if (fading < n)
            ring_with(mSidechainWeight.target() == 1.0 ? kSidechainCarrier : kInternalCarrier,
                      at + fading, n - fading);
    };
    if (!mRingInPieces)
        return ring(0, frames);
    // The carrier steps at grid frames; the envelope takes its frames just before each piece.
    for (std::uint32_t done = 0; done < frames;) {
        // The steps follow the order of `RenderWithMotion`: apply motion, take the envelope, ring,
        // advance. `ApplyMotion` thus sees the level up to the grid frame and not beyond, and both
        // ways of cutting give the same samples.
        const std::uint32_t into_cell = static_cast<std::uint32_t>(mFrameClock % kMotionGrid);
        if (into_cell == 0)
            ApplyMotion();
        const std::uint32_t n = std::min(frames - done, kMotionGrid - into_cell);
        if (mEnvelopeLeft)
            TakeEnvelope(mEnvelopeLeft + done, stereo ? mEnvelopeRight + done : nullptr, done, n);
        ring(done, n);
        // The level glides are left alone; the filters, fades and gains around the ring still need
        // them at the block's start.
        AdvanceCarrierMotion(n);
        mFrameClock += n;
        done += n;
    }
    if (mEnvelopeLeft)
        mEnvelopeLeft += frames; // the mono chain's ring goes a chunk at a time
    if (mEnvelopeRight)
        mEnvelopeRight += frames;
}

void Kelvane::RingBlended(const double* in_left, const double* in_right, double* out_left,
                          double* out_right, std::uint32_t at, std::uint32_t frames) {
    // The internal carrier's samples a chunk at a time, each channel's (or the shared one's)
    // in its half of the scratch.
    constexpr std::uint32_t kChunk = kRingScratch / 4;
    // The ring runs at twice the host rate, so a chunk needs 2 * `kChunk` carrier samples per
    // channel. Two channels take 4 * `kChunk`, which is at most the whole scratch.
    double* const internal_left = mRingCarrier;
    double* const internal_right = mRingCarrier + 2 * kChunk;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(frames - done, kChunk);
        // Sidechain, weight and audio are indexed from the start of the call, since none of them
        // has been moved on to this piece.
        const std::uint32_t i = at + done;
        mCarrier->next_samples(internal_left, 2 * n);
        if (!in_right) {
            ring_modulate_blended(*mUpsamplerMono, *mDownsamplerMono, *mCarrierUpsamplerMono,
                                  internal_left, mExternalLeft + i, mSidechainWeight, i,
                                  in_left + i, out_left + i, n);
        } else {
            // Without a split both channels read the left half, and the right carrier stays where
            // it is; the next split copies the shared one anyway.
            if (mStereoSplit)
                mCarrierRight->next_samples(internal_right, 2 * n);
            ring_modulate_blended(*mUpsamplerStereo, *mDownsamplerStereo, *mCarrierUpsamplerStereo,
                                  internal_left, mStereoSplit ? internal_right : internal_left,
                                  mExternalLeft + i, mExternalRight + i, mSidechainWeight, i,
                                  in_left + i, in_right + i, out_left + i, out_right + i, n);
        }
        done += n;
    }
}

// Feeds the envelope from whatever drives the ring: the input for the internal carrier, the
// sidechain, or both while they fade. `at` applies to the sidechain pointers and the weight; the
// input pointers must already stand at the piece.
void Kelvane::TakeEnvelope(const double* in_left, const double* in_right, std::uint32_t at,
                           std::uint32_t frames) {
    if (mCarrierSource == kInternalCarrier)
        return mEnvelope.take(in_left, in_right, frames);
    const double* side_left = mExternalLeft + at;
    const double* side_right = in_right ? mExternalRight + at : nullptr;
    if (mCarrierSource == kSidechainCarrier)
        return mEnvelope.take(side_left, side_right, frames);
    // Blended levels while the source changes, so the tone moves with the carrier instead of
    // jumping at one frame; the new source's alone from the fade's last frame.
    const std::uint32_t left = mSidechainWeight.frames_left();
    // The same split as in the ring, so envelope and carrier change source on the same frame.
    const std::uint32_t fading = left > at ? std::min(frames, left - at) : 0;
    mEnvelope.take_blend(in_left, in_right, side_left, side_right, mSidechainWeight, at, fading);
    if (fading == frames)
        return;
    if (mSidechainWeight.target() == 1.0)
        mEnvelope.take(side_left + fading, side_right ? side_right + fading : nullptr,
                       frames - fading);
    else
        mEnvelope.take(in_left + fading, in_right ? in_right + fading : nullptr, frames - fading);
}

// Rings each channel with its own carrier through mono filters that borrow the stereo filters'
// coefficients and memory. The memory is written back afterwards, so a piece with a split and one
// without can follow each other without a break in the filter state.
void Kelvane::RingSplit(const double* in_left, const double* in_right, double* out_left,
                        double* out_right, std::uint32_t frames) {
    QL_LowPass_BiQuad_Stereo* stereo[2] = {mUpsamplerStereo.get(), mDownsamplerStereo.get()};
    const auto mono = std::array{&mSplitUp, &mSplitDown};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 2; ++c) {
            (*mono[f])[c]->normalised = stereo[f]->normalised;
            (*mono[f])[c]->memory[0] = stereo[f]->memory[c];
        }
    // The two calls can share the carrier scratch because the left channel is finished before the
    // right one starts.
    ring_modulate(*mSplitUp[0], *mSplitDown[0], *mCarrier, mRingCarrier, in_left, out_left, frames);
    ring_modulate(*mSplitUp[1], *mSplitDown[1], *mCarrierRight, mRingCarrier, in_right, out_right,
                  frames);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 2; ++c)
            stereo[f]->memory[c] = (*mono[f])[c]->memory[0];
}

// A null `sub` means no sub-octave. The input is passed twice, once for the ring-dry mix and once
// for the dry part.
void Kelvane::RampedChainEnd(double* out, const double* in, const double* sub,
                             std::uint32_t frames) {
    ramped_chain_end(out, in, mRingDryGlide, sub, mSuboctaveGlide, mSuboctaveMix, mWetGlide, in,
                     mDryGlide, frames);
}

// Works in place on `out`, which must already hold the input. For chunks A, B and C the order is
// pre A, ring A; pre B beside post A, ring B; pre C beside post B, ring C; post C. The post filter
// thus stays one chunk behind.
void Kelvane::FiltersBesideRing(double* out, std::uint32_t frames) {
    // The pre filter on one chunk runs beside the post filter on the chunk before, which the
    // ring has already taken: where the two ladders share a register, the chain pays for one
    // ladder's recursion instead of two. Each filter still takes its own samples in order.
    constexpr std::uint32_t kChunk = kRingChunk;
    std::uint32_t before = 0, before_frames = 0; // the chunk the post filter has still to take
    for (std::uint32_t begin = 0; begin < frames;) {
        const std::uint32_t k = std::min(frames - begin, kChunk);
        double* chunk = out + begin;
        double* waiting = out + before;
        // Every chunk but the last is kChunk long, so the waiting one is never shorter.
        if (before_frames > 0 &&
            mLadderOneMono->process_beside(*mLadderTwoMono, chunk, waiting, k)) {
            // A short last chunk leaves part of the waiting one over: with 20 frames against 64,
            // the pair covers 20 and the post filter takes the other 44 by itself, still in order.
            if (before_frames > k)
                mFilterTwoMono->process(waiting + k, before_frames - k);
        } else {
            // Reached for the first chunk, which has none waiting, and when the ladders decline to
            // pair. `process_beside` must then have left both chunks and both filters untouched,
            // as they are processed from the start here.
            if (before_frames > 0)
                mFilterTwoMono->process(waiting, before_frames);
            mFilterOneMono->process(chunk, k);
        }
        if (mRingInPieces) [[unlikely]]
            RingWithMotion(chunk, nullptr, chunk, nullptr, k);
        else
            ring_modulate(*mUpsamplerMono, *mDownsamplerMono, *mCarrier, mRingCarrier, chunk, chunk,
                          k);
        // Set after the ring, because from here on the chunk is ready for the post filter.
        before = begin;
        before_frames = k;
        begin += k;
    }
    // The last chunk has no successor to run beside, so the post filter takes it alone. With no
    // frames at all nothing is waiting and this is skipped.
    if (before_frames > 0)
        mFilterTwoMono->process(out + before, before_frames);
}
