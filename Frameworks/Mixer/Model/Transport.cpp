/*
 * Keeps the mixer's position and passes it on. A locate writes the start frame into the time unit
 * and then tells the locate observers. During rendering, the collector notes the output's host
 * time before a buffer, and the mapper afterwards publishes the new position, calls the transport
 * observers and records the buffer in a ring. MapHostTime searches that ring from other threads
 * without a lock. Observer lists are read as snapshots, while stop notifiers sit behind a mutex.
 */
#include "Mixer/Model/Transport.h"

#include <algorithm>
#include <cmath>

#include "Audio/AudioUnitCalls.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/PartOwner.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {
const char* const kTransportSource = "Model/Transport";
} // namespace

// Lets a C callback and its refcon stand in the same list as LocateObserver objects. Both values
// identify a registration, so one procedure added with two refcons gives two separate entries.
class KVTransport::UPPWrapper : public KVTransport::LocateObserver {
public:
    UPPWrapper(KVLocateObserverUPP observer, void* refcon)
        : mObserver(observer)
        , mRefcon(refcon)
    {
    }
    void Locate(Float64 sampletime) override { InvokeKVLocateObserverUPP(mRefcon, sampletime, mObserver); }
    bool Matches(KVLocateObserverUPP observer, void* refcon) const
    {
        return mObserver == observer && mRefcon == refcon;
    }

private:
    KVLocateObserverUPP mObserver;
    void* mRefcon;
};

KVTransport::KVTransport(KVPartOwner* mixer, KVModule* timemodule)
    : mTimeMapper(this)
    , mOutputTimeCollector(&mTimeMapper)
    , mMixer(mixer)
    , mTimeModule(timemodule)
{
}

// Defined here because destroying mWrappers needs the complete UPPWrapper type, which the header
// only declares.
KVTransport::~KVTransport() = default;

void KVTransport::Start()
{
    mPlaying = true;
    // A graph that did not start does not play.
    foundation::ScopeFailure notPlaying([&] { mPlaying = false; });
    mMixer->Start();
}

void KVTransport::Stop()
{
    // The graph stops before the reset because the render hooks write the same ring and the plain,
    // non-atomic mHostTime.
    mMixer->Stop();
    mTimeMapper.Reset();
    mPlaying = false;
}

void KVTransport::SetStartTime(Float64 time)
{
    // Rounds towards minus infinity, so 1000.7 becomes 1000 and -0.5 becomes -1.
    const Float64 frame = std::floor(time);
    mCurrentLocation.store(frame);
    mStartTime = frame;
    if (OSStatus status = ::AudioUnitSetProperty(
            mTimeModule->GetUnit(), kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, &frame, sizeof(frame));
        status != noErr)
        throw KVError(status,
            "::AudioUnitSetProperty(mTimeModule->GetUnit(), kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, "
            "&frame, sizeof(frame))",
            kTransportSource, __LINE__);
    // Runs on the caller's thread, and only once the unit has accepted the frame; a refusal has
    // already thrown.
    FireObservers(kLocateObservers, mStartTime);
}

void KVTransport::SetEndTime(Float64 time) { mEndTime = std::floor(time); }

// Asks the unit for its start frame property, unlike GetCurrentLocation, which returns the end of
// the last rendered buffer.
Float64 KVTransport::GetCurrentTime()
{
    Float64 frame = 0.0;
    UInt32 size = sizeof(frame);
    if (OSStatus status = ::AudioUnitGetProperty(
            mTimeModule->GetUnit(), kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, &frame, &size);
        status != noErr)
        throw KVError(status,
            "::AudioUnitGetProperty(mTimeModule->GetUnit(), kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, "
            "&frame, &size)",
            kTransportSource, __LINE__);
    return frame;
}

RealtimeSnapshot<KVTransport::ObserverVector>& KVTransport::ListOf(ObserverList list)
{
    return list == kLocateObservers ? mLocateObservers : mTransportObservers;
}

