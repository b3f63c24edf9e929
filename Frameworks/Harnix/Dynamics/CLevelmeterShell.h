#pragma once
// Effect 255 "Levelmeter": a stereo peak meter that passes its input through.
// Two bars, a clip light per channel and a peak-hold readout in dB below full
// scale; it has no controllers and no kernel, the shell measures the audio.
//
// The render thread writes the meters, the hold and the flags; the editor's
// idle tick and its clicks read and clear them. Each is one relaxed atomic
// word: a lost update only touches the display.
#include "Harnix/CFXGraphPlugIn.h"
#include "Harnix/Dynamics/CLMMeter.h"
#include "Harnix/EditorDescription.h"
#include "Harnix/EffectDescription.h"

#include <atomic>
#include <cstdint>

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

    CLMMeter& Meter(int channel) { return m_meters[channel & 1]; }
    float PeakHold() const { return m_fPeakHold.load(std::memory_order_relaxed); }
    float Readout() const { return m_fReadout.load(std::memory_order_relaxed); }
    bool Clipped(int channel) const { return m_lClip[channel & 1].load(std::memory_order_relaxed) != 0; }
    GLevelMeter* Bar(int channel) const { return GetRootView() ? m_pBars[channel & 1] : nullptr; }

private:
    CLMMeter m_meters[2];
    std::atomic<float> m_fPeakHold { 0.0f };
    std::atomic<float> m_fReadout { 96.0f };
    // Set at construction so that the first idle tick writes the readout.
    std::atomic<std::int32_t> m_lReadoutChanged { 1 };
    std::atomic<std::int32_t> m_lClip[2] { 0, 0 };
    GLevelMeter* m_pBars[2] = { nullptr, nullptr };
};
