#pragma once
// What the preview plays, as the engine's master recorder hands it over on the render thread:
// the left channel into storage made beforehand, and the moment the first sound arrived.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Engine/IEngine.h"
#include "TestSupport/WaitUntil.h"

namespace tagtest {

class PreviewRecording {
public:
    // Starts recording the engine's master output at once, for up to that many seconds.
    PreviewRecording(const loop::IEngineRef& engine, double seconds);
    ~PreviewRecording();
    PreviewRecording(const PreviewRecording&) = delete;
    PreviewRecording& operator=(const PreviewRecording&) = delete;

    double rate() const { return m_rate; }
    bool full() const { return m_count.load(std::memory_order_acquire) >= m_left.size(); }
    // Frames recorded so far.
    std::size_t frames() const { return m_count.load(std::memory_order_acquire); }
    // Runs the main thread's work until that many frames are recorded, at most until the deadline (by
    // default only a guard against a hang).
    bool waitForFrames(std::size_t frames, std::chrono::milliseconds deadline = testsupport::kPatience);
    std::vector<float> left() const;
    // When the first buffer with a sample above the threshold arrived; nothing yet: the epoch.
    std::chrono::steady_clock::time_point firstSound() const;
    bool heardSound() const { return m_firstSound.load(std::memory_order_acquire) != 0; }
    // Mono float WAV of what was recorded.
    void writeWAV(const std::filesystem::path& path) const;
    // Runs the main thread's work until the recording is full, at most until the deadline (by default only
    // a guard against a hang).
    bool waitUntilFull(std::chrono::milliseconds deadline = testsupport::kPatience);

private:
    static void receive(void* context, const void* data, std::int32_t byteCount);

    loop::IEngineRef m_engine;
    loop::IEngineRecorderRef m_recorder;
    double m_rate = 0.0;
    std::vector<float> m_left;
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<std::int64_t> m_firstSound { 0 };
    std::uint8_t m_frame[6] {};
    int m_frameBytes = 0;
};

// Onset times in seconds that aubioonset finds in the file.
std::vector<double> aubioOnsets(const std::filesystem::path& path);

} // namespace tagtest
