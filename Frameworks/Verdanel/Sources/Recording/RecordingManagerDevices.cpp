// The device catalogue of the recording front end.
#include <cctype>
#include <limits>
#include <map>

#include "Audio/StreamFormats.h"
#include "Foundation/PropertyListError.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/VerdanelBundle.h"
#include "Zeltrix/CException.h"

// Answers questions about the platform's audio devices and translates between device descriptions,
// stored device texts and menu items. A device list is built by reading the IDs, dropping those
// that cannot run at the wanted rate, and describing the rest for one side, input or monitor; a
// device that yields an empty description is left out. The defaults, the lookup by name and the
// menus all rest on those descriptions. No results are kept between calls, so two calls can differ
// when a device comes or goes. The text functions work as a pair: what is composed from a name and
// a pair number is taken apart again by searching for the same delimiter.
const char* const RecordingDeviceIDKey = "ID";
const char* const RecordingDeviceNameKey = "Name";
const char* const RecordingDeviceSampleRateKey = "Sample Rate";
const char* const RecordingDeviceFormatIDKey = "Format ID";
const char* const RecordingDeviceFormatIDDescriptionKey = "Format ID Desc";
const char* const RecordingDeviceFormatFlagsKey = "Format Flags";
const char* const RecordingDeviceFormatFlagsDescriptionKey = "Format Flags Desc";
const char* const RecordingDeviceBitsPerChannelKey = "Bits Per Channel";
const char* const RecordingDeviceChannelsPerFrameKey = "Channels Per Frame";
const char* const RecordingDeviceStereoPairsKey = "Stereo Pairs";
const char* const StereoPairDelimiter = " -- ";

namespace {

// Stands in for the engine's rate, so that the lists are still filtered by a real rate; 0 would
// switch the filter off.
constexpr float kRateWithoutEngine = static_cast<float>(kDefaultStreamFormat.mSampleRate);

// The library's text of a key; where the application installed no translation, the English one.
std::string recordingDeviceText(const std::string& key)
{
    static const std::map<std::string, std::string> kEnglish = { { "disabled", "Disabled" }, { "ChannelAbbrev", "Ch" },
        { "Unknown", "Unknown" }, { "FloatingPoint", "Floating Point" }, { "Integer", "Integer" },
        { "Signed", "Signed" }, { "NonInterleaved", "Non-interleaved" }, { "Interleaved", "Interleaved" } };
    std::string text = LocalizedString::forKey(key, VerdanelBundle::kIdentifier);
    // Getting the key itself back is taken as the sign that no translation exists. A key missing
    // from the table is then returned as it is, so a new key needs an English entry here too.
    if (text == key)
        if (auto english = kEnglish.find(key); english != kEnglish.end())
            return english->second;
    return text;
}

// A fixed set of ASCII characters, so the result does not depend on the C locale and bytes of a
// UTF-8 name are never taken for blanks.
bool isRecordingWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string formatIDDescription(std::uint32_t format)
{
    switch (format) {
    case FourCharCode("lpcm"):
        return "PCM";
    case FourCharCode("ac-3"):
        return "AC-3";
    case FourCharCode("cac3"):
        return "AC-3 (IEC 60958)";
    case FourCharCode("ima4"):
        return "Orvane IMA ADPCM";
    case FourCharCode("mpeg"):
        return "MPEG-1/2";
    // The blank belongs to the code: a four-character code always fills four bytes, and without it
    // this case would not match.
    case FourCharCode("aac "):
    case FourCharCode("celp"):
    case FourCharCode("hvxc"):
    case FourCharCode("twvq"):
        return "MPEG-4";
    default:
        return recordingDeviceText("Unknown");
    }
}

// Builds the text from up to three parts; "signed" is mentioned only when its flag is set. Signed
// interleaved integers give "Integer, Signed, Interleaved", while floats without the signed flag
// give "Floating Point, Interleaved".
std::string formatFlagsDescription(std::uint32_t flags)
{
    std::string text = recordingDeviceText((flags & kAudioFormatFlagIsFloat) ? "FloatingPoint" : "Integer");
    if (flags & kAudioFormatFlagIsSignedInteger)
        text += ", " + recordingDeviceText("Signed");
    text += ", " + recordingDeviceText((flags & kAudioFormatFlagIsNonInterleaved) ? "NonInterleaved" : "Interleaved");
    return text;
}

} // namespace

