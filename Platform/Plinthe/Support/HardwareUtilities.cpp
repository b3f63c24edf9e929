#include "Plinthe/Support/HardwareUtilities.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "Plinthe/Support/LoopPreferences.h"

namespace {

std::function<bool()>& outputProbe()
{
    static std::function<bool()> probe;
    return probe;
}

bool machineHasAudioOutput()
{
    std::ifstream devices("/proc/asound/pcm");
    for (std::string line; std::getline(devices, line);)
        if (line.find("playback") != std::string::npos)
            return true;
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error))
        return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
        if (entry.path().filename().string().rfind("jack", 0) == 0)
            return true;
    return false;
}

} // namespace

bool HardwareUtilities::nullDeviceChosen()
{
    if (const char* backend = std::getenv("TESSARYN_AUDIO_BACKEND"); backend && std::string(backend) == "null")
        return true;
    return LoopPreferences::boolForKey(LoopUseNullAudioDeviceKey);
}

bool HardwareUtilities::hasAudioOutput()
{
    if (nullDeviceChosen())
        return true;
    return outputProbe() ? outputProbe()() : machineHasAudioOutput();
}

void HardwareUtilities::setOutputProbe(std::function<bool()> probe) { outputProbe() = std::move(probe); }
