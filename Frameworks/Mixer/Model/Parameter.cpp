/*
 * Keeps one parameter's reported description and cached value, and carries new values to its
 * module's unit. Immediate sets and timed values both end in TrySetValue, which goes to the unit
 * first, then the cache, then the notifiers, so a refused value changes neither of the latter two.
 * Posting hands the value or ramp to the graph owner, and the cache follows when ApplyTimedValue
 * is called back. A process-wide registry, guarded by its own mutex, records which parameters are
 * alive, from construction until the start of destruction.
 */
#include "Mixer/Model/Parameter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/Module.h"

namespace {

const char* const kParameterSource = "Model/Parameter";

// Every parameter alive in the process; control threads only, but from any of them.
struct ParameterRegistry {
    std::mutex mutex;
    std::unordered_set<const KVParameter*> parameters;
};

// The registry is allocated once and not freed, so a parameter destroyed during static destruction
// can still lock it and erase itself.
ParameterRegistry& TotalParameterList()
{
    static ParameterRegistry* registry = new ParameterRegistry;
    return *registry;
}

} // namespace

// The cached value starts at the unit's reported default, not at its present setting;
// GetCurrentValueFromAudioUnit fetches that.
KVParameter::KVParameter(KVModule* module, AudioUnitParameterID parameterID, const AudioUnitParameterInfo& info,
    AudioUnitScope scope, AudioUnitElement element)
    : mModule(module)
    , mParameterID(parameterID)
    , mScope(scope)
    , mElement(element)
    , mInfo(info)
    , mCurrentValue(info.defaultValue)
{
    // The texts these point at belong to the unit that reported them, which may go first.
    mInfo.unitName = nullptr;
    mInfo.nameString = nullptr;
    mInfo.name[sizeof(mInfo.name) - 1] = '\0';
    auto& registry = TotalParameterList();
    std::lock_guard lock(registry.mutex);
    registry.parameters.insert(this);
}

KVParameter::~KVParameter()
{
    {
        // The inner scope releases the registry lock before the flush below. That flush may wait
        // for the render thread, and holding the lock would stall other threads that create,
        // destroy or look up parameters.
        auto& registry = TotalParameterList();
        std::lock_guard lock(registry.mutex);
        registry.parameters.erase(this);
    }
    // The module is dereferenced here, so it must still be alive when its parameters are
    // destroyed.
    if (mModule && mModule->GetGraphOwner())
        mModule->GetGraphOwner()->FlushEventsForParameter(this);
}

// Compares addresses without dereferencing the argument, so a pointer to a destroyed parameter may
// be passed; null answers false. The answer holds for the moment of the lookup, since the lock is
// released on return.
bool KVParameter::ParameterExists(const KVParameter* parameter)
{
    auto& registry = TotalParameterList();
    std::lock_guard lock(registry.mutex);
    return registry.parameters.contains(parameter);
}

std::string KVParameter::CopyName() const { return std::string(mInfo.name, strnlen(mInfo.name, sizeof(mInfo.name))); }

void KVParameter::GetRangeInfo(Float32& minimum, Float32& maximum, Float32& defaultValue, UInt32& unit) const
{
    minimum = mInfo.minValue;
    maximum = mInfo.maxValue;
    defaultValue = mInfo.defaultValue;
    unit = mInfo.unit;
}

void KVParameter::GetRangeInfo(
    Float32& minimum, Float32& maximum, Float32& defaultValue, UInt32& unit, UInt32& flags) const
{
    GetRangeInfo(minimum, maximum, defaultValue, unit);
    flags = mInfo.flags;
}

bool KVParameter::IsRealtime() const { return !(mInfo.flags & kAudioUnitParameterFlag_NonRealTime); }

// Fetches the names at most once successfully and keeps them. A missing unit or a refusal is not
// remembered, so a later call asks again, for example once the module is installed.
bool KVParameter::HasValueNames()
{
    if (mValueNames)
        return true;
    if (mInfo.unit != kAudioUnitParameterUnit_Indexed)
        return false;
    AudioUnit unit = mModule ? mModule->GetUnit() : nullptr;
    if (!unit)
        return false;
    UInt32 size = 0;
    Boolean writable = false;
    // For this property the element argument carries the parameter ID. The size check confirms
    // that the unit answers with a pointer to a string vector before one is received.
    if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterValueStrings, mScope, mParameterID, &size, &writable)
            != noErr
        || size != sizeof(std::vector<std::string>*))
        return false;
    std::vector<std::string>* names = nullptr;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, mScope, mParameterID, &names, &size)
            != noErr
        || size != sizeof(names) || !names) {
        delete names;
        return false;
    }
    // The vector behind the pointer now belongs to this call: its strings move into the cache and
    // the emptied vector is freed on return.
    std::unique_ptr<std::vector<std::string>> owned(names);
    mValueNames = std::move(*owned);
    return true;
}

std::optional<std::vector<std::string>> KVParameter::CopyValueNames()
{
    if (!HasValueNames())
        return std::nullopt;
    return mValueNames;
}

