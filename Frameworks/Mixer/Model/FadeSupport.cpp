/*
 * Scales rendered samples in place by gain curves that run between two sequence times. A fade
 * waits on the pending list, moves to the active list when its start callback runs, and is applied
 * by PostRender buffer by buffer. Once over, it goes to the finished list and is deleted by a
 * later AddPendingFade or by Reset, so PostRender itself never frees memory. All lists link
 * through the same mLink, so a fade may be on only one at a time.
 */
#include "Mixer/Model/FadeSupport.h"

#include <cmath>
#include <numbers>

#include "Audio/AudioRenderGate.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/PartOwner.h"
#include "Mixer/Model/RequireText.h"

namespace {

const char* const kFadeSupportSource = "Model/FadeSupport";

class LinearFade : public KVFade {
public:
    LinearFade(Float64 starttime, Float64 endtime, Float64 startvalue, Float64 step)
        : KVFade(starttime, endtime, startvalue)
        , mStep(step)
        , mCurrentGain(startvalue)
    {
    }

    void SeekToPosition(UInt32 position) override
    {
        // Repeats the additions instead of multiplying, so a seek lands on exactly the gain that
        // uninterrupted playing would have reached, rounding included.
        mCurrentGain = mStartValue;
        for (UInt32 i = 0; i < position; ++i)
            mCurrentGain += mStep;
    }

    void ApplyRamp(Float32* const* channels, UInt32 channelcount, UInt32, UInt32 frames) override
    {
        Float64 gain = mCurrentGain;
        for (UInt32 c = 0; c < channelcount; ++c) {
            // Every channel starts from the same gain; the value left after the last one carries
            // over to the next buffer.
            gain = mCurrentGain;
            Float32* samples = channels[c];
            for (UInt32 i = 0; i < frames; ++i) {
                samples[i] = Float32(samples[i] * gain);
                gain += mStep;
            }
        }
        // Without channels the loop above never advances the gain, so it is moved on here to stay
        // in step with the position.
        if (channelcount == 0)
            for (UInt32 i = 0; i < frames; ++i)
                gain += mStep;
        mCurrentGain = gain;
    }

private:
    Float64 mStep;
    Float64 mCurrentGain;
};

// The curve variable runs over a quarter turn, so both sine curves reach full gain at their end.
class Curve3dBFade : public KVFade {
public:
    // The start value kept by the base class is an angle here, not a gain. The sine and cosine of
    // the step are computed once, so a frame costs only a few multiplications.
    Curve3dBFade(Float64 starttime, Float64 endtime, Float64 startangle, Float64 anglestep, bool plus)
        : KVFade(starttime, endtime, startangle)
        , mSine(std::sin(startangle))
        , mCosine(std::cos(startangle))
        , mStepSine(std::sin(anglestep))
        , mStepCosine(std::cos(anglestep))
        , mPlus(plus)
    {
    }

    void SeekToPosition(UInt32 position) override
    {
        mSine = std::sin(mStartValue);
        mCosine = std::cos(mStartValue);
        for (UInt32 i = 0; i < position; ++i)
            Rotate();
    }

    void ApplyRamp(Float32* const* channels, UInt32 channelcount, UInt32, UInt32 frames) override
    {
        for (UInt32 i = 0; i < frames; ++i) {
            // Both curves run from 0 to 1 but differ between: halfway, at 45 degrees, the sine
            // gives about 0.707 and the other curve about 0.293.
            const Float64 gain = mPlus ? mSine : 1.0 - mCosine;
            for (UInt32 c = 0; c < channelcount; ++c)
                channels[c][i] = Float32(channels[c][i] * gain);
            Rotate();
        }
    }

private:
    void Rotate()
    {
        // Advances the angle by one step with the addition formulas. The new sine waits in a local
        // because the cosine still needs the old one.
        const Float64 sine = mSine * mStepCosine + mCosine * mStepSine;
        mCosine = mCosine * mStepCosine - mSine * mStepSine;
        mSine = sine;
    }

    Float64 mSine;
    Float64 mCosine;
    Float64 mStepSine;
    Float64 mStepCosine;
    bool mPlus;
};

} // namespace

