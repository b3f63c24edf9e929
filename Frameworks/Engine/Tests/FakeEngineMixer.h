#pragma once
// A stand-in for the mixer's interface, linked into the engine's control tests
// in place of the mixer library: the executable's own definitions of the KV
// functions are the ones the engine library binds to. It records what the
// engine asked and fails where a test tells it to.
#include <map>
#include <string>
#include <vector>

#include "Mixer/API/MixerAPI.h"

struct FakeEngineMixer {
    // What the engine sees.
    UInt32 channels = 2;
    Float64 sampleRate = 44100.0;
    AudioDeviceID outputDevice = 1;
    std::vector<Float32> meterValues { 0.5f, 0.25f, 1.0f, 0.0f, 0.125f };
    UInt32 levelModuleParameterCount = 7;
    // The master pre-level chain, and the tail each module reports (a
    // negative tail stands for a unit that has no tail property).
    std::vector<KVModule*> preLevelChain;
    std::map<KVModule*, Float64> tailTimes;
    int modulesMade = 0;
    int modulesDestroyed = 0;

    // The transport.
    bool playing = false;
    Float64 startTime = 0.0;
    Float64 endTime = -1.0;
    Float64 currentTime = 0.0;
    int starts = 0;
    int stops = 0;
    // Whether a stop calls the stop notifier, as a running output does.
    bool notifyOnStop = false;
    KVTransportStoppedNotifierUPP stopNotifier = nullptr;
    void* stopNotifierContext = nullptr;

    // Offline processing.
    bool processing = false;
    AudioStreamBasicDescription processingFormat {};
    std::vector<UInt32> processedFrames;

    // Failures the next calls answer.
    OSStatus createTrackStatus = 0;
    OSStatus createModuleStatus = 0;
    OSStatus mixerDestroyStatus = 0;
    OSStatus getTransportStatus = 0;
    // What starting the transport answers (its output refusing: a device that went away).
    OSStatus startStatus = 0;

    std::vector<Float64> mixRatesSet;
    int resets = 0;
    int mixersAlive = 0;

    static FakeEngineMixer& shared();
    // Back to a new mixer's state.
    void reset() { *this = FakeEngineMixer(); }
};
