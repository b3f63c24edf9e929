#pragma once
// The panner of a 5.1 mix: places a mono source at (x, y) on a ring of five
// speakers, spreading it wider the nearer it is to the centre.
#include <array>

#include "Mixer/Units/Panner.h"

class SurroundPanner : public Panner {
public:
    static constexpr UInt32 kChannels = 6;
    // Radians counter-clockwise from the listener's right; -1 marks the low-frequency channel.
    static const double SPEAKER_ANGLES[kChannels];
    // Towards the counter-clockwise neighbour, then towards the clockwise one.
    static const double SPEAKER_ADJACENCY_ANGLES[kChannels][2];

    static Panner* Create();

    void Process(const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output, UInt32 outputChannels,
        UInt32 frames) override;
    // Recomputes the gains from the owner's parameters; the arguments are not used.
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) override;

    static double CoordinatesToAngle(double x, double y);
    static double AngleBetweenAngles(double a, double b);
    static double AddAngleToAngle(double a, double b);

private:
    std::array<Float32, kChannels> mCurrentGains {};
    std::array<std::atomic<Float32>, kChannels> mTargetGains {};
    std::atomic<bool> mMute { false };
};