void KVTransport::AddObserver(LocateObserver* observer, ObserverList list)
{
    // Duplicates are not filtered: an observer added twice is called twice per pass, and each
    // removal takes out one entry.
    ListOf(list).update([&](ObserverVector& observers) { observers.push_back(observer); });
}

bool KVTransport::RemoveObserver(LocateObserver* observer, ObserverList list)
{
    bool found = false;
    ListOf(list).update([&](ObserverVector& observers) {
        auto it = std::find(observers.begin(), observers.end(), observer);
        if ((found = it != observers.end()))
            observers.erase(it);
    });
    // A render may still be calling it from the list it was taken out of.
    ListOf(list).waitForReaders();
    return found;
}

void KVTransport::AddObserver(KVLocateObserverUPP observer, void* refcon, ObserverList list)
{
    auto wrapper = std::make_unique<UPPWrapper>(observer, refcon);
    // The list holds a bare pointer; mWrappers owns the object until the matching removal.
    AddObserver(wrapper.get(), list);
    mWrappers.push_back(std::move(wrapper));
}

bool KVTransport::RemoveObserver(KVLocateObserverUPP observer, void* refcon, ObserverList list)
{
    LocateObserver* found = nullptr;
    // Searches a copy of the list. Observers that are not wrapped callbacks fail the cast and are
    // passed over.
    for (LocateObserver* entry : ListOf(list).copy()) {
        auto* wrapper = dynamic_cast<UPPWrapper*>(entry);
        if (wrapper && wrapper->Matches(observer, refcon)) {
            found = entry;
            break;
        }
    }
    if (!found || !RemoveObserver(found, list))
        return false;
    // The wrapper is freed only now, after RemoveObserver has waited for passes that might still
    // be calling it.
    std::erase_if(mWrappers, [&](const std::unique_ptr<UPPWrapper>& w) { return w.get() == found; });
    return true;
}

void KVTransport::FireObservers(ObserverList list, Float64 sampletime)
{
    // Observers added during the pass join a later one; the list is a snapshot so the render never waits.
    typename RealtimeSnapshot<ObserverVector>::Reader observers(ListOf(list));
    for (LocateObserver* observer : *observers)
        observer->Locate(sampletime);
}

void KVTransport::AddStopNotifier(KVTransportStoppedNotifierUPP notifier, void* refcon)
{
    // If this throws, no notifier has been added.
    mMixer->InstallOutputStoppedListener();
    std::lock_guard lock(mStopNotifierMutex);
    mStopNotifiers.push_back({ notifier, refcon });
}

bool KVTransport::RemoveStopNotifier(KVTransportStoppedNotifierUPP notifier, void* refcon)
{
    std::lock_guard lock(mStopNotifierMutex);
    auto it = std::find(mStopNotifiers.begin(), mStopNotifiers.end(), StopNotifier { notifier, refcon });
    if (it == mStopNotifiers.end())
        return false;
    mStopNotifiers.erase(it);
    return true;
}

void KVTransport::FireStoppedNotifiers(KVTransport* transport)
{
    // Notifiers are called from a copy, with the mutex released, so one may add or remove
    // notifiers without deadlocking. One removed after the copy was taken is still called in this
    // pass.
    std::vector<StopNotifier> notifiers;
    {
        std::lock_guard lock(transport->mStopNotifierMutex);
        notifiers = transport->mStopNotifiers;
    }
    for (const StopNotifier& entry : notifiers)
        InvokeKVTransportStoppedNotifierUPP(entry.refcon, entry.notifier);
}

OSStatus KVTransport::OutputTimeCollector::PreRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32, const AudioBufferList&)
{
    // Without a valid host time the mapper keeps the previous one.
    if (timestamp.mFlags & kAudioTimeStampHostTimeValid)
        mMapper->SetHostTime(timestamp.mHostTime);
    return noErr;
}

