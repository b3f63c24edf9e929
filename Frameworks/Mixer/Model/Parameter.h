#pragma once
// KVParameter: one parameter of a module's audio unit. It keeps the description
// the unit reported and a cached current value, which survives while the module
// is not installed and is pushed into every new unit instance. Values are set at
// once or posted for a sequence time through the owner's timed event queue;
// notifiers hear every new value, on the thread that sets it (the render thread
// for posted values and ramps).
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioUnitTypes.h"
#include "Audio/RealtimeSnapshot.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/TimedValueTarget.h"

class KVModule;

class KVParameter : public KVTimedValueTarget {
public:
    class KVValueNotifier {
    public:
        virtual ~KVValueNotifier() = default;
        // Runs on the thread that sets the value, possibly the render thread: must not block.
        virtual void Notify(Float32 value) = 0;
    };

    class KVValueNotifierUPPWrapper : public KVValueNotifier {
    public:
        KVValueNotifierUPPWrapper(KVValueNotifierUPP callback, void* context)
            : mCallback(callback)
            , mContext(context)
        {
        }
        void Notify(Float32 value) override { InvokeKVValueNotifierUPP(mContext, value, mCallback); }
        bool Matches(KVValueNotifierUPP callback, void* context) const
        {
            return mCallback == callback && mContext == context;
        }

    private:
        KVValueNotifierUPP mCallback;
        void* mContext;
    };

    KVParameter(KVModule* module, AudioUnitParameterID parameterID, const AudioUnitParameterInfo& info,
        AudioUnitScope scope, AudioUnitElement element);
    // Drops every timed value of this parameter still queued in its graph, then lets go of
    // its callback notifiers. While the graph renders this may wait up to about 200 ms.
    ~KVParameter() override;
    KVParameter(const KVParameter&) = delete;
    KVParameter& operator=(const KVParameter&) = delete;

    static bool ParameterExists(const KVParameter* parameter);

    KVModule* GetModule() const { return mModule; }
    AudioUnitParameterID GetParameterID() const { return mParameterID; }
    AudioUnitScope GetScope() const { return mScope; }
    AudioUnitElement GetElement() const { return mElement; }
    const AudioUnitParameterInfo& GetInfo() const { return mInfo; }

    std::string CopyName() const;
    void GetRangeInfo(Float32& minimum, Float32& maximum, Float32& defaultValue, UInt32& unit) const;
    void GetRangeInfo(Float32& minimum, Float32& maximum, Float32& defaultValue, UInt32& unit, UInt32& flags) const;
    bool IsRealtime() const;
    // Asks the unit until it once answers; false without asking for parameters that are not indexed.
    bool HasValueNames();
    std::optional<std::vector<std::string>> CopyValueNames();

    virtual Float32 GetCurrentValue();
    virtual Float32 GetCurrentValueFromAudioUnit();
    // Raises the unit's refusal as a KVError; the cached value and the notifiers are then untouched.
    virtual void SetValue(Float32 value, UInt32 sampleOffset);
    void SetCurrentValue(Float32 value);
    // Times are sequence sample frames; a parameter of a module in no graph refuses with -50.
    virtual void PostValueAtTime(Float32 value, Float64 time);
    virtual void PostRamp(Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime);
    virtual void PostComplexRamp(KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime);

    // Calls the notifier at once with the current value.
    void AddNotifier(KVValueNotifier* notifier);
    bool RemoveNotifier(KVValueNotifier* notifier);
    void FireNotifiers(Float32 value);
    void AddNotifier(KVValueNotifierUPP callback, void* context);
    bool RemoveNotifier(KVValueNotifierUPP callback, void* context);

    OSStatus ApplyTimedValue(Float32 value, UInt32 sampleOffset) override;
    bool IsGraphRunning() const override;

protected:
    // Sets the value on the unit, then caches it and fires the notifiers; answers the unit's status
    // instead of throwing, since the render thread applies timed values through it. Derived
    // parameters that act on values of their own replace this.
    virtual OSStatus TrySetValue(Float32 value, UInt32 sampleOffset);

private:
    KVModule* mModule;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
    AudioUnitParameterInfo mInfo;
    std::atomic<Float32> mCurrentValue;
    std::optional<std::vector<std::string>> mValueNames;
    RealtimeSnapshot<std::vector<KVValueNotifier*>> mNotifiers;
    std::vector<std::unique_ptr<KVValueNotifierUPPWrapper>> mOwnedNotifiers;
};
