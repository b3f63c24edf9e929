/*
 * Follows two channels with a running peak that outlives the block, so a meter keeps rising until
 * it is reset or its input is missing. The clip lights and a hold shared by both channels come
 * from these peaks, and each has its own reset.
 */
#include "Harnix/Dynamics/LevelMeasurement.h"

#include <cmath>

LevelMeasurement::LevelMeasurement()
{
    for (CLMMeter& meter : m_meters)
        meter.SetResetValue(0.0f);
    ResetMeters();
}

void LevelMeasurement::Measure(const SDXfer* inputs, const SDXfer* outputs)
{
    if (!inputs || !outputs)
        return;
    for (int c = 0; c < 2; ++c) {
        const SDXfer& in = inputs[c];
        const SDXfer& out = outputs[c];
        if (!in.samples) {
            m_meters[c].SetMeter(0.0f);
            continue;
        }
        // Starting from the meter's value carries the peak across blocks.
        float peak = m_meters[c].GetMeter();
        const bool copy = out.samples && out.samples != in.samples;
        for (long i = 0; i < in.frames; ++i) {
            const float x = in.samples[i * in.stride];
            if (copy)
                out.samples[i * out.stride] = x;
            const float magnitude = std::fabs(x);
            if (magnitude > peak)
                peak = magnitude;
        }
        m_meters[c].SetMeter(peak);
        if (peak > 1.0f)
            m_lClip[c].store(1, std::memory_order_relaxed);
    }
    for (CLMMeter& meter : m_meters) {
        const float v = meter.GetMeter();
        // The hold is at least 0, so v is above 0 here and the logarithm stays finite; a peak of
        // 0.5 gives a readout of 6.02.
        if (v > m_fPeakHold.load(std::memory_order_relaxed)) {
            m_fPeakHold.store(v, std::memory_order_relaxed);
            m_fReadout.store(static_cast<float>(-20.0 * std::log10(static_cast<double>(v))), std::memory_order_relaxed);
            // Raised after the readout is stored, with release order: TakeReadoutChange acquires
            // the flag and then sees this readout or a later one.
            m_lReadoutChanged.store(1, std::memory_order_release);
        }
    }
}

void LevelMeasurement::ResetMeters()
{
    for (CLMMeter& meter : m_meters)
        meter.Reset();
}

void LevelMeasurement::ClearClipLights()
{
    m_lClip[0].store(0, std::memory_order_relaxed);
    m_lClip[1].store(0, std::memory_order_relaxed);
}

void LevelMeasurement::ClearHold()
{
    m_fPeakHold.store(0.0f, std::memory_order_relaxed);
    m_fReadout.store(kNoReadout, std::memory_order_relaxed);
    m_lReadoutChanged.store(1, std::memory_order_release);
}