std::string RecordingManager::disabledDeviceName() { return recordingDeviceText("disabled"); }

std::string RecordingManager::stringForStereoPair(std::uint32_t pair)
{
    if (pair == 0)
        return {};
    // The sum is made in 64 bits, so the largest pair number, 4294967295, is followed by
    // 4294967296 and does not wrap to 0. Pair 3 gives "Ch 3 & 4" in English.
    return recordingDeviceText("ChannelAbbrev") + " " + std::to_string(pair) + " & "
        + std::to_string(std::uint64_t(pair) + 1);
}

std::string RecordingManager::stringForDeviceName(const std::optional<std::string>& name, std::uint32_t pair)
{
    const std::string device = name.value_or(std::string());
    if (pair == 0)
        return device;
    // For a device named "Desk" and pair 3 this gives "Desk -- Ch 3 & 4", the form that
    // deviceNameFromString and stereoPairFromName take apart.
    return device + StereoPairDelimiter + stringForStereoPair(pair);
}

std::string RecordingManager::menuTitleForDeviceName(const std::optional<std::string>& name, std::uint32_t pair)
{
    if (pair == 0)
        return stringForDeviceName(name, pair);
    // The blanks indent a pair under its device header. Both parsing functions skip leading
    // blanks, so a title can be read back just like a stored text.
    return "  " + stringForDeviceName(name, pair);
}

std::optional<std::string> RecordingManager::deviceNameFromString(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::size_t start = 0;
    while (start < text->size() && isRecordingWhiteSpace((*text)[start]))
        ++start;
    // Text made of blanks alone comes back unchanged; only missing or empty text counts as no
    // name.
    if (start == text->size())
        return *text;
    const std::size_t delimiter = text->find(StereoPairDelimiter, start);
    // Without a delimiter the whole rest is the name. For "  Desk -- Ch 3 & 4" the start is 2 and
    // the delimiter is found at 6, so four characters, "Desk", are returned.
    return text->substr(start, delimiter == std::string::npos ? std::string::npos : delimiter - start);
}

std::uint32_t RecordingManager::stereoPairFromName(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return 0;
    std::size_t start = 0;
    while (start < text->size() && isRecordingWhiteSpace((*text)[start]))
        ++start;
    std::size_t at = text->find(StereoPairDelimiter, start);
    // A text without a delimiter names the device alone, which is pair 0.
    if (at == std::string::npos)
        return 0;
    at += std::string_view(StereoPairDelimiter).size();
    // Skips the channel abbreviation whatever its language, as only the number counts. The cast is
    // needed because isdigit is undefined for negative values, which bytes of non-ASCII text can
    // be where char is signed.
    while (at < text->size() && !std::isdigit(static_cast<unsigned char>((*text)[at])))
        ++at;
    // A run of digits too long for a number holds at the largest one.
    std::uint64_t pair = 0;
    // Reading stops at the first character that is no digit, so "Ch 3 & 4" gives 3. The 64-bit
    // type leaves room for ten times the largest 32-bit number plus a digit, so the limit is
    // applied before anything can overflow.
    for (; at < text->size() && std::isdigit(static_cast<unsigned char>((*text)[at])); ++at)
        pair = std::min<std::uint64_t>(
            pair * 10 + std::uint64_t((*text)[at] - '0'), std::numeric_limits<std::uint32_t>::max());
    return std::uint32_t(pair);
}

std::optional<foundation::PropertyList> RecordingManager::deviceDictionaryForMenuItem(
    const RecordingDeviceMenu& menu, std::size_t index)
{
    if (index >= menu.count())
        return std::nullopt;
    const RecordingDeviceMenu::Item& item = menu.item(index);
    if (item.representedObject)
        return item.representedObject;
    // Tag 0 marks an item that belongs to no pair, and the first item has no header above it.
    if (item.tag == 0 || index == 0)
        return std::nullopt;
    // Walks upwards from the item just above to item 0. The nearest item with a description is the
    // header, because updateMenu adds the pairs directly below it and gives them no description of
    // their own.
    for (std::size_t above = index; above-- > 0;)
        if (menu.item(above).representedObject)
            return menu.item(above).representedObject;
    return std::nullopt;
}

