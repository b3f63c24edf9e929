#pragma once
// What the Levelmeter measures, block by block: each channel's peak in its
// meter, a clip light per channel and the peak hold with its readout in dB below
// full scale, while the input passes to the output. It needs no editor, so a
// program that only renders effects can run it.
//
// The render thread writes the meters, the hold and the flags; the editor's idle
// tick and its clicks read and clear them. Each is one relaxed atomic word: a
// lost update only touches the display.
#include "Harnix/DSP/SDXfer.h"
#include "Harnix/Dynamics/CLMMeter.h"

#include <atomic>
#include <cstdint>

class LevelMeasurement {
public:
    // The readout before any level: 96 dB below full scale.
    static constexpr float kNoReadout = 96.0f;

    LevelMeasurement();

    // One block of two channels; a missing input sets its meter to 0, an output is written unless it is the input.
    void Measure(const SDXfer* inputs, const SDXfer* outputs);
    void ResetMeters();
    void ClearClipLights();
    void ClearHold();
    // Whether the readout changed since the last call.
    bool TakeReadoutChange() { return m_lReadoutChanged.exchange(0, std::memory_order_acquire) != 0; }

    CLMMeter& Meter(int channel) { return m_meters[channel & 1]; }
    float PeakHold() const { return m_fPeakHold.load(std::memory_order_relaxed); }
    float Readout() const { return m_fReadout.load(std::memory_order_relaxed); }
    bool Clipped(int channel) const { return m_lClip[channel & 1].load(std::memory_order_relaxed) != 0; }

private:
    CLMMeter m_meters[2];
    std::atomic<float> m_fPeakHold { 0.0f };
    std::atomic<float> m_fReadout { kNoReadout };
    // Set at construction so that the first idle tick writes the readout.
    std::atomic<std::int32_t> m_lReadoutChanged { 1 };
    std::atomic<std::int32_t> m_lClip[2] { 0, 0 };
};
