#pragma once
// The MIDI subsystem as the Middleman sees it: opening and closing it, making
// the sync engine and the control surface of the sequencer thread, and the
// output ports the settings offer. The default is the working MIDI subsystem;
// tests install their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Middleman/MidiControlSurface.h"
#include "Middleman/MidiSync.h"

class MiddleMan;

class MidiServices {
public:
    virtual ~MidiServices() = default;

    // The installed services, or the default.
    static MidiServices& current();
    // Null installs the default again. The services must outlive every MiddleMan.
    static void install(MidiServices* services);

    // Called when the sequencer thread starts; a subsystem that exists already stays as it is.
    virtual void OpenMidi(MiddleMan* owner);
    // The subsystem without virtual endpoints, unless one exists; an application calls it
    // before it makes its MiddleMan.
    virtual void OpenNullMidi();
    virtual void CloseMidi();
    // Made on the sequencer thread when it starts.
    virtual std::unique_ptr<MidiSync> newSync();
    // parameterOverride: where the surface's moves go so that the engine follows at once.
    virtual std::unique_ptr<MidiControlSurface> newControlSurface(
        std::function<void(int row, int parameter, float value)> parameterOverride);
    virtual std::vector<std::string> getOutputNames();
    virtual int getIndexFromID(int portID);
    virtual int getIDFromIndex(int index);
};
