// The recording front end's device catalogue against scripted devices: descriptions, stereo
// pairs, the devices of a rate, defaults, device texts and the device menus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Audio/AudioHardware.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Tests/RecordingTestSupport.h"

// Outside the anonymous namespace: the tests derive from it.
class RecordingCatalogueTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The variable is set before Shared() is
    // called, so hardware that picks its backend on first use finds it; the 1 lets it replace a
    // value already in the environment.
    static void SetUpTestSuite()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        AudioHardware::Shared();
    }
    // The shared hardware outlives each test, so a default device left set would reach the next
    // one, and DefaultDeviceNames expects to start with none. This runs before the fixture's
    // members are destroyed.
    void TearDown() override
    {
        AudioHardware::Shared().SetDefaultDevice(true, kAudioDeviceUnknown);
        AudioHardware::Shared().SetDefaultDevice(false, kAudioDeviceUnknown);
    }

    // Reads the pairs in the order the description lists them, each as the number of its first
    // channel: 3 stands for channels 3 and 4.
    std::vector<std::uint32_t> pairsOf(const foundation::PropertyList& description)
    {
        std::vector<std::uint32_t> pairs;
        for (const auto& pair : description.valueForKey(RecordingDeviceStereoPairsKey).elements())
            pairs.push_back(pair.uint32Value());
        return pairs;
    }

    // Declared before the manager and so destroyed after it: the scripted devices outlast the
    // manager that looks at them.
    recordingtest::ScriptedDevices devices;
    foundation::Ref<RecordingManager> manager = foundation::Ref<RecordingManager>(new RecordingManager);
};

TEST_F(RecordingCatalogueTest, StereoPairsFollowTheChannels)
{
    // Pairs start at the odd channels. With an odd count the last pair steps back by one so that
    // the last channel is still reachable: 5 channels give 1, 3 and 4, the last being channels 4
    // and 5. One channel makes no pair.
    const std::pair<UInt32, std::vector<std::uint32_t>> cases[] = { { 1, {} }, { 2, { 1 } }, { 3, { 1, 2 } },
        { 4, { 1, 3 } }, { 5, { 1, 3, 4 } }, { 6, { 1, 3, 5 } }, { 8, { 1, 3, 5, 7 } } };
    for (const auto& [channels, pairs] : cases) {
        devices.add(400, "Interface", channels, 0);
        EXPECT_EQ(pairsOf(manager->propertiesForDeviceID(400, true)), pairs) << channels << " channels";
        // Each round adds its device under the same ID, 400, so the last one has to go first.
        devices.removeAll();
    }
}

