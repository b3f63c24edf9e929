#pragma once
// The mixer library's own audio units: their codes, their private properties
// and the registration that makes them openable by description.
#include "Audio/AudioUnitTypes.h"

inline constexpr OSType kBuiltInUnitManufacturer = FourCharCode("klv!");

inline constexpr OSType kPassThroughSubtype = FourCharCode("pass");
inline constexpr OSType kMuterSubtype = FourCharCode("mutr");
inline constexpr OSType kVolumeLevelSubtype = FourCharCode("vol ");
inline constexpr OSType kSequenceTimeSubtype = FourCharCode("sTim");
inline constexpr OSType kUnityMixerSubtype = FourCharCode("uniT");
inline constexpr OSType kSurroundPannerSubtype = FourCharCode("pan*");
inline constexpr OSType kScoperSubtype = FourCharCode("scop");
inline constexpr OSType kOutputBusJoinerSubtype = FourCharCode("objn");
inline constexpr OSType kMeterSubtype = FourCharCode("metr");
inline constexpr OSType kRecordingSubtype = FourCharCode("recd");
inline constexpr OSType kBypassThroughSubtype = FourCharCode("byth");

enum : AudioUnitPropertyID {
    // Float64: the sequence sample frame at which the sequence-time unit's next render starts.
    kAudioUnitProperty_StartFrame = 64008,
    // AUBypassThroughLink: the upper unit of a bypass pair, as the lower unit reaches it.
    kAudioUnitProperty_BypassLink = 98000,
    // Float64 sample times at which the recording unit starts and stops.
    kAudioUnitProperty_RecordingStartTime = 99000,
    kAudioUnitProperty_RecordingStopTime = 99001,
    // AURecordingDataProcInfo: where the recording unit delivers its bytes.
    kAudioUnitProperty_RecordingDataProc = 99002,
    // AudioStreamBasicDescription: the integer format the recording unit delivers.
    kAudioUnitProperty_RecordingFormat = 99003,
};

// Registers the eleven units once per process; later calls do nothing. The
// library calls it while it is being loaded and before it opens any unit; a
// program that opens them by description without making a mixer calls it first.
void RegisterBuiltInUnits();
