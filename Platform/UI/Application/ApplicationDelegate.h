#pragma once
// What an application answers for the whole process: its playback facade and that facade's
// owner, which frameworks ask for by these names, and the hooks of launching, opening files
// and termination.
#include <string>

#include "Foundation/Object.h"

namespace ui {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // Not owned by the caller; null when the program has none.
    virtual foundation::Object* configuration() { return nullptr; }
    virtual foundation::Object* middleMan() { return nullptr; }

    virtual void applicationDidFinishLaunching() { }
    // A file handed to the program (its command line, or a recent document); true when opened.
    // A delegate that answers false leaves the file to the document controller.
    virtual bool applicationOpenFile(const std::string& path) { return false; }
    // Whether an untitled document opens at launch when no file was handed over.
    virtual bool applicationShouldOpenUntitledFile() { return false; }
    virtual void applicationWillTerminate() { }
};

} // namespace ui
