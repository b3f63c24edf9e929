/*
 * Translates between MIDI bytes and row parameter values, in both directions. An incoming message
 * is decoded, matched to a row, passed to the parameter override and then stored in the row, which
 * is marked for redrawing. An outgoing value is encoded and handed to MidiOut, and a refresh
 * repeats that for the strips one by one. The song reference is shared state under the mutex: the
 * methods copy it out and work on the copy, so a song replaced meanwhile stays alive until they
 * are done.
 */
#include "Middleman/ControlSurface.h"

#include <algorithm>
#include <cmath>

#include "Document/LoopModel.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/MIDIExports.h"
#include "Plinthe/Support/GainUtilities.h"

namespace {

// To the nearest step, so that a position read from the surface goes back to it unchanged.
int DataByte(double value)
{
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(value > 0))
        return 0;
    // A half step rounds up: a button value of 0.5 comes in as 63.5 and leaves as 64.
    return int(std::min(127L, std::lround(value)));
}

} // namespace

extern "C" int controlDataToMidi(const ControlData* control, int* status, int* data1, int* data2)
{
    // The track is added to a status byte or a note number, so one out of range would name another
    // control: solo on track 8 would be note 16, the mute button of track 0.
    if (!control || !status || !data1 || !data2 || control->track < 0 || control->track >= ControlSurface::kStrips)
        return 0;
    *status = *data1 = *data2 = 0;
    switch (control->parameter) {
    case ControlSurface::kVolume:
        // The fader position of the volume, over the fader's 127 steps.
        *status = 0xE0 + control->track;
        *data2 = DataByte(untaperGain(control->value) * 127.0);
        return 1;
    // Mute on track 2 is note 18 and solo is note 10; a value of 1 gives velocity 127.
    case ControlSurface::kMute:
    case ControlSurface::kSolo:
        *status = 0x90;
        *data1 = (control->parameter == ControlSurface::kMute ? 16 : 8) + control->track;
        *data2 = DataByte(double(control->value) * 127.0);
        return 1;
    case ControlSurface::kPan:
    case ControlSurface::kTranspose:
        return 1;
    default:
        return 0;
    }
}

extern "C" int midiToControlData(int status, int data1, int data2, ControlData* control)
{
    if (!control)
        return 0;
    const int value = std::clamp(data2, 0, 127);
    // The mask alone would let 0x1E0 through, hence the upper limit as well.
    if ((status & 0xF0) == 0xE0 && status <= 0xEF) {
        *control = { status & 0x0F, ControlSurface::kVolume, taperGain(float(value) / 127.0f) };
        return 1;
    }
    if ((status & 0xF0) != 0x90 || status > 0x9F)
        return 0;
    if (data1 >= 16 && data1 < 24) {
        *control = { data1 - 16, ControlSurface::kMute, float(value) };
        return 1;
    }
    if (data1 >= 8 && data1 < 16) {
        *control = { data1 - 8, ControlSurface::kSolo, float(value) };
        return 1;
    }
    return 0;
}

ControlSurface::ControlSurface(ParameterOverride parameterOverride)
    : m_parameterOverride(std::move(parameterOverride))
{
}

ControlSurface::~ControlSurface() = default;

void ControlSurface::setModelForControlSurface(LoopModel* model)
{
    std::lock_guard lock(m_mutex);
    m_model = foundation::Ref<LoopModel>(model);
}

foundation::Ref<LoopModel> ControlSurface::modelForControlSurface() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

bool ControlSurface::recieveParameter(double, int status, int data1, int data2)
{
    const foundation::Ref<LoopModel> model = modelForControlSurface();
    ControlData control;
    if (!model || !midiToControlData(status, data1, data2, &control))
        return false;
    if (std::uint32_t(control.track) >= model->numberOfRows())
        return false;
    LoopRow* row = model->rowAtIndex(std::uint32_t(control.track));
    FOUNDATION_REQUIRE(row);
    LoopParameterList* parameters = row->parameters();
    FOUNDATION_REQUIRE(parameters);
    // A button is on for any velocity, off for a note on with velocity 0.
    const float value = control.parameter == kVolume ? control.value : (control.value != 0 ? 1.0f : 0.0f);
    // The override gets the same on/off value as the row below, not the raw velocity.
    if (m_parameterOverride)
        m_parameterOverride(control.track, control.parameter, value);
    parameters->setParameterValue(std::uint32_t(control.parameter), value);
    row->setNeedsUIRefresh(true);
    return true;
}

bool ControlSurface::sendParameter(double, int track, int parameter, float value)
{
    const ControlData control { track, parameter, value };
    int status = 0, data1 = 0, data2 = 0;
    if (!controlDataToMidi(&control, &status, &data1, &data2))
        return false;
    // A status of 0 marks a mapped control without a message, which still counts as success.
    if (status)
        MidiOut(status, data1, data2);
    return true;
}

void ControlSurface::RefreshEntireControlSurface()
{
    const foundation::Ref<LoopModel> model = modelForControlSurface();
    const int rows = model ? int(std::min<std::uint32_t>(model->numberOfRows(), kStrips)) : 0;
    for (int track = 0; track < rows; ++track) {
        LoopRow* row = model->rowAtIndex(std::uint32_t(track));
        LoopParameterList* parameters = row ? row->parameters() : nullptr;
        for (int parameter : { kVolume, kPan, kSolo, kMute })
            sendParameter(
                0, track, parameter, parameters ? parameters->parameterValue(std::uint32_t(parameter)) : 0.0f);
        sendParameter(0, track, kTranspose, 0);
    }
    // Strips the song has no row for: fader down, buttons off.
    for (int track = rows; track < kStrips; ++track) {
        // Volume is in decibels, so a 0 here would put the fader at unity gain and not at the
        // bottom.
        sendParameter(0, track, kVolume, kTaperSilenceDb);
        for (int parameter : { kPan, kSolo, kMute, kTranspose })
            sendParameter(0, track, parameter, 0);
    }
}
