#pragma once
// What the Middleman asks of the MIDI control surface hosted on the sequencer
// thread. This default drives no surface; the MIDI subsystem supplies the
// working one through MidiServices.
class LoopModel;

class MidiControlSurface {
public:
    virtual ~MidiControlSurface() = default;

    virtual void setModel(LoopModel* model) { }
};