KVFade* KVFade::Create(Float64 starttime, Float64 endtime, KVFadeCurve curve, Float32 startvalue, Float32 endvalue)
{
    // Gain change per frame: 0 to 1 over 4 frames gives 0.25, or 22.5 degrees for the curved
    // fades. Equal times would divide by zero; AddFade filters them out.
    const Float64 step = Float64(Float32(endvalue - startvalue)) / (endtime - starttime);
    constexpr Float64 kQuarterTurn = std::numbers::pi / 2.0;
    switch (curve) {
    case kKVFadeLinear:
        return new LinearFade(starttime, endtime, startvalue, step);
    case kKVFadePlus3dB:
    case kKVFadeMinus3dB:
        return new Curve3dBFade(
            starttime, endtime, startvalue * kQuarterTurn, step * kQuarterTurn, curve == kKVFadePlus3dB);
    default:
        KVRequireText(false, paramErr, "! \"unrecognized fade curve\"", kFadeSupportSource);
        return nullptr;
    }
}

// The buffer has to overlap the fade. With a fade from 100 to 400 and buffers of 256 frames, the
// first skips 100 samples and scales 156; the second starts at position 156 and scales 144.
void KVFade::ApplyRampToBuffer(
    const AudioBufferList& buffers, UInt32 channelcount, Float64 firstframe, Float64 endframe)
{
    Float32* channels[64];
    if (channelcount > 64)
        channelcount = 64;
    Float64 begin = firstframe;
    const UInt32 skip = firstframe < mStartTime ? UInt32(mStartTime - firstframe) : 0;
    if (firstframe < mStartTime)
        begin = mStartTime;
    for (UInt32 c = 0; c < channelcount; ++c)
        channels[c] = static_cast<Float32*>(buffers.mBuffers[c].mData) + skip;
    const Float64 end = std::min(endframe, mEndTime);
    const UInt32 position = UInt32(begin - mStartTime);
    const UInt32 frames = UInt32(end - begin);
    // Consecutive buffers continue where the last one ended; only a jump in time pays for a seek.
    if (position != mPosition)
        SeekToPosition(position);
    ApplyRamp(channels, channelcount, position, frames);
    mPosition = position + frames;
}

KVFadeList::~KVFadeList() { Reset(); }

void KVFadeList::AddFade(Float64 starttime, Float64 endtime, KVFadeCurve curve, Float32 startvalue, Float32 endvalue)
{
    if (curve == kKVFadeNone || starttime == endtime)
        return;
    AddPendingFade(KVFade::Create(starttime, endtime, curve, startvalue, endvalue));
}

void KVFadeList::AddFadeIn(Float64 time, UInt32 length, KVFadeCurve curve)
{
    AddFade(time, time + length, curve, 0.0f, 1.0f);
}

void KVFadeList::AddFadeOut(Float64 time, UInt32 length, KVFadeCurve curve)
{
    AddFade(time, time + length, curve, 1.0f, 0.0f);
}

void KVFadeList::AddPendingFade(KVFade* fade)
{
    Flush(mFinishedFades);
    fade->mFadeList = this;
    // Pushed before the callback is scheduled, and after mFadeList is set: the callback may run at
    // once, finds its list through the fade, and gives up if the fade is not pending.
    Push(mPendingFades, fade);
    if (mMixer)
        mMixer->ScheduleCallback(ActivateFadeCallback(), fade, fade->GetStartTime(), true);
}

void KVFadeList::ActivateFade(KVFade* fade)
{
    KVRequireText(Remove(mPendingFades, fade), paramErr, "Remove(mPendingFades, fade)", kFadeSupportSource);
    fade->mLink = mActiveFades.load(std::memory_order_relaxed);
    mActiveFades.store(fade, std::memory_order_release);
}

void KVFadeList::ActivateFadeHelper(void* context, Float64, Float64, Float64, Float64)
{
    auto* fade = static_cast<KVFade*>(context);
    KVFadeList* list = fade->mFadeList;
    // Only whoever takes the fade off the pending list may activate it. Where ActivateFade throws
    // for a fade that is not pending, the callback just returns.
    if (!Remove(list->mPendingFades, fade))
        return;
    fade->mLink = list->mActiveFades.load(std::memory_order_relaxed);
    list->mActiveFades.store(fade, std::memory_order_release);
}

