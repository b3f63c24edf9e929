/*
 * Looks for signs of a sound output without opening a device, and stops at the first one found.
 */
#include "Plinthe/HardwareUtilities.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

bool HardwareUtilities::hasAudioOutput()
{
    if (const char* device = std::getenv("TESSARYN_AUDIO_DEVICE"); device && std::string(device) == "null")
        return true;
    std::ifstream devices("/proc/asound/pcm");
    for (std::string line; std::getline(devices, line);)
        if (line.find("playback") != std::string::npos)
            return true;
    // With an error code, a missing directory yields false or an empty loop instead of an
    // exception, so machines without these servers reach the final answer.
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error))
        return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
        if (entry.path().filename().string().rfind("jack", 0) == 0)
            return true;
    return false;
}
