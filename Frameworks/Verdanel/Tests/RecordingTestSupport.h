#pragma once
// What the recording tests share: scripted devices added to the hardware layer for one test,
// the errors a record manager raised, and recorded files read back with libsndfile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/ScriptedAudioDevice.h"
#include "Plinthe/Formats/IFileWriter.h"
#include "Zeltrix/CException.h"

namespace recordingtest {

// A raised error as the callback received it.
struct RaisedError {
    std::int32_t code = -1;
    std::string text;
    std::uint32_t device = 0xFFFFFFFF;
};

// Collects what a record manager raises (on whatever thread raises it).
class RaisedErrors {
public:
    static void callback(zeltrix::CException* exception, void* context);
    std::vector<RaisedError> all() const;
    std::vector<RaisedError> withCode(std::int32_t code) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RaisedError> m_errors;
};

// Scripted devices that exist for one test.
class ScriptedDevices {
public:
    ~ScriptedDevices();
    ScriptedAudioDevice& add(
        AudioDeviceID id, const std::string& name, UInt32 inputs, UInt32 outputs, UInt32 frames = 512);
    void removeAll();

private:
    std::vector<AudioDeviceID> m_ids;
};

// Interleaved frames whose sample of a channel is value(frame, channel).
template <class Value> std::vector<Float32> interleaved(UInt32 frames, UInt32 channels, Value value)
{
    std::vector<Float32> samples(std::size_t(frames) * channels);
    for (UInt32 f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            samples[std::size_t(f) * channels + c] = Float32(value(f, c));
    return samples;
}

// A gate before a recording's file: while it is held, the writer thread waits at its first write
// (the disk as slow as the test wants), and the recording falls behind whatever the machine's
// speed. wrapper() stands it before a file writer (CRecordManager::setFileWriterWrapper). It
// lets go when it goes, so that no writer waits for it for good.
class WriterGate {
public:
    WriterGate();
    ~WriterGate();
    WriterGate(const WriterGate&) = delete;
    WriterGate& operator=(const WriterGate&) = delete;

    std::function<loop::IFileWriterRef(const loop::IFileWriterRef&)> wrapper();
    void hold();
    void release();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A disk that is full for the process while it lives: no file grows beyond the size (writes
// beyond it fail as on a full disk, without the signal that would end the process).
class FullDisk {
public:
    explicit FullDisk(std::uint64_t bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    std::uint64_t m_limit[2] = { 0, 0 };
    void (*m_handler)(int) = nullptr;
};

// A small disk for one test: a tmpfs of that size mounted on a new folder (root only). When it
// cannot be mounted, mounted() is false and the folder is an ordinary one.
class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
};

struct RecordedFile {
    int channels = 0;
    int rate = 0;
    // Interleaved, full scale as 2^31 (libsndfile's integers).
    std::vector<int> samples;
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};
RecordedFile readRecordedFile(const std::filesystem::path& path);
// The bytes of a file's chunk (the first of that ID at the top of an AIFF file); empty without one.
std::string aiffChunk(const std::filesystem::path& path, const char id[4]);

} // namespace recordingtest
