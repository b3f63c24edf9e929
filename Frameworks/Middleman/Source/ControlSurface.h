#pragma once
// A MIDI control surface of eight channel strips mapped onto the first rows
// of a song: a strip's fader (pitch bend on its channel) sets the row's
// volume, note buttons switch mute (notes 16 to 23) and solo (notes 8 to 15),
// and a refresh brings the surface's faders and buttons up to the song. The
// host feeds it incoming messages; feedback goes out through MidiOut.
#include <functional>
#include <mutex>

#include "Foundation/Ref.h"
#include "Middleman/MidiControlSurface.h"

class LoopModel;

// One surface control: a row (track), a row parameter ID and its value.
struct ControlData {
    int track;
    int parameter;
    float value;
};

// Non-zero when the control has a mapping; status 0 then means it sends nothing (pan, transpose).
// Data bytes are held to 0 to 127.
extern "C" int controlDataToMidi(const ControlData* control, int* status, int* data1, int* data2);
// Non-zero when the message is a strip's fader or button.
extern "C" int midiToControlData(int status, int data1, int data2, ControlData* control);

class ControlSurface final : public MidiControlSurface {
public:
    static constexpr int kStrips = 8;
    // Standard row parameters.
    static constexpr int kVolume = 0, kPan = 1, kMute = 2, kSolo = 3, kTranspose = 5;

    // Where a change goes so that the engine follows at once (the sequencer, by the MiddleMan's
    // parameter override); empty: nowhere.
    using ParameterOverride = std::function<void(int row, int parameter, float value)>;

    explicit ControlSurface(ParameterOverride parameterOverride = {});
    // Where the song's type is complete: the surface holds a reference to it.
    ~ControlSurface() override;

    void setModelForControlSurface(LoopModel* model);
    void setModel(LoopModel* model) override { setModelForControlSurface(model); }
    foundation::Ref<LoopModel> modelForControlSurface() const;

    // Applies one incoming message to the song; NO for no song, another message, or a row it lacks.
    bool recieveParameter(double timeStamp, int status, int data1, int data2);
    // Sends one control's message now; NO when it has no mapping.
    bool sendParameter(double timeStamp, int track, int parameter, float value);
    // The song's state on every strip; strips beyond its rows are silenced.
    void RefreshEntireControlSurface();

private:
    const ParameterOverride m_parameterOverride;
    mutable std::mutex m_mutex;
    foundation::Ref<LoopModel> m_model;
};