std::vector<std::uint32_t> RecordingManager::audioDevices()
{
    UInt32 size = 0;
    if (AudioHardwareGetPropertyInfo(kAudioHardwarePropertyDevices, &size, nullptr) != noErr || size == 0)
        return {};
    std::vector<std::uint32_t> devices(size / sizeof(AudioDeviceID));
    if (AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, devices.data()) != noErr)
        return {};
    // The second call writes back the size it really filled, so a list that shrank between the two
    // calls leaves no zero IDs at the end.
    devices.resize(size / sizeof(AudioDeviceID));
    return devices;
}

// The format and the name are both read before anything is stored, so a failure at any point
// returns an empty dictionary and never a partial one. Callers rely on this and test only whether
// it has entries.
foundation::PropertyList RecordingManager::propertiesForDeviceID(std::uint32_t device, bool isInput)
{
    AudioStreamBasicDescription format {};
    UInt32 size = sizeof(format);
    if (AudioDeviceGetProperty(device, 0, isInput, kAudioStreamPropertyPhysicalFormat, &size, &format) != noErr
        || size != sizeof(format))
        return foundation::PropertyList::dictionary();
    UInt32 nameSize = 0;
    if (AudioDeviceGetPropertyInfo(device, 0, isInput, kAudioDevicePropertyDeviceNameCFString, &nameSize, nullptr)
        != noErr)
        return foundation::PropertyList::dictionary();
    std::string name(nameSize, '\0');
    if (AudioDeviceGetProperty(device, 0, isInput, kAudioDevicePropertyDeviceNameCFString, &nameSize, name.data())
        != noErr)
        return foundation::PropertyList::dictionary();
    // Cuts the buffer to the bytes actually delivered, as stray characters at the end would break
    // the comparison in deviceIDForName.
    name.resize(nameSize);

    foundation::PropertyList description = foundation::PropertyList::dictionary();
    description.set(RecordingDeviceIDKey, std::uint32_t(device));
    description.set(RecordingDeviceNameKey, name);
    description.set(RecordingDeviceSampleRateKey, format.mSampleRate);
    description.set(RecordingDeviceFormatIDKey, std::uint32_t(format.mFormatID));
    description.set(RecordingDeviceFormatFlagsKey, std::uint32_t(format.mFormatFlags));
    description.set(RecordingDeviceBitsPerChannelKey, std::uint32_t(format.mBitsPerChannel));
    description.set(RecordingDeviceChannelsPerFrameKey, std::uint32_t(format.mChannelsPerFrame));
    std::vector<foundation::PropertyList> pairs;
    const std::uint32_t channels = format.mChannelsPerFrame;
    // The condition guarantees that a second channel follows each first one. Two channels give
    // {1}, four give {1, 3}, five give {1, 3} and then 4 from the step below; a mono device gets
    // an empty list.
    for (std::uint32_t first = 1; first < channels; first += 2)
        pairs.emplace_back(first);
    // An odd last channel is heard with the one before it.
    if (channels % 2 == 1 && channels > 1)
        pairs.emplace_back(channels - 1);
    description.set(RecordingDeviceStereoPairsKey, foundation::PropertyList::array(std::move(pairs)));
    description.set(RecordingDeviceFormatIDDescriptionKey, formatIDDescription(format.mFormatID));
    description.set(RecordingDeviceFormatFlagsDescriptionKey, formatFlagsDescription(format.mFormatFlags));
    return description;
}

bool RecordingManager::deviceIDSupportsSampleRate(std::uint32_t device, float rate)
{
    UInt32 size = 0;
    if (AudioDeviceGetPropertyInfo(device, 0, false, kAudioDevicePropertyAvailableNominalSampleRates, &size, nullptr)
            != noErr
        || size < sizeof(AudioValueRange))
        return false;
    std::vector<AudioValueRange> ranges(size / sizeof(AudioValueRange));
    if (AudioDeviceGetProperty(device, 0, false, kAudioDevicePropertyAvailableNominalSampleRates, &size, ranges.data())
        != noErr)
        return false;
    ranges.resize(size / sizeof(AudioValueRange));
    // Both ends are included, because a device with fixed rates reports ranges whose minimum and
    // maximum are equal.
    for (const AudioValueRange& range : ranges)
        if (range.mMinimum <= rate && rate <= range.mMaximum)
            return true;
    return false;
}