TEST_F(RecordingCatalogueTest, ADescriptionSaysTheDevicesOwnFormat)
{
    ScriptedAudioDevice& interface = devices.add(401, "Studio Interface", 6, 2);
    // Only the input side is given a 24-bit integer format; the output side keeps the one it was
    // made with, which is read as floating point further down.
    interface.SetPhysical(true, { 24, false });
    interface.SetAvailableSampleRates({ 44100.0, 48000.0 });
    // 48000 rather than 44100, the rate the manager takes without an engine, so the value read
    // back can only be the device's own.
    interface.SetNominalSampleRate(48000.0);
    const foundation::PropertyList input = manager->propertiesForDeviceID(401, true);
    EXPECT_EQ(input.valueForKey(RecordingDeviceIDKey).uint32Value(), 401u);
    EXPECT_EQ(input.valueForKey(RecordingDeviceNameKey).stringValue(), "Studio Interface");
    EXPECT_EQ(input.valueForKey(RecordingDeviceSampleRateKey).doubleValue(), 48000.0);
    EXPECT_EQ(input.valueForKey(RecordingDeviceFormatIDKey).uint32Value(), FourCharCode("lpcm"));
    EXPECT_EQ(input.valueForKey(RecordingDeviceFormatIDDescriptionKey).stringValue(), "PCM");
    EXPECT_EQ(input.valueForKey(RecordingDeviceFormatFlagsKey).uint32Value(),
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(
        input.valueForKey(RecordingDeviceFormatFlagsDescriptionKey).stringValue(), "Integer, Signed, Interleaved");
    EXPECT_EQ(input.valueForKey(RecordingDeviceBitsPerChannelKey).uint32Value(), 24u);
    EXPECT_EQ(input.valueForKey(RecordingDeviceChannelsPerFrameKey).uint32Value(), 6u);
    // Nine entries are read one by one above; the stereo pairs are the tenth.
    EXPECT_EQ(input.count(), 10u);

    // The same device asked for its other side: channels and format belong to a side, not to the
    // device as a whole.
    const foundation::PropertyList output = manager->propertiesForDeviceID(401, false);
    EXPECT_EQ(
        output.valueForKey(RecordingDeviceFormatFlagsDescriptionKey).stringValue(), "Floating Point, Interleaved");
    EXPECT_EQ(output.valueForKey(RecordingDeviceChannelsPerFrameKey).uint32Value(), 2u);

    // A side without channels, a device whose name cannot be read, no device at all: empty.
    devices.add(402, "Speakers", 0, 2);
    EXPECT_EQ(manager->propertiesForDeviceID(402, true).count(), 0u);
    // This device gave ten entries above; failing to read the name alone empties the whole
    // description.
    interface.FailProperty(kAudioDevicePropertyDeviceNameCFString, true);
    EXPECT_EQ(manager->propertiesForDeviceID(401, true).count(), 0u);
    EXPECT_EQ(manager->propertiesForDeviceID(0xFFFFFFFF, true).count(), 0u);
}

TEST_F(RecordingCatalogueTest, TheCatalogueOfARateHoldsTheDevicesThatRunAtIt)
{
    devices.add(403, "Both Rates", 2, 2).SetAvailableSampleRates({ 44100.0, 48000.0 });
    devices.add(404, "Only 48k", 2, 0).SetAvailableSampleRates({ 48000.0 });
    // Keeps the catalogue's own order, so the comparisons below check the order of the devices as
    // well as which ones are there.
    auto ids = [](const RecordingDeviceCatalogue& catalogue) {
        std::vector<std::uint32_t> found;
        for (const auto& [id, description] : catalogue)
            found.push_back(id);
        return found;
    };
    EXPECT_EQ(ids(manager->inputDevicesForSampleRate(44100.0f)), (std::vector<std::uint32_t> { 403 }));
    EXPECT_EQ(ids(manager->inputDevicesForSampleRate(48000.0f)), (std::vector<std::uint32_t> { 403, 404 }));
    // A rate of 0 leaves no device out, whatever rates it runs at.
    EXPECT_EQ(ids(manager->inputDevicesForSampleRate(0.0f)), (std::vector<std::uint32_t> { 403, 404 }));
    EXPECT_EQ(ids(manager->inputDevicesForSampleRate(96000.0f)), std::vector<std::uint32_t> {});
    // The device without sound plays at 44100 too; nothing records from it.
    EXPECT_EQ(ids(manager->monitorDevicesForSampleRate(44100.0f)), (std::vector<std::uint32_t> { 1, 403 }));
    // Without an engine the rate is 44100.
    EXPECT_EQ(ids(manager->inputDevices()), (std::vector<std::uint32_t> { 403 }));
    EXPECT_EQ(manager->deviceIDForName("Both Rates", true), 403u);
    // The device is there, but it does not run at 44100, the rate without an engine, so its name
    // finds nothing. The next check shows that part of a name is no match either.
    EXPECT_EQ(manager->deviceIDForName("Only 48k", true), RecordingManager::kNoDevice);
    EXPECT_EQ(manager->deviceIDForName("Both", true), RecordingManager::kNoDevice);
    EXPECT_TRUE(manager->deviceIDSupportsSampleRate(404, 48000.0f));
    EXPECT_FALSE(manager->deviceIDSupportsSampleRate(404, 44100.0f));
    EXPECT_FALSE(manager->deviceIDSupportsSampleRate(0xFFFFFFFF, 44100.0f));
}

TEST_F(RecordingCatalogueTest, DefaultDeviceNames)
{
    devices.add(405, "Microphone", 1, 0);
    devices.add(406, "Headphones", 0, 2);
    EXPECT_EQ(manager->defaultInputDeviceName(), "") << "no device is the default input";
    // Without a default the two sides differ: the input has an empty name, while the monitor still
    // names the device without sound.
    EXPECT_EQ(manager->defaultMonitorDeviceName(), "No Sound Output");
    // The first argument picks the side, true for input and false for output; TearDown clears
    // both.
    AudioHardware::Shared().SetDefaultDevice(true, 405);
    AudioHardware::Shared().SetDefaultDevice(false, 406);
    EXPECT_EQ(manager->defaultInputDeviceName(), "Microphone");
    EXPECT_EQ(manager->defaultMonitorDeviceName(), "Headphones");
}

TEST_F(RecordingCatalogueTest, DeviceTexts)
{
    // Pair 0 means no pair: it has no text of its own and adds nothing to a device's name.
    EXPECT_EQ(RecordingManager::stringForStereoPair(0), "");
    EXPECT_EQ(RecordingManager::stringForStereoPair(3), "Ch 3 & 4");
    EXPECT_EQ(RecordingManager::stringForDeviceName(std::nullopt, 0), "");
    EXPECT_EQ(RecordingManager::stringForDeviceName("Mic", 0), "Mic");
    EXPECT_EQ(RecordingManager::stringForDeviceName("Mic", 3), "Mic -- Ch 3 & 4");
    EXPECT_EQ(RecordingManager::menuTitleForDeviceName("Mic", 0), "Mic");
    // A menu title is the stored text with two spaces before it, which sets a pair in under its
    // device.
    EXPECT_EQ(RecordingManager::menuTitleForDeviceName("Mic", 3), "  Mic -- Ch 3 & 4");
    EXPECT_EQ(RecordingManager::disabledDeviceName(), "Disabled");

    // Leading white space goes first, then the text is cut at the first " -- ". So " -- Ch 3 & 4"
    // loses its space, no longer holds the separator and stays whole, and "A -- B -- Ch 1 & 2"
    // gives "A". Blank text comes back as it was; empty text gives no name.
    const std::pair<std::optional<std::string>, std::optional<std::string>> names[] = { { std::nullopt, std::nullopt },
        { "", std::nullopt }, { "Mic", "Mic" }, { "Mic -- Ch 3 & 4", "Mic" }, { "  \nMic -- Ch 3 & 4", "Mic" },
        { "   ", "   " }, { " -- Ch 3 & 4", "-- Ch 3 & 4" }, { "A -- B -- Ch 1 & 2", "A" } };
    for (const auto& [text, name] : names)
        EXPECT_EQ(RecordingManager::deviceNameFromString(text), name) << text.value_or("(none)");

    // The pair is the first number after the separator, with or without "Ch" before it, and 0
    // where there is none or no device name stands in front. A number too large for 32 bits
    // becomes the largest value instead of wrapping round.
    const std::pair<std::optional<std::string>, std::uint32_t> pairs[]
        = { { std::nullopt, 0 }, { "", 0 }, { "Mic", 0 }, { "Mic -- Ch", 0 }, { "Mic -- Ch 3 & 4", 3 },
              { " -- Ch 5 & 6", 0 }, { "Mic -- 99999999999999999999", 0xFFFFFFFF }, { "Mic -- Ch 12 & 13", 12 } };
    for (const auto& [text, pair] : pairs)
        EXPECT_EQ(RecordingManager::stereoPairFromName(text), pair) << text.value_or("(none)");

    // What is stored must read back as the same device and pair, pair 0 included, though it leaves
    // no trace in the text.
    for (std::uint32_t pair : { 0u, 1u, 7u }) {
        const std::string stored = RecordingManager::stringForDeviceName("Line In", pair);
        EXPECT_EQ(RecordingManager::deviceNameFromString(stored), "Line In");
        EXPECT_EQ(RecordingManager::stereoPairFromName(stored), pair);
    }
}

TEST_F(RecordingCatalogueTest, AMenuListsEachDeviceAndItsPairs)
{
    devices.add(407, "Six", 6, 0);
    devices.add(408, "Mono", 1, 0);
    devices.add(409, "Stereo", 2, 0);
    RecordingDeviceMenu menu;
    manager->updateMenu(menu, manager->inputDevicesForSampleRate(0.0f));
    // Added by hand: updateMenu lists devices only, and the checks below need an item that stands
    // for none.
    menu.addItem("None");
    EXPECT_FALSE(menu.autoenablesItems());

    struct Expected {
        std::string title;
        bool enabled;
        int tag;
        bool hasObject;
    };
    // A device with several pairs is a disabled heading that holds the description, followed by
    // one item for each pair, tagged with its first channel. A device with one pair or none is a
    // single item that can be chosen, with tag 0.
    const std::vector<Expected> expected = { { "Six", false, 0, true }, { "  Six -- Ch 1 & 2", true, 1, false },
        { "  Six -- Ch 3 & 4", true, 3, false }, { "  Six -- Ch 5 & 6", true, 5, false }, { "Mono", true, 0, true },
        { "Stereo", true, 0, true }, { "None", true, 0, false } };
    // Stops the test on a wrong count, since the loop reads the menu by the expected indexes.
    ASSERT_EQ(menu.count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu.item(i).title, expected[i].title) << i;
        EXPECT_EQ(menu.item(i).enabled, expected[i].enabled) << i;
        EXPECT_EQ(menu.item(i).tag, expected[i].tag) << i;
        EXPECT_EQ(menu.item(i).representedObject.has_value(), expected[i].hasObject) << i;
    }
    // A pair item stands for its device; "None" for no device.
    for (std::size_t i : { 1, 2, 3 }) {
        // Pair items hold no description themselves; it is found in the heading above, so item 3
        // goes back to item 0.
        const auto description = RecordingManager::deviceDictionaryForMenuItem(menu, i);
        ASSERT_TRUE(description);
        EXPECT_EQ(description->valueForKey(RecordingDeviceIDKey).uint32Value(), 407u);
    }
    EXPECT_EQ(RecordingManager::deviceDictionaryForMenuItem(menu, 5)->valueForKey(RecordingDeviceNameKey).stringValue(),
        "Stereo");
    // "None" has neither a description nor a pair's tag, so it does not take that of "Stereo"
    // above it. An index past the end gives nothing too.
    EXPECT_FALSE(RecordingManager::deviceDictionaryForMenuItem(menu, 6));
    EXPECT_FALSE(RecordingManager::deviceDictionaryForMenuItem(menu, 99));
    RecordingDeviceMenu bare;
    // Tag 4 makes this look like a pair item, but no heading comes before it.
    bare.addItem("Nothing", 4);
    EXPECT_FALSE(RecordingManager::deviceDictionaryForMenuItem(bare, 0)) << "the first item looks nowhere";
}
