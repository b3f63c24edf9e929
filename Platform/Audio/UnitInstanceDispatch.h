#pragma once
// The dispatch every unit of this layer shares: its component entry hands each selector to
// the object kept as the instance's storage, and the property selectors to the object's
// GetPropertyInfo, GetProperty and SetProperty.
#include <new>
#include <optional>

#include "Audio/AudioUnitTypes.h"
#include "Audio/Components.h"

// A missing object answers badComponentInstance, close deletes it, any other selector goes
// to its Dispatch; running out of memory answers memFullErr.
template <class Unit> ComponentResult DispatchToUnitInstance(ComponentParameters* params, void* storage)
{
    auto* unit = static_cast<Unit*>(storage);
    if (!unit)
        return badComponentInstance;
    if (params->what == kComponentCloseSelect) {
        delete unit;
        return noErr;
    }
    try {
        return unit->Dispatch(params);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

// The answer to a property selector, or nothing for any other selector.
template <class Unit> std::optional<ComponentResult> DispatchPropertySelector(Unit& unit, ComponentParameters* params)
{
    switch (params->what) {
    case kAudioUnitGetPropertyInfoSelect:
        if (auto* args = ComponentArguments<AudioUnitGetPropertyInfoArgs>(params))
            return unit.GetPropertyInfo(*args);
        return paramErr;
    case kAudioUnitGetPropertySelect:
        if (auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params))
            return unit.GetProperty(*args);
        return paramErr;
    case kAudioUnitSetPropertySelect:
        if (auto* args = ComponentArguments<AudioUnitSetPropertyArgs>(params))
            return unit.SetProperty(*args);
        return paramErr;
    default:
        return std::nullopt;
    }
}
