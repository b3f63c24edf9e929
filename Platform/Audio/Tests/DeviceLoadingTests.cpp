// The sound system's client libraries are mapped only once the hardware layer
// looks for a device, from the module beside the audio layer: a program that
// plays through the device without sound (an offline export) never loads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Audio/AudioDeviceBackend.h"
#include "Audio/AudioHardware.h"
#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"
#include "TestSupport/MappedFiles.h"
#include "TestSupport/TemporaryDirectory.h"

using testsupport::mappedFiles;

namespace {

const std::vector<std::string> kSoundSystemLibraries { "librtaudio", "libjack", "libasound", "libpulse",
    "libAudioDevices" };

} // namespace

TEST(DeviceLoading, TheDeviceWithoutSoundLeavesTheSoundSystemUnmappedUntilADeviceIsLookedFor)
{
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    AudioDeviceID device = kAudioDeviceUnknown;
    UInt32 size = sizeof(device);
    ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device), noErr);
    EXPECT_EQ(device, 1u);
    ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, 0, 0, 0 };
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &unit), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    CloseComponent(unit);
    for (const std::string& library : kSoundSystemLibraries)
        EXPECT_EQ(mappedFiles(library), std::vector<std::string> {}) << library;

    // Looking for the sound system's devices loads them, from beside the audio layer's own library.
    const AudioDeviceBackend::Loaded& loaded = AudioDeviceBackend::Shared();
    ASSERT_NE(loaded.backend, nullptr) << loaded.failure;
    EXPECT_FALSE(mappedFiles("librtaudio").empty());
    Dl_info layer {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&AudioHardwareGetProperty), &layer), 0);
    const std::vector<std::string> module = mappedFiles("libAudioDevices");
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(std::filesystem::path(module.front()).parent_path(),
        std::filesystem::canonical(std::filesystem::path(layer.dli_fname).parent_path()));
}

TEST(DeviceLoading, AModuleThatCannotBeLoadedSaysWhy)
{
    testsupport::TemporaryDirectory folder;
    const auto missing = folder / "libAudioDevices.so";
    const auto notALibrary = folder / "libNotALibrary.so";
    std::ofstream(notALibrary) << "not a library";
    for (const auto& path : { missing, notALibrary }) {
        const AudioDeviceBackend::Loaded loaded = AudioDeviceBackend::Load(path);
        EXPECT_EQ(loaded.backend, nullptr);
        EXPECT_NE(loaded.failure.find(path.string()), std::string::npos) << loaded.failure;
    }
}
