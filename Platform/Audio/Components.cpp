/*
 * Puts free functions over ComponentRegistry and turns its false and null answers into status
 * codes. Opening adds an instance record, then runs the component's routine, and drops the record
 * again if that fails; closing runs the routine first and drops the record afterwards. In between,
 * CallComponentDispatch passes calls to the routine with the instance's storage without consulting
 * the registry, so an instance must stay open while a call into it runs.
 */
#include "Audio/Components.h"

#include "Audio/ComponentRegistry.h"
#include "Audio/Realtime.h"

Component RegisterComponent(const ComponentDescription* description, ComponentRoutine routine, SInt16 global,
    const char* name, const char* info)
{
    NOT_REALTIME;
    if (!description || !routine)
        return nullptr;
    return ComponentRegistry::shared().registerComponent(
        *description, routine, global & registerComponentGlobal, name, info);
}

OSStatus UnregisterComponent(Component component)
{
    return ComponentRegistry::shared().unregisterComponent(component) ? noErr : invalidComponentID;
}

OSStatus SetDefaultComponent(Component component, SInt16 flags)
{
    // Bad flags are told apart here because the registry answers false for them as well as for an
    // unknown component. A null component skips this test and ends as invalidComponentID.
    if (component && (flags < 0 || flags > defaultComponentAnyFlagsAnyManufacturerAnySubType))
        return paramErr;
    return ComponentRegistry::shared().setDefault(component, flags) ? noErr : invalidComponentID;
}

Component FindNextComponent(Component previous, const ComponentDescription* description)
{
    // All fields are zero, which the registry's matching treats as no restriction, so a null
    // description walks through every registered component.
    static const ComponentDescription any {};
    return ComponentRegistry::shared().findNext(previous, description ? *description : any);
}

SInt32 CountComponents(const ComponentDescription* description)
{
    static const ComponentDescription any {};
    return ComponentRegistry::shared().count(description ? *description : any);
}

OSStatus GetComponentInfo(Component component, ComponentDescription* description, std::string* name, std::string* info)
{
    return ComponentRegistry::shared().info(component, description, name, info) ? noErr : invalidComponentID;
}

Component GetComponentInstanceComponent(ComponentInstance instance)
{
    return ComponentRegistry::shared().componentOf(instance);
}

OSStatus GetComponentInfo(
    ComponentInstance instance, ComponentDescription* description, std::string* name, std::string* info)
{
    Component component = GetComponentInstanceComponent(instance);
    if (!component)
        return badComponentInstance;
    return GetComponentInfo(component, description, name, info);
}

OSStatus OpenAComponent(Component component, ComponentInstance* instance)
{
    NOT_REALTIME;
    if (!instance)
        return paramErr;
    *instance = nullptr;
    auto& registry = ComponentRegistry::shared();
    ComponentInstance opened = registry.addInstance(component);
    if (!opened)
        return invalidComponentID;
    // The routine runs without the registry's lock: a unit asks for its own description while it is built.
    ComponentOpenArgs args { opened };
    ComponentResult status = CallComponent(opened, kComponentOpenSelect, args);
    if (status != noErr) {
        // The caller never sees a half-opened instance: the record goes and the output stays null,
        // while the routine's own status is passed on.
        registry.removeInstance(opened);
        return status;
    }
    *instance = opened;
    return noErr;
}

ComponentInstance OpenComponent(Component component)
{
    ComponentInstance instance = nullptr;
    // The status can be dropped because a failed open leaves instance null, which is this
    // function's only sign of failure.
    OpenAComponent(component, &instance);
    return instance;
}

ComponentInstance OpenDefaultComponent(OSType type, OSType subType)
{
    ComponentDescription description { type, subType, 0, 0, 0 };
    // A component that matches but fails to open does not end the search; the next match is tried,
    // defaults first.
    for (Component c = FindNextComponent(nullptr, &description); c; c = FindNextComponent(c, &description))
        if (ComponentInstance instance = OpenComponent(c))
            return instance;
    return nullptr;
}

OSStatus CloseComponent(ComponentInstance instance)
{
    NOT_REALTIME;
    // Asks the registry's instance set rather than the record itself, so closing the same handle
    // twice in a row gives badComponentInstance the second time.
    if (!GetComponentInstanceComponent(instance))
        return badComponentInstance;
    ComponentCloseArgs args { instance };
    ComponentResult status = CallComponent(instance, kComponentCloseSelect, args);
    // The record goes even when the routine reports an error, so the handle is unusable after this
    // call whatever status it answers.
    ComponentRegistry::shared().removeInstance(instance);
    return status;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (instance)
        instance->storage = storage;
}

void* GetComponentInstanceStorage(ComponentInstance instance) { return instance ? instance->storage : nullptr; }

SInt32 ComponentFunctionImplemented(ComponentInstance instance, SInt16 selector)
{
    ComponentCanDoArgs args { selector };
    return CallComponent(instance, kComponentCanDoSelect, args);
}

SInt32 GetComponentVersion(ComponentInstance instance)
{
    ComponentParameters params { 0, 0, kComponentVersionSelect, nullptr };
    return CallComponentDispatch(instance, &params);
}

ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params)
{
    if (!instance || !instance->routine)
        return badComponentInstance;
    if (!params)
        return paramErr;
    // The storage is read afresh for each call. It is null until SetComponentInstanceStorage is
    // called, so a routine must expect null when it is first opened.
    return instance->routine(params, instance->storage);
}
