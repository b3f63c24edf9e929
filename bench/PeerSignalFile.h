#pragma once
// What the effect benchmarks that run beside sox and ffmpeg share: the CPU time
// of the calling thread, a reproducible noise to play, and a stereo signal
// written once as a float WAV file on a RAM disk for the peers, removed again
// when the file object ends.
#include "TestSupport/TestNoise.h"

#include <sndfile.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace benchsupport {

inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

using testsupport::Noise;

class PeerSignalFile {
public:
    // Writes left and right (of equal length) at the rate; path() is empty when the file could not be written.
    PeerSignalFile(const std::string& stem, const std::vector<float>& left, const std::vector<float>& right, int rate)
    {
        const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        const std::string name = (folder / (stem + "-" + std::to_string(getpid()) + ".wav")).string();
        std::vector<float> frames(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(file, frames.data(), static_cast<sf_count_t>(left.size()));
            sf_close(file);
            m_path = name;
        }
    }
    ~PeerSignalFile()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove(m_path, ignored);
    }
    PeerSignalFile(const PeerSignalFile&) = delete;
    PeerSignalFile& operator=(const PeerSignalFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace benchsupport