OSStatus KVTransport::TimeMapper::PostRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList&)
{
    // The position is the frame after the buffer: 512 frames from 1024 give 1536.
    const Float64 end = timestamp.mSampleTime + frames;
    mTransport->mCurrentLocation.store(end);
    mTransport->FireObservers(kTransportObservers, end);

    const UInt32 write = mWriteIndex.load(std::memory_order_relaxed);
    // A buffer's host time span ends where the next one's begins, so it can be closed only now. If
    // sample 0 was opened at host time 1000 and this buffer comes at 2000, the old entry covers
    // 1000 to 2000 and the new one starts at 2000.
    Entry& closing = mRing[write];
    closing.sequence.fetch_add(1, std::memory_order_acq_rel);
    closing.endHostTime.store(mHostTime, std::memory_order_relaxed);
    closing.sequence.fetch_add(1, std::memory_order_release);

    const UInt32 next = (write + 1) % kEntries;
    Entry& opening = mRing[next];
    opening.sequence.fetch_add(1, std::memory_order_acq_rel);
    opening.startHostTime.store(mHostTime, std::memory_order_relaxed);
    // Marks the entry as still open: no unsigned host time is below 0, so the search in
    // MapHostTime cannot match it.
    opening.endHostTime.store(0, std::memory_order_relaxed);
    opening.sampleTime.store(timestamp.mSampleTime, std::memory_order_relaxed);
    opening.frames.store(frames, std::memory_order_relaxed);
    opening.sequence.fetch_add(1, std::memory_order_release);
    mWriteIndex.store(next, std::memory_order_release);
    return noErr;
}

bool KVTransport::TimeMapper::Read(UInt32 index, EntryValues& values) const
{
    const Entry& entry = mRing[index];
    const UInt32 before = entry.sequence.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    values.startHostTime = entry.startHostTime.load(std::memory_order_relaxed);
    values.endHostTime = entry.endHostTime.load(std::memory_order_relaxed);
    values.sampleTime = entry.sampleTime.load(std::memory_order_relaxed);
    values.frames = entry.frames.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed sequence means a write overlapped the loads, so the values may be mixed. Entries
    // with 0 frames were never filled; refusing them also keeps frames - 1 in MapHostTime from
    // wrapping around.
    return entry.sequence.load(std::memory_order_relaxed) == before && values.frames > 0;
}

bool KVTransport::TimeMapper::MapHostTime(UInt64 hosttime, Float64& start, Float64& last)
{
    EntryValues values;
    // Tries the entry of the last successful search first, since neighbouring queries often fall
    // into the same buffer.
    const UInt32 found = mFoundIndex.load(std::memory_order_relaxed);
    bool match = Read(found, values) && values.startHostTime <= hosttime && hosttime <= values.endHostTime;
    if (!match) {
        const UInt32 write = mWriteIndex.load(std::memory_order_acquire);
        // Scans from older to newer entries, leaving out the open one at write and the two after
        // it, which the render thread overwrites next. With write at 30, the indexes run from 1,
        // since (30 + 3) % 32 is 1, up to 29.
        for (UInt32 i = 0; i < kEntries - 3 && !match; ++i) {
            const UInt32 index = (write + 3 + i) % kEntries;
            match = Read(index, values) && values.startHostTime <= hosttime && hosttime < values.endHostTime;
            if (match)
                mFoundIndex.store(index, std::memory_order_relaxed);
        }
    }
    if (!match)
        return false;
    start = values.sampleTime;
    // The result is the whole buffer's range, not an interpolated frame: 512 frames at 1024 give
    // 1024 and 1535. Without a match, both outputs stay untouched.
    last = values.sampleTime + (values.frames - 1);
    return true;
}

void KVTransport::TimeMapper::Reset()
{
    mHostTime = 0;
    for (Entry& entry : mRing) {
        // The two increments leave the sequence even but different, so a Read under way across the
        // reset rejects what it loaded.
        entry.sequence.fetch_add(1);
        entry.startHostTime.store(0);
        entry.endHostTime.store(0);
        entry.sampleTime.store(0.0);
        entry.frames.store(0);
        entry.sequence.fetch_add(1);
    }
    mWriteIndex.store(0);
    mFoundIndex.store(0);
}
