#pragma once
// Audio units the effect-interface tests register with the component manager: units that
// answer only their channel configurations (one per form a unit may report), and a small
// effect with parameters of every kind the editing interface meets, factory presets and an
// editor view.
#include <string>
#include <vector>

#include "Audio/AudioUnitCalls.h"

namespace morvenatest {

// Not in the library's manufacturer table: these units take their manufacturer from their names.
inline constexpr OSType kChannelManufacturer = FourCharCode("chNL");
inline constexpr OSType kPresetManufacturer = FourCharCode("pRST");
inline constexpr OSType kPresetSubtype = FourCharCode("pset");
inline constexpr const char* kPresetUnitName = "Testworks: AUPreset Gain";

// A unit that answers only its channel configurations: its pairs, or one of the failures.
struct ChannelForm {
    enum Answer { kPairs, kInfoFails, kReadFails, kOpenFails };
    std::string fullName;
    std::vector<AUChannelInfo> pairs;
    Answer answer = kPairs;
    OSType type = kAudioUnitType_Effect;
    OSType manufacturer = kChannelManufacturer;
};

// Registers one unit per form, with consecutive subtypes from 1; a second call registers nothing more.
const std::vector<ChannelForm>& registerChannelUnits();
// Registers the preset unit once: 'aufx' / 'pset' / 'pRST', named kPresetUnitName.
void registerPresetUnit();
// Registers the preset unit's own editor view once ('auvw' / 'pset' / 'pRST'): a pane of
// kPresetViewWidth × kPresetViewHeight with a slider for Drive (objectName "driveSlider", 0..1000)
// that sets the parameter as a view does, notifying the unit's listeners, and a pop-up of the
// factory presets ("presetChooser") that sets the unit's present preset.
void registerPresetUnitView();
inline constexpr int kPresetViewWidth = 260;
inline constexpr int kPresetViewHeight = 90;

// The preset unit's parameters, by ID.
enum PresetUnitParameter : AudioUnitParameterID {
    kDrive = 0, // generic 0..1, default 0.5; starts at 5 (outside its range)
    kTempo = 1, // beats per minute on the 0..126 index
    kShape = 2, // indexed 0..3 with the names "Sine", "Square", "Saw", "Noise"
    kMeter = 3, // generic 0..1, readable only
    kBackwards = 4, // minimum 10 above maximum 5, default 7
    kSteps = 5, // indexed 0..3 without names
    kRate = 6, // generic 0..10, default 2; starts as not a number
    kDelay = 7, // milliseconds 0..1000, default 250
    kPresetUnitParameterCount = 8,
};
// Factory preset n sets Drive to 0.1 × (n + 1) and Shape to n.
inline constexpr int kPresetUnitFactoryPresets = 3;
extern const char* const kPresetUnitFactoryNames[kPresetUnitFactoryPresets];

} // namespace morvenatest
