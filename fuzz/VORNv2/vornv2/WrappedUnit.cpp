/*
 * Opens and initialises a new gate unit per call, aborting if any step fails, after registering
 * the wrapper's components once per process.
 */
#include "WrappedUnit.h"

#include "VORNv2/VORNExports.h"

namespace fuzzsupport {

AudioUnit OpenWrappedGate()
{
    static const bool entered = [] {
        VORNEnter();
        return true;
    }();
    (void)entered;
    AudioUnit unit = nullptr;
    Component component = FindNextComponent(nullptr, &kWrappedNoiseGate);
    if (!component || OpenAComponent(component, &unit) != noErr || AudioUnitInitialize(unit) != noErr)
        std::abort();
    return unit;
}

} // namespace fuzzsupport
