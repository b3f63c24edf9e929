/*
 * Turns fifteen controller values into one Settings record for a function generator kernel. The
 * values are indexed from 1, so the description's rows must stand in the order of the header's
 * enum, and the preset starts with an entry that belongs to no controller. ApplyControllers
 * settles the tone's frequency through ToneFrequency, copies the other values, hands the record to
 * the kernel and then takes the region gate back from it.
 */
#include "Harnix/Special/Shells/CFunctionGeneratorShell.h"

#include <cmath>

const EffectDescription& CFunctionGeneratorShell::Description()
{
    using Kind = ControllerRow::Kind;
    auto percent = [](const char* name, const char* shortName) {
        return LinearRow(name, shortName, "%", CFunctionGenerator::kPercent, 100);
    };
    // Built once, on the first call. The preset picks FREQ at 1000 Hz, but also holds note 9 (A),
    // octave 1 and a tune of 440, so a switch to NOTE gives 440 Hz.
    static const EffectDescription description {
        .info = { "Oscillator", "Osc.", 144, 10, 0, 2010, 110, "Special" },
        .ioConfigs = { { 1, 1 } },
        .controllers = {
            LogRow("Frequency", "Freq", "Hz", CFunctionGenerator::kFrequency, 119),
            percent("Sawtooth", "SAW"),
            percent("Sinewave", "Sine"),
            percent("Pulse", "Pulse"),
            percent("Pulsewidth", "PW"),
            percent("Noise", "Noise"),
            percent("Input", "In"),
            percent("Ringmodulation", "RM"),
            percent("Oscillator", "Osc"),
            { .kind = Kind::Menu, .name = "Freq. Source", .shortName = "FrqSrc", .entries = { { "FREQ" }, { "NOTE" } } },
            { .kind = Kind::Menu, .name = "Note", .shortName = "Note",
                .entries = { { "C" }, { "C#" }, { "D" }, { "D#" }, { "E" }, { "F" }, { "F#" }, { "G" }, { "G#" },
                    { "A" }, { "A#" }, { "B" } } },
            LinearRow("Octave", "Oct", "Oct", CFunctionGenerator::kOctave, 12),
            LinearRow("Tune", "Tune", "Hz", CFunctionGenerator::kTune, 120),
            { .kind = Kind::Menu, .name = "Osc Mode", .shortName = "OscMde", .entries = { { "Normal" }, { "Sine" } } },
            LinearRow("DC-Offset", "DC", "%", CFunctionGenerator::kDCOffset, 100),
        },
        .preset = { 0.0f, 1000.0f, 0.0f, 100.0f, 0.0f, 50.0f, 0.0f, 100.0f, 0.0f, 100.0f, 0.0f, 9.0f, 1.0f, 440.0f,
            0.0f, 0.0f },
        .presetName = "1 kHz sine",
    };
    return description;
}

// Source 0 returns Frequency as it is. Otherwise ratio, octave factor and Tune are multiplied:
// note 0 (C) in octave 2 with a tune of 440 gives 0.5946 * 2 * 440, about 523.25 Hz.
float CFunctionGeneratorShell::ToneFrequency(const float* v)
{
    if (v[kFreqSource] == 0.0f)
        return v[kFrequency];
    // The equal-tempered ratios to A, held to four decimals.
    static constexpr float kRatio[12]
        = { 0.5946f, 0.6300f, 0.6674f, 0.7071f, 0.7492f, 0.7937f, 0.8409f, 0.8909f, 0.9439f, 1.0f, 1.0594f, 1.1224f };
    const float noteValue = v[kNote];
    const float ratio = noteValue >= 0.0f && noteValue < 12.0f ? kRatio[static_cast<int>(noteValue)] : v[kFrequency];
    const float octave = v[kOctave];
    // Stays 1 for an octave outside the span below; inside it, octave 3 gives 2 to the power 2, so
    // 4.
    float factor = 1.0f;
    // Octave 1 is the octave of A 440; -6 to 7 each halve or double it.
    if (octave > -7.0f && octave < 8.0f)
        factor = std::ldexp(1.0f, static_cast<int>(octave) - 1);
    return ratio * factor * v[kTune];
}

void CFunctionGeneratorShell::ApplyControllers(CFunctionGenerator& kernel, const float* v)
{
    CFunctionGenerator::Settings s;
    s.frequency = ToneFrequency(v);
    s.sawtooth = v[kSawtooth];
    s.sine = v[kSinewave];
    s.pulse = v[kPulse];
    s.pulseWidth = v[kPulsewidth];
    s.noise = v[kNoise];
    s.input = v[kInput];
    s.ringModulation = v[kRingmodulation];
    s.oscillator = v[kOscillator];
    s.mode = v[kOscMode];
    s.dcOffset = v[kDCOffset];
    s.rate = m_fSampleRate;
    kernel.Coefficients(s);
    SetRegionGate(kernel.RegionGate());
}
