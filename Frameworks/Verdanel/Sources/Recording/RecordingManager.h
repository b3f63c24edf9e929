#pragma once
// The recording front end through which a recording window drives a recording. This part is
// its device catalogue: the platform's audio devices as device descriptions (dictionaries
// under the exported keys below, complete or empty), the devices that can run at a rate, the
// stored text of a device and stereo pair and the menu titles, and the device menus. Every
// operation asks the audio hardware layer afresh; none raises an error: a failed question
// gives the empty answer. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Verdanel/Recording/RecordingDeviceMenu.h"

// The keys of a device description.
extern const char* const RecordingDeviceIDKey; // "ID": unsigned 32-bit number
extern const char* const RecordingDeviceNameKey; // "Name"
extern const char* const RecordingDeviceSampleRateKey; // "Sample Rate": the physical format's rate
extern const char* const RecordingDeviceFormatIDKey; // "Format ID": four characters as a number
extern const char* const RecordingDeviceFormatIDDescriptionKey; // "Format ID Desc"
extern const char* const RecordingDeviceFormatFlagsKey; // "Format Flags"
extern const char* const RecordingDeviceFormatFlagsDescriptionKey; // "Format Flags Desc"
extern const char* const RecordingDeviceBitsPerChannelKey; // "Bits Per Channel"
extern const char* const RecordingDeviceChannelsPerFrameKey; // "Channels Per Frame"
extern const char* const RecordingDeviceStereoPairsKey; // "Stereo Pairs": the first channel of each pair
// Between a device's name and its stereo pair in a stored device text.
extern const char* const StereoPairDelimiter; // " -- "

// Devices by ID with their complete descriptions, in the platform's order.
using RecordingDeviceCatalogue = std::vector<std::pair<std::uint32_t, foundation::PropertyList>>;

class RecordingManager : public foundation::Object {
public:
    static constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;

    // The stored monitor text of "no monitor".
    static std::string disabledDeviceName();
    // Pair 0: ""; pair p: "Ch p & p+1" (the abbreviation localized).
    static std::string stringForStereoPair(std::uint32_t pair);
    // The stored text: the name alone (pair 0), or name, delimiter and pair text.
    static std::string stringForDeviceName(const std::optional<std::string>& name, std::uint32_t pair);
    // A pair's menu title is its stored text behind two blanks.
    static std::string menuTitleForDeviceName(const std::optional<std::string>& name, std::uint32_t pair);
    static std::optional<std::string> deviceNameFromString(const std::optional<std::string>& text);
    static std::uint32_t stereoPairFromName(const std::optional<std::string>& text);
    // The description an item stands for: its own, or for a pair item its device header's.
    static std::optional<foundation::PropertyList> deviceDictionaryForMenuItem(
        const RecordingDeviceMenu& menu, std::size_t item);

    // At the rate of the host's engine (44100 without one).
    RecordingDeviceCatalogue inputDevices();
    RecordingDeviceCatalogue monitorDevices();
    // A rate of 0 lists every device that can be described on the side.
    RecordingDeviceCatalogue inputDevicesForSampleRate(float rate);
    RecordingDeviceCatalogue monitorDevicesForSampleRate(float rate);
    std::string defaultInputDeviceName();
    std::string defaultMonitorDeviceName();
    // kNoDevice when no device of the side bears the name.
    std::uint32_t deviceIDForName(const std::string& name, bool input);
    bool deviceIDSupportsSampleRate(std::uint32_t device, float rate);
    // Appends the catalogue's devices (and their pairs) to the menu.
    void updateMenu(RecordingDeviceMenu& menu, const RecordingDeviceCatalogue& devices);

    // Every device ID, in the platform's order; empty when the list cannot be read.
    std::vector<std::uint32_t> audioDevices();
    // Complete, or empty for a device that cannot be described on that side.
    foundation::PropertyList propertiesForDeviceID(std::uint32_t device, bool isInput);

private:
    RecordingDeviceCatalogue devicesForSampleRate(float rate, bool input);
    std::string defaultDeviceName(bool input);
    // The rate of the host's engine.
    static float engineSampleRate();
};
