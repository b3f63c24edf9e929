#pragma once
// The render program's files: WAV files of 32-bit float samples, read and
// written in large runs of frames straight through the file descriptor, so
// that the program loads no sound-file library and makes few system calls.
#include <cstdint>
#include <string>
#include <vector>

class FloatWaveReader {
public:
    // An error names the file and the reason; see Error().
    explicit FloatWaveReader(const std::string& path);
    ~FloatWaveReader();
    FloatWaveReader(const FloatWaveReader&) = delete;
    FloatWaveReader& operator=(const FloatWaveReader&) = delete;

    const std::string& Error() const { return m_error; }
    int Channels() const { return m_channels; }
    int Rate() const { return m_rate; }
    // Up to `frames` interleaved frames into `samples`; the frames read, 0 at the end or on an error.
    long Read(float* samples, long frames);

private:
    int m_fd = -1;
    int m_channels = 0;
    int m_rate = 0;
    std::uint64_t m_left = 0; // bytes of samples not yet read
    std::string m_error;
};

class FloatWaveWriter {
public:
    FloatWaveWriter(const std::string& path, int channels, int rate);
    // Completes the header's sizes.
    ~FloatWaveWriter();
    FloatWaveWriter(const FloatWaveWriter&) = delete;
    FloatWaveWriter& operator=(const FloatWaveWriter&) = delete;

    const std::string& Error() const { return m_error; }
    bool Write(const float* samples, long frames);
    // Completes the header; false (with an error) when the file could not be finished.
    bool Close();

private:
    int m_fd = -1;
    int m_channels = 0;
    std::uint64_t m_bytes = 0;
    std::string m_error;
};
