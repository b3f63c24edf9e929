#pragma once
// The component manager: an in-process registry of components, each a
// description, a name and an entry routine that receives every call to its
// open instances as a selector and a typed argument block.
#include <string>

#include "Audio/CoreAudioTypes.h"

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

struct ComponentRecord;
struct ComponentInstanceRecord;
using Component = ComponentRecord*;
using ComponentInstance = ComponentInstanceRecord*;
using ComponentResult = SInt32;

// One call: the selector and a pointer to that selector's argument block
// (paramSize is the block's size in bytes).
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    void* params;
};

// The entry of a component: the call and the instance's storage.
using ComponentRoutine = ComponentResult (*)(ComponentParameters* params, void* storage);

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
};

// Argument blocks of the component manager's own selectors.
struct ComponentOpenArgs {
    ComponentInstance instance;
};
struct ComponentCloseArgs {
    ComponentInstance instance;
};
struct ComponentCanDoArgs {
    SInt16 selector;
};

inline constexpr OSStatus invalidComponentID = -3000;
// No component of the asked type and subtype could be opened.
inline constexpr OSStatus cantFindHandler = -2003;
inline constexpr OSStatus badComponentType = -2005;
inline constexpr OSStatus badComponentInstance = SInt32(0x80008001u);
inline constexpr OSStatus badComponentSelector = SInt32(0x80008002u);

enum : SInt16 {
    registerComponentLocal = 0,
    registerComponentGlobal = 1,
};

// Flags of SetDefaultComponent: which fields a search may leave open and still find the default.
enum : SInt16 {
    defaultComponentIdentical = 0,
    defaultComponentAnyFlags = 1,
    defaultComponentAnyManufacturer = 2,
    defaultComponentAnySubType = 4,
    defaultComponentAnyFlagsAnyManufacturerAnySubType = 7,
};

// Registers a component; the name may be null or empty. Answers null when the
// description or the routine is missing.
Component RegisterComponent(const ComponentDescription* description, ComponentRoutine routine, SInt16 global,
    const char* name, const char* info);
// Removes a component from searches. Its open instances keep working until closed.
OSStatus UnregisterComponent(Component component);
OSStatus SetDefaultComponent(Component component, SInt16 flags);

// Searches from the component after previous (null: from the start). Zero
// type, subtype and manufacturer match anything; flags are compared under the
// mask. Components set as default come first.
Component FindNextComponent(Component previous, const ComponentDescription* description);
SInt32 CountComponents(const ComponentDescription* description);

// Description, name and information text; any output may be null.
OSStatus GetComponentInfo(Component component, ComponentDescription* description, std::string* name, std::string* info);
OSStatus GetComponentInfo(
    ComponentInstance instance, ComponentDescription* description, std::string* name, std::string* info);
Component GetComponentInstanceComponent(ComponentInstance instance);

OSStatus OpenAComponent(Component component, ComponentInstance* instance);
ComponentInstance OpenComponent(Component component);
// Opens the first component found for a type and subtype (0 = any).
ComponentInstance OpenDefaultComponent(OSType type, OSType subType);
OSStatus CloseComponent(ComponentInstance instance);

void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);

// True when the instance serves the selector (the can-do call).
SInt32 ComponentFunctionImplemented(ComponentInstance instance, SInt16 selector);
SInt32 GetComponentVersion(ComponentInstance instance);

// Delivers one call to the instance's routine; takes no lock, so render calls may use it.
ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params);

// A call that takes no argument block.
inline ComponentResult CallComponent(ComponentInstance instance, SInt16 selector)
{
    ComponentParameters params { 0, 0, selector, nullptr };
    return CallComponentDispatch(instance, &params);
}

template <class Args> ComponentResult CallComponent(ComponentInstance instance, SInt16 selector, Args& args)
{
    static_assert(sizeof(Args) < 256);
    ComponentParameters params { 0, UInt8(sizeof(Args)), selector, &args };
    return CallComponentDispatch(instance, &params);
}

// The argument block of a call, or null when the block is not of that size.
template <class Args> Args* ComponentArguments(const ComponentParameters* params)
{
    return params && params->params && params->paramSize == sizeof(Args) ? static_cast<Args*>(params->params) : nullptr;
}
