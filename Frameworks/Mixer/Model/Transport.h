#pragma once
// KVTransport: a mixer's clock in sequence sample frames. It locates by setting
// the start frame of the mixer's sequence-time unit, starts and stops the
// mixer's graph, follows the position after every rendered buffer, maps host
// times back to the sequence frames that played at them, and tells observers
// about locates, rendered buffers and the output stopping.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/RealtimeSnapshot.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/RenderHook.h"

class KVPartOwner;
class KVModule;

class KVTransport {
public:
    class LocateObserver {
    public:
        virtual ~LocateObserver() = default;
        virtual void Locate(Float64 sampletime) = 0;
    };

    struct StopNotifier {
        KVTransportStoppedNotifierUPP notifier;
        void* refcon;
        bool operator==(const StopNotifier&) const = default;
    };

    // Which observer list an observer joins: called on every locate, or after every rendered buffer.
    enum ObserverList { kLocateObservers, kTransportObservers };

    class TimeMapper : public KVRenderHook {
    public:
        static constexpr UInt32 kEntries = 32;

        explicit TimeMapper(KVTransport* transport)
            : mTransport(transport)
        {
            Reset();
        }
        OSStatus PostRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
            const AudioBufferList& data) override;
        void SetHostTime(UInt64 hosttime) { mHostTime = hosttime; }
        bool MapHostTime(UInt64 hosttime, Float64& start, Float64& last);
        void Reset();

    private:
        // Each entry carries a sequence number, odd while the render thread writes it,
        // so a reader on another thread never takes a torn entry.
        struct Entry {
            std::atomic<UInt32> sequence { 0 };
            std::atomic<UInt64> startHostTime { 0 };
            std::atomic<UInt64> endHostTime { 0 };
            std::atomic<Float64> sampleTime { 0.0 };
            std::atomic<UInt32> frames { 0 };
        };
        struct EntryValues {
            UInt64 startHostTime;
            UInt64 endHostTime;
            Float64 sampleTime;
            UInt32 frames;
        };
        bool Read(UInt32 index, EntryValues& values) const;

        KVTransport* mTransport;
        UInt64 mHostTime = 0;
        std::atomic<UInt32> mWriteIndex { 0 };
        std::atomic<UInt32> mFoundIndex { 0 };
        Entry mRing[kEntries];
    };

    class OutputTimeCollector : public KVRenderHook {
    public:
        explicit OutputTimeCollector(TimeMapper* mapper)
            : mMapper(mapper)
        {
        }
        OSStatus PreRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
            const AudioBufferList& data) override;

    private:
        TimeMapper* mMapper;
    };

    KVTransport(KVPartOwner* mixer, KVModule* timemodule);
    ~KVTransport();
    KVTransport(const KVTransport&) = delete;
    KVTransport& operator=(const KVTransport&) = delete;

    void Start();
    void Stop();
    bool IsPlaying() const { return mPlaying; }
    void SetStartTime(Float64 time);
    Float64 GetStartTime() const { return mStartTime; }
    void SetEndTime(Float64 time);
    Float64 GetEndTime() const { return mEndTime; }
    Float64 GetCurrentLocation() const { return mCurrentLocation.load(); }
    Float64 GetCurrentTime();
    bool MapHostTime(UInt64 hosttime, Float64& start, Float64& last)
    {
        return mTimeMapper.MapHostTime(hosttime, start, last);
    }

    void AddObserver(LocateObserver* observer, ObserverList list);
    bool RemoveObserver(LocateObserver* observer, ObserverList list);
    void AddObserver(KVLocateObserverUPP observer, void* refcon, ObserverList list);
    bool RemoveObserver(KVLocateObserverUPP observer, void* refcon, ObserverList list);
    void FireObservers(ObserverList list, Float64 sampletime);

    void AddStopNotifier(KVTransportStoppedNotifierUPP notifier, void* refcon);
    bool RemoveStopNotifier(KVTransportStoppedNotifierUPP notifier, void* refcon);
    static void FireStoppedNotifiers(KVTransport* transport);

    // The transport's entry of a mixer state list: its location. Deserialize locates there.
    foundation::PropertyList Serialize() const;
    void Deserialize(const foundation::PropertyList& state);

    // The two hooks, for the mixer that hangs them on its meter and its graph.
    TimeMapper& GetTimeMapper() { return mTimeMapper; }
    OutputTimeCollector& GetOutputTimeCollector() { return mOutputTimeCollector; }

private:
    class UPPWrapper;
    using ObserverVector = std::vector<LocateObserver*>;
    RealtimeSnapshot<ObserverVector>& ListOf(ObserverList list);

    TimeMapper mTimeMapper;
    OutputTimeCollector mOutputTimeCollector;
    KVPartOwner* mMixer;
    KVModule* mTimeModule;
    Float64 mStartTime = 0.0;
    std::atomic<Float64> mCurrentLocation { 0.0 };
    Float64 mEndTime = 0.0;
    bool mPlaying = false;
    RealtimeSnapshot<ObserverVector> mLocateObservers;
    RealtimeSnapshot<ObserverVector> mTransportObservers;
    std::vector<StopNotifier> mStopNotifiers;
    std::mutex mStopNotifierMutex;
    std::vector<std::unique_ptr<UPPWrapper>> mWrappers;
};