RecordingDeviceCatalogue RecordingManager::devicesForSampleRate(float rate, bool input)
{
    RecordingDeviceCatalogue catalogue;
    for (std::uint32_t device : audioDevices()) {
        // The rate is checked before the device is described, which spares the further questions
        // for devices that are dropped anyway.
        if (rate != 0.0f && !deviceIDSupportsSampleRate(device, rate))
            continue;
        foundation::PropertyList description = propertiesForDeviceID(device, input);
        if (description.count() > 0)
            catalogue.emplace_back(device, std::move(description));
    }
    return catalogue;
}

RecordingDeviceCatalogue RecordingManager::inputDevicesForSampleRate(float rate)
{
    return devicesForSampleRate(rate, true);
}

RecordingDeviceCatalogue RecordingManager::monitorDevicesForSampleRate(float rate)
{
    return devicesForSampleRate(rate, false);
}

float RecordingManager::engineSampleRate()
{
    Configuration* configuration = LoopHostApplication::hostConfiguration();
    loop::IEngineRef engine = configuration ? configuration->getEngine() : loop::IEngineRef();
    if (!engine)
        return kRateWithoutEngine;
    // Reading the rate can throw. The exception ends here, so the catalogue still answers, using
    // the fallback rate.
    try {
        return float(engine->getSampleRate());
    } catch (const zeltrix::CException&) {
        return kRateWithoutEngine;
    }
}

RecordingDeviceCatalogue RecordingManager::inputDevices() { return inputDevicesForSampleRate(engineSampleRate()); }

RecordingDeviceCatalogue RecordingManager::monitorDevices() { return monitorDevicesForSampleRate(engineSampleRate()); }

std::string RecordingManager::defaultDeviceName(bool input)
{
    const AudioHardwarePropertyID property
        = input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice;
    UInt32 size = 0;
    if (AudioHardwareGetPropertyInfo(property, &size, nullptr) != noErr || size != sizeof(AudioDeviceID))
        return {};
    AudioDeviceID device = 0;
    if (AudioHardwareGetProperty(property, &size, &device) != noErr || size != sizeof(device))
        return {};
    // The name comes from the same description as in the lists, so it compares equal to theirs. A
    // default device that cannot be described on this side has no name entry and gives an empty
    // string.
    const foundation::PropertyList description = propertiesForDeviceID(device, input);
    const foundation::PropertyList* name = description.find(RecordingDeviceNameKey);
    return name ? name->stringValue() : std::string();
}

std::string RecordingManager::defaultInputDeviceName() { return defaultDeviceName(true); }

std::string RecordingManager::defaultMonitorDeviceName() { return defaultDeviceName(false); }

// Searches only devices that can run at the engine's current rate, so a connected device may go
// unfound until the rate changes. Of several devices with the same name, the first in the
// platform's order wins.
std::uint32_t RecordingManager::deviceIDForName(const std::string& name, bool input)
{
    for (const auto& [device, description] : input ? inputDevices() : monitorDevices())
        if (description.valueForKey(RecordingDeviceNameKey).stringValue() == name)
            return device;
    return kNoDevice;
}

void RecordingManager::updateMenu(RecordingDeviceMenu& menu, const RecordingDeviceCatalogue& devices)
{
    // Switched off because the headers' enabled state is set by hand below.
    menu.setAutoenablesItems(false);
    for (const auto& [device, description] : devices) {
        const std::string& name = description.valueForKey(RecordingDeviceNameKey).stringValue();
        const std::size_t header = menu.addItem(name, 0);
        // The header carries the description for itself and for its pairs;
        // deviceDictionaryForMenuItem finds it from either.
        menu.item(header).representedObject = description;
        // With one pair or none there is nothing to choose, so the header itself stays selectable,
        // with tag 0. With more, the header only serves as a heading and each pair below carries
        // its first channel as its tag, which must not be 0 for the lookup to work.
        const auto& pairs = description.valueForKey(RecordingDeviceStereoPairsKey).elements();
        if (pairs.size() <= 1)
            continue;
        menu.item(header).enabled = false;
        for (const foundation::PropertyList& pair : pairs)
            menu.addItem(menuTitleForDeviceName(name, pair.uint32Value()), pair.int32Value());
    }
}
