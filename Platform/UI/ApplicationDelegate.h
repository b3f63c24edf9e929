#pragma once
// What an application answers for the whole process: its playback facade and that facade's
// owner, which frameworks ask for by these names, and the launch and termination hooks.
#include "Foundation/Object.h"

namespace ui {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // Not owned by the caller; null when the program has none.
    virtual foundation::Object* configuration() { return nullptr; }
    virtual foundation::Object* middleMan() { return nullptr; }

    virtual void applicationDidFinishLaunching() { }
    virtual void applicationWillTerminate() { }
};

} // namespace ui
