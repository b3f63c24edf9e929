#pragma once
// Turns one take of a recording into a loop file of its own: the stretch of the continuous
// recording that an audio section covers is copied, 2048 frames per step of an interval timer,
// to a writer thread that builds a tagged AIFF file, with a fade-in at the start and a fade-out
// at the end. The take file is put in place only when every byte is written; a writer that
// fails leaves no file (and never replaces one), reports once through the callback and stops.
//
// Threads: made, polled and dropped on the main thread, which also reads the song and the
// section there; set up and stepped on the timer's thread; the file written on the writer's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Document/CAudioSection.h"
#include "Document/CLoopModel.h"
#include "Plinthe/Formats/BasicTaggingChunk.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/IO/CIOWriteThread.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CIntervalTimer.h"
#include "Zeltrix/CSharedObjectRef.h"
#include "Zeltrix/CURL.h"

namespace loop {

class CSectionWriter : public zeltrix::CIntervalTimer {
public:
    // Receives the failure of the writer, and owns the exception.
    using ExceptionCallback = void (*)(zeltrix::CException* exception, void* context);

    enum : std::uint8_t { kTakeLoop = 0, kTakeOneShot = 1, kTakeFromVideo = 2 };
    static constexpr std::uint32_t kChunkFrames = 2048;
    static constexpr std::uint64_t kTimerPeriod = 666; // microseconds between two steps
    static constexpr std::size_t kWriterBuffers = 10;
    static constexpr int kWriterPriority = 10;
    static constexpr int kPostAttempts = 7;

    // The section's offset (beats) and duration (seconds) and the song's key, time signature and
    // tempo map are read here, on the main thread. Touches no file.
    CSectionWriter(const CAudioSectionRef& section, const zeltrix::CURLRef& url, const CLoopModelRef& model,
        std::uint8_t takeType, double beats, bool flag, float fadeSeconds, ExceptionCallback callback, void* context);
    ~CSectionWriter() override;

    // 0.0 before the first step, then the share of the section handed to the file; exactly 1.0
    // once the take file is complete and in place.
    float getPercentageComplete() const;
    // The writer failed (reported through the callback); it writes nothing more.
    bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }
    const zeltrix::CURLRef& getURL() const { return m_url; }
    // The time a failed post waits before it is tried again (1 second).
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

    // What the first step worked out (for the file's readers and the tests).
    const tagging::BasicTaggingChunk& taggingChunk() const { return m_chunk; }
    std::uint32_t fadeFrames() const { return m_fadeFrames; }
    std::uint32_t chunkBytes() const { return m_chunkBytes; }

    // Scales the frames of a chunk in the data's layout by the fade gains: the fade-in from
    // frame writtenFrames of the section, the fade-out with remainingFrames left before the chunk
    // (negative: none). Throws zeltrix::CParamException for a sample size it cannot scale.
    static void fade(std::uint8_t* bytes, std::uint32_t frames, const FormatInfo& format, std::uint32_t fadeFrames,
        std::int64_t writtenFrames, std::int64_t remainingFrames);
    // The key written for a take of the type in a song of the key: 48 to 59, or -1 for none.
    static std::int16_t keyForTake(std::int32_t songKey, std::uint8_t takeType);

protected:
    void userTimer(void* userData) override;

private:
    void setUpFromIFileData();
    // Reads up to bytes of the source's sample data at byte offset m_start.
    std::uint32_t readChunk(std::uint32_t bytes);
    void post(const void* data, std::uint32_t bytes);
    void finish();
    // Stops the writer, drops the unfinished file and reports the failure once.
    void fail();

    CIOWriteThreadRef m_writer;
    CAudioSectionRef m_section;
    IAudioSourceRef m_source;
    zeltrix::CURLRef m_url;
    std::atomic<std::uint32_t> m_start { 0 };
    std::atomic<std::uint32_t> m_remaining { 0 };
    std::atomic<std::uint32_t> m_total { 0 };
    std::uint32_t m_initialStart = 0;
    std::uint32_t m_chunkBytes = 0;
    std::uint32_t m_bytesPerSample = 0;
    // Kept as the caller gives it; no part of the writing depends on it.
    [[maybe_unused]] bool m_flag = false;
    std::uint32_t m_fadeFrames = 0;
    std::vector<std::uint8_t> m_workBuffer;
    FormatInfo m_format;
    ExceptionCallback m_exceptionCallback = nullptr;
    CLoopModelRef m_model;
    std::uint8_t m_takeType = kTakeLoop;
    double m_beats = 0.0;
    float m_fadeSeconds = 0.0f;
    std::atomic<bool> m_setUp { false };
    FormatInfo m_dataFormat;
    void* m_exceptionContext = nullptr;

    // Read from the song and the section on the main thread.
    std::int32_t m_songKey = 12;
    LoopTimeSignature m_timeSignature { 4, 4 };
    double m_offsetSeconds = 0.0;
    double m_durationSeconds = 0.0;

    tagging::BasicTaggingChunk m_chunk {};
    zeltrix::CSharedObjectRef<CAIFWriter> m_file;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_sourceFile { nullptr, &std::fclose };
    std::uint64_t m_sourceDataOffset = 0;
    std::chrono::milliseconds m_retryDelay { 1000 };
    std::atomic<bool> m_complete { false };
    std::atomic<bool> m_failed { false };
};

using CSectionWriterRef = zeltrix::CSharedObjectRef<CSectionWriter>;

} // namespace loop
