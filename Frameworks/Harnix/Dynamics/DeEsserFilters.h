#pragma once
// The coefficients of the de-esser: a band-pass detector at the detector
// frequency (two equal sections, its gain raised by the sensitivity) and a
// band cut at the suppression frequency (two sections of 1 + (g − 1) × band
// pass, so a deeper cut is also a wider one), the envelope and smoothing
// coefficients and the monitor choice. The kernel keeps one set for the render
// thread; the editor computes its own to draw the responses.
#include "Harnix/Controllers/ParameterRange.h"

#include <cstdint>

class DeEsserFilters {
public:
    // The controllers' ranges, which the shell's rows offer and Set clamps to.
    static constexpr ParameterRange kSuppression { -20.0f, 0.0f };
    static constexpr ParameterRange kSensitivity { 0.0f, 100.0f };
    static constexpr ParameterRange kFrequency { 1200.0f, 12000.0f }; // Sup.- and Detector-Frequency
    static constexpr ParameterRange kSmoothing { 0.0f, 50.0f };

    enum Monitor : std::int32_t { kMonitorOff = 0, kMonitorDetector, kMonitorSuppress, kMonitorActivity };

    // Suppression (dB), sensitivity (%), suppression and detector frequencies (Hz), smoothing (ms),
    // monitor (0 … 3) and the sample rate; answers whether an argument had to be clamped.
    bool Set(float suppression, float sensitivity, float suppressionFrequency, float detectorFrequency, float smoothing,
        float monitor, float sampleRate);

    // The response in dB at the angle w of one section: which 0 the detector band pass, any other the cut.
    float Response(long which, float sinW, float sin2W, float cosW, float cos2W) const;

    float detectorDisplayGain = 0.0f; // b'
    float cutDisplayGain = 0.0f; // u = b × (g − 1)
    float detectorInputGain = 0.0f; // b'² × (1 + 0.02 × S)
    float detectorA1 = 0.0f;
    float detectorA2 = 0.0f;
    float cutInputGain = 0.0f; // b² × (g − 1)
    float cutA1 = 0.0f;
    float cutA2 = 0.0f;
    float envelopeCoefficient = 1.0f;
    float smoothingCoefficient = 1.0f;
    float monitorGain = 1.0f; // 1 / (1 + 0.02 × S)
    Monitor monitor = kMonitorOff;
};
