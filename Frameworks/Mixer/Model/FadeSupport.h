#pragma once
// Fades: gain curves a track applies to its own output between two sequence
// frames. KVFadeList is a render hook on the track's last unit; fades wait in
// its pending list until the mixer's callback queue activates them in the
// render thread at their start time, are applied buffer by buffer while active,
// and go to the finished list for the control side to destroy.
#include <atomic>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/RenderHook.h"

class KVPartOwner;
class KVFadeList;

class KVFade {
public:
    // Curves other than linear, +3 dB and -3 dB are refused with -50.
    static KVFade* Create(Float64 starttime, Float64 endtime, KVFadeCurve curve, Float32 startvalue, Float32 endvalue);

    virtual void SeekToPosition(UInt32 position) = 0;
    virtual void ApplyRamp(Float32* const* channels, UInt32 channelcount, UInt32 position, UInt32 frames) = 0;
    virtual ~KVFade() = default;

    // Applies the part of the fade inside [firstframe, endframe) to the first channelcount buffers.
    void ApplyRampToBuffer(const AudioBufferList& buffers, UInt32 channelcount, Float64 firstframe, Float64 endframe);

    Float64 GetStartTime() const { return mStartTime; }
    Float64 GetEndTime() const { return mEndTime; }
    UInt32 GetPosition() const { return mPosition; }

    KVFade* mLink = nullptr;
    KVFadeList* mFadeList = nullptr;

protected:
    KVFade(Float64 starttime, Float64 endtime, Float64 startvalue)
        : mStartTime(starttime)
        , mEndTime(endtime)
        , mStartValue(startvalue)
    {
    }

    Float64 mStartTime;
    Float64 mEndTime;
    Float64 mStartValue;
    UInt32 mPosition = 0;
};

class KVFadeList : public KVRenderHook {
public:
    KVFadeList() = default;
    ~KVFadeList() override;
    KVFadeList(const KVFadeList&) = delete;
    KVFadeList& operator=(const KVFadeList&) = delete;

    void SetMixer(KVPartOwner* mixer) { mMixer = mixer; }

    // Control side. Curve none or an empty span adds nothing.
    void AddFade(Float64 starttime, Float64 endtime, KVFadeCurve curve, Float32 startvalue, Float32 endvalue);
    void AddFadeIn(Float64 time, UInt32 length, KVFadeCurve curve);
    void AddFadeOut(Float64 time, UInt32 length, KVFadeCurve curve);
    void AddPendingFade(KVFade* fade);
    // Render side: moves a pending fade to the active fades; -50 when it is not pending.
    void ActivateFade(KVFade* fade);
    // Destroys pending, finished and active fades, and takes back the activations still queued.
    void Reset();

    OSStatus PostRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;

    static void ActivateFadeHelper(
        void* context, Float64 scheduledtime, Float64 calltime, Float64 bufferstart, Float64 bufferend);
    static KVScheduledCallbackUPP ActivateFadeCallback();

    UInt32 CountActiveFades() const;
    UInt32 CountPendingFades() const;

private:
    static bool Remove(std::atomic<KVFade*>& list, KVFade* fade);
    static void Push(std::atomic<KVFade*>& list, KVFade* fade);
    void Flush(std::atomic<KVFade*>& list);
    static UInt32 Count(const std::atomic<KVFade*>& list);

    KVPartOwner* mMixer = nullptr;
    std::atomic<KVFade*> mPendingFades { nullptr };
    std::atomic<KVFade*> mFinishedFades { nullptr };
    std::atomic<KVFade*> mActiveFades { nullptr };
};