Float32 KVParameter::GetCurrentValue() { return mCurrentValue.load(); }

Float32 KVParameter::GetCurrentValueFromAudioUnit()
{
    if (mModule) {
        // Seeded with the cached value, so a query that leaves it untouched leaves the cache as it
        // was. Notifiers are not fired for a value read back this way.
        Float32 value = mCurrentValue.load();
        mModule->GetParameterValue(mParameterID, mScope, mElement, value);
        mCurrentValue.store(value);
    }
    return mCurrentValue.load();
}

// Without a module there is no unit to refuse, so the value is cached and the notifiers hear it.
OSStatus KVParameter::TrySetValue(Float32 value, UInt32 sampleOffset)
{
    if (mModule)
        if (OSStatus status = mModule->TrySetParameterValue(mParameterID, mScope, mElement, value, sampleOffset);
            status != noErr)
            return status;
    mCurrentValue.store(value);
    FireNotifiers(value);
    return noErr;
}

void KVParameter::SetValue(Float32 value, UInt32 sampleOffset)
{
    if (OSStatus status = TrySetValue(value, sampleOffset); status != noErr)
        throw KVError(status, "status", "Model/Module", __LINE__);
}

void KVParameter::SetCurrentValue(Float32 value) { SetValue(value, 0); }

// Returns the status where SetValue throws, so that no refusal raises an exception on the render
// thread.
OSStatus KVParameter::ApplyTimedValue(Float32 value, UInt32 sampleOffset) { return TrySetValue(value, sampleOffset); }

// False without a module or an owner; KVParameterEventQueue then flushes on the calling thread
// instead of waiting for a render.
bool KVParameter::IsGraphRunning() const
{
    KVGraphOwner* owner = mModule ? mModule->GetGraphOwner() : nullptr;
    return owner && owner->IsRenderingConcurrently();
}

void KVParameter::PostValueAtTime(Float32 value, Float64 time)
{
    KVGraphOwner* owner = mModule ? mModule->GetGraphOwner() : nullptr;
    KVRequire(owner != NULL, paramErr, kParameterSource);
    owner->PostParameterValueAtTime(this, value, time);
}

void KVParameter::PostRamp(Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime)
{
    KVGraphOwner* owner = mModule ? mModule->GetGraphOwner() : nullptr;
    KVRequire(owner != NULL, paramErr, kParameterSource);
    owner->PostParameterRamp(this, startValue, startTime, endValue, endTime);
}

void KVParameter::PostComplexRamp(KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime)
{
    KVGraphOwner* owner = mModule ? mModule->GetGraphOwner() : nullptr;
    KVRequire(owner != NULL, paramErr, kParameterSource);
    owner->PostComplexParameterRamp(this, supplier, context, startTime, endTime);
}

void KVParameter::AddNotifier(KVValueNotifier* notifier)
{
    // Registered before the first call, so a value set in between is not missed, though it may be
    // heard twice. A notifier added twice is called twice per value, and each removal takes out
    // one entry.
    mNotifiers.update([notifier](auto& list) { list.push_back(notifier); });
    notifier->Notify(mCurrentValue.load());
}

bool KVParameter::RemoveNotifier(KVValueNotifier* notifier)
{
    bool found = false;
    mNotifiers.update([notifier, &found](auto& list) {
        if (auto it = std::find(list.begin(), list.end(), notifier); it != list.end()) {
            list.erase(it);
            found = true;
        }
    });
    // A render still calling the removed notifier finishes before its owner may destroy it.
    mNotifiers.waitForReaders();
    return found;
}

void KVParameter::FireNotifiers(Float32 value)
{
    // The reader stays open across the calls; it is what RemoveNotifier waits for before it
    // returns.
    RealtimeSnapshot<std::vector<KVValueNotifier*>>::Reader notifiers(mNotifiers);
    for (KVValueNotifier* notifier : *notifiers)
        notifier->Notify(value);
}

void KVParameter::AddNotifier(KVValueNotifierUPP callback, void* context)
{
    // The wrapper is held by pointer, so its registered address stays valid when this vector
    // grows.
    mOwnedNotifiers.push_back(std::make_unique<KVValueNotifierUPPWrapper>(callback, context));
    AddNotifier(mOwnedNotifiers.back().get());
}

bool KVParameter::RemoveNotifier(KVValueNotifierUPP callback, void* context)
{
    // Works on a copy because RemoveNotifier changes the list. The first match in registration
    // order goes; notifiers without a wrapper here are passed over.
    std::vector<KVValueNotifier*> registered = mNotifiers.copy();
    for (KVValueNotifier* notifier : registered) {
        auto owned = std::find_if(mOwnedNotifiers.begin(), mOwnedNotifiers.end(),
            [notifier](const auto& wrapper) { return wrapper.get() == notifier; });
        if (owned != mOwnedNotifiers.end() && (*owned)->Matches(callback, context)) {
            // Unregistering comes first: it waits for renders still calling the wrapper, which the
            // erase then destroys.
            RemoveNotifier(notifier);
            mOwnedNotifiers.erase(owned);
            return true;
        }
    }
    return false;
}