KVScheduledCallbackUPP KVFadeList::ActivateFadeCallback()
{
    // One shared callback value, so that the cancelling in Reset names the same callback that was
    // scheduled.
    static const KVScheduledCallbackUPP sActivateFadeHelper = NewKVScheduledCallbackUPP(ActivateFadeHelper);
    return sActivateFadeHelper;
}

void KVFadeList::Reset()
{
    // Holding the gate keeps the render out while queued activations and active fades go.
    AudioRenderGateLock lock(mMixer ? mMixer->GetRenderGate() : nullptr);
    // Queued callbacks hold bare pointers to the pending fades, so they have to be cancelled
    // before the fades are deleted.
    if (mMixer)
        for (KVFade* fade = mPendingFades.load(); fade; fade = fade->mLink)
            mMixer->CancelCallbacks(ActivateFadeCallback(), fade);
    Flush(mPendingFades);
    Flush(mFinishedFades);
    Flush(mActiveFades);
}

OSStatus KVFadeList::PostRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList& data)
{
    const Float64 first = timestamp.mSampleTime;
    const Float64 end = first + frames;
    // A failed render leaves the caller's list without samples: nothing to scale, but fades still end.
    bool hasSamples = true;
    for (UInt32 c = 0; c < data.mNumberBuffers; ++c)
        hasSamples = hasSamples && data.mBuffers[c].mData && data.mBuffers[c].mDataByteSize >= frames * sizeof(Float32);
    KVFade* previous = nullptr;
    KVFade* fade = mActiveFades.load(std::memory_order_acquire);
    while (fade) {
        // Read early, because Push overwrites mLink when the fade moves to the finished list.
        KVFade* next = fade->mLink;
        if (hasSamples && std::max(first, fade->GetStartTime()) < std::min(end, fade->GetEndTime()))
            fade->ApplyRampToBuffer(data, data.mNumberBuffers, first, end);
        // The end is exclusive, so a fade ending exactly at the buffer's end is finished too, as
        // is one that a jump in time has passed by.
        if (fade->GetEndTime() <= end) {
            if (previous)
                previous->mLink = next;
            else
                mActiveFades.store(next, std::memory_order_release);
            Push(mFinishedFades, fade);
        } else {
            previous = fade;
        }
        fade = next;
    }
    return noErr;
}

bool KVFadeList::Remove(std::atomic<KVFade*>& list, KVFade* fade)
{
    KVFade* head = list.load(std::memory_order_acquire);
    // A failed exchange reloads head. The loop repeats while the fade is still first and otherwise
    // falls through to the search below.
    while (head == fade) {
        if (list.compare_exchange_weak(head, fade->mLink, std::memory_order_acq_rel)) {
            fade->mLink = nullptr;
            return true;
        }
    }
    // Pushes only change the head, so the links below it stay ours to edit.
    for (KVFade* previous = head; previous; previous = previous->mLink)
        if (previous->mLink == fade) {
            previous->mLink = fade->mLink;
            fade->mLink = nullptr;
            return true;
        }
    return false;
}

void KVFadeList::Push(std::atomic<KVFade*>& list, KVFade* fade)
{
    KVFade* head = list.load(std::memory_order_relaxed);
    // The link is set again on every try, since a failed exchange has put the new head into the
    // local.
    do
        fade->mLink = head;
    while (!list.compare_exchange_weak(head, fade, std::memory_order_release, std::memory_order_relaxed));
}

void KVFadeList::Flush(std::atomic<KVFade*>& list)
{
    KVFade* head = list.load(std::memory_order_acquire);
    while (head) {
        // A fade is deleted only once it is off the list, so a fade pushed meanwhile makes the
        // exchange fail and is picked up on the next round.
        if (list.compare_exchange_weak(head, head->mLink, std::memory_order_acq_rel)) {
            delete head;
            head = list.load(std::memory_order_acquire);
        }
    }
}

UInt32 KVFadeList::Count(const std::atomic<KVFade*>& list)
{
    UInt32 count = 0;
    for (KVFade* fade = list.load(std::memory_order_acquire); fade; fade = fade->mLink)
        ++count;
    return count;
}

UInt32 KVFadeList::CountActiveFades() const { return Count(mActiveFades); }
UInt32 KVFadeList::CountPendingFades() const { return Count(mPendingFades); }
