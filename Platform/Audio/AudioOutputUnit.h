#pragma once
// Codes and calls of output units: the units at the head of a graph that pull
// it on an output device's I/O thread.
#include <memory>

#include "Audio/AudioUnitTypes.h"

class AudioRenderGate;

inline constexpr OSType kAudioUnitSubType_DefaultOutput = FourCharCode("def ");
inline constexpr OSType kAudioUnitSubType_HALOutput = FourCharCode("ahal");
// The deterministic output that tests and machines without sound drive cycle by cycle.
inline constexpr OSType kAudioUnitSubType_NullOutput = FourCharCode("null");
inline constexpr OSType kAudioUnitManufacturer_Platform = FourCharCode("orvn");

enum : AudioUnitPropertyID {
    kAudioOutputUnitProperty_CurrentDevice = 2000,
    // UInt32, read only: 1 while the unit runs. Listeners hear every change, on the thread that made it.
    kAudioOutputUnitProperty_IsRunning = 2011,
    // std::shared_ptr<AudioRenderGate>: the gate each I/O cycle tries; set by the graph that holds the unit.
    kAudioOutputUnitProperty_RenderGate = 70001,
};

enum : SInt16 {
    kAudioOutputUnitStartSelect = 0x0201,
    kAudioOutputUnitStopSelect = 0x0202,
};

OSStatus AudioOutputUnitStart(AudioUnit ci);
OSStatus AudioOutputUnitStop(AudioUnit ci);
