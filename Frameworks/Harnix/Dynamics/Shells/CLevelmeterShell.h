#pragma once
// Effect 255 "Levelmeter": a stereo peak meter that passes its input through.
// Two bars, a clip light per channel and a peak-hold readout in dB below full
// scale; it has no controllers and no kernel, the shell measures the audio
// (LevelMeasurement.h).
#include "Harnix/Dynamics/LevelMeasurement.h"
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"

class GEdit;
class GImageButton;
class GLevelMeter;

class CLevelmeterShell : public CFXGraphPlugIn {
public:
    enum : unsigned long { kSlotClipLeft = 8, kSlotClipRight = 9, kSlotReadout = 10, kSlotCount = 11 };
    // The bars' range: a bar value is this less the meter's pixels.
    static constexpr long kBarRange = 217;

    static const EffectDescription& Description();
    // Its size, slots and background; the shell places its bars, lights and readout itself.
    static const EditorDescription& Editor();

    CLevelmeterShell();

    long OnSetup() override;
    void OnExecute(bool) override;
    long Reset(long) override;
    long SupportsIOConfig(int inputs, int outputs) override { return Description().SupportsIOConfig(inputs, outputs); }
    void ControlChange(long) override { }
    void OnCreateEditor() override;
    void OnOpenEditor() override { }
    void OnSync(int, int) override { }
    void OnIdleTime() override;
    void Listen(GMessage& message) override;

    CLMMeter& Meter(int channel) { return m_measurement.Meter(channel); }
    float PeakHold() const { return m_measurement.PeakHold(); }
    float Readout() const { return m_measurement.Readout(); }
    bool Clipped(int channel) const { return m_measurement.Clipped(channel); }
    GLevelMeter* Bar(int channel) const { return GetRootView() ? m_pBars[channel & 1] : nullptr; }

private:
    LevelMeasurement m_measurement;
    GLevelMeter* m_pBars[2] = { nullptr, nullptr };
};
