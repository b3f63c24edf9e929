// The read-ahead and recording threads: requests become loaded ranges,
// flushes drop what is queued, and recorded buffers reach the file in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/IO/CIORequestThread.h"
#include "Plinthe/IO/CIOWriteThread.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Zeltrix/CException.h"

using namespace looptest;
using loop::FormatInfo;

namespace {

// A long file whose converted data is loaded progressively.
loop::CFileAudioSourceRef longSource(const testsupport::TemporaryDirectory& folder)
{
    const auto path = folder / "long.aiff";
    writeAIFF(path, std::vector<std::int16_t>(2 * 2'200'000, 100), 44100.0, 2);
    loop::CFileAudioSourceRef source = new loop::CFileAudioSource(path);
    auto data = source->getFileData();
    const FormatInfo wanted = FormatInfo::linearPCM(44100.0, 2, 32, true, loop::kFormatFlagsNativeEndian);
    data->setReadSetup(source->getFormatInfo(), std::uint32_t(source->getLengthInFrames()),
        source->getFile()->getFileParserRef()->getSampleOffset(), wanted);
    return source;
}

} // namespace

TEST(IORequestThread, BackgroundAndImmediateRequestsLoadTheirRanges)
{
    testsupport::TemporaryDirectory folder;
    auto source = longSource(folder);
    auto data = source->getFileData();
    loop::CIORequestThreadRef thread = new loop::CIORequestThread(5000);
    thread->runWithPriority(0.0, 1);

    thread->postRequest(loop::IAudioSourceRef(source.getPtr()), 1'000'000, 1'100'000);
    EXPECT_TRUE(testsupport::waitUntil([&] { return data->isLoaded(1'000'000, 1'100'000); }));

    // Immediate requests wait for processImmediateRequests; urgent ones are read on the caller's thread.
    thread->stopProcessing();
    thread->postImmediateRequest(loop::IAudioSourceRef(source.getPtr()), 3'000'000, 3'050'000, false);
    thread->postImmediateRequest(loop::IAudioSourceRef(source.getPtr()), 4'000'000, 4'050'000, true);
    EXPECT_FALSE(data->isLoaded(3'000'000, 3'050'000));
    thread->processImmediateRequests();
    EXPECT_TRUE(data->isLoaded(3'000'000, 3'050'000));
    EXPECT_FALSE(data->isLoaded(4'000'000, 4'050'000)); // handed to the paused background
    EXPECT_EQ(thread->pendingRequestCount(), 1u);
    thread->flushRequests();
    thread->startProcessing();
    EXPECT_EQ(thread->pendingRequestCount(), 0u);

    // Stopping as the read-ahead does: an empty post wakes the thread so it can end.
    thread->stopProcessing();
    thread->flushRequests();
    thread->flushImmediateRequests();
    thread->exit();
    thread->postRequest({}, 0, 0);
    EXPECT_TRUE(thread->sleepUntilThreadExits(true, int(testsupport::kPatience / std::chrono::milliseconds(10))));
}

TEST(IORequestThread, AFullListThrows)
{
    testsupport::TemporaryDirectory folder;
    auto source = longSource(folder);
    loop::CIORequestThreadRef thread = new loop::CIORequestThread(2);
    thread->stopProcessing();
    thread->postRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10);
    thread->postRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10);
    EXPECT_THROW(thread->postRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10), zeltrix::CException);
    thread->postImmediateRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10, false);
    thread->postImmediateRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10, false);
    EXPECT_THROW(
        thread->postImmediateRequest(loop::IAudioSourceRef(source.getPtr()), 0, 10, false), zeltrix::CException);
}

TEST(IOWriteThread, PostedBuffersReachTheFileInOrder)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "take.aiff";
    const FormatInfo format = FormatInfo::linearPCM(44100.0, 2, 16, false, loop::kFormatFlagsNativeEndian);
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(format);
    loop::CIOWriteThreadRef thread
        = new loop::CIOWriteThread(loop::IFileWriterRef(new loop::CAIFWriter(path, parser, true)), format, 8, 4096);
    thread->runWithPriority(0.0, 0);

    std::vector<std::int16_t> expected;
    std::vector<std::int16_t> block(1024);
    testsupport::resetRealtimeCounts();
    for (int b = 0; b < 200; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::int16_t(b * 100 + int(i % 100));
        // The poster never waits: when the ring is full it learns so and tries again later.
        ASSERT_TRUE(testsupport::waitUntil([&] { return thread->canPost(); }));
        {
            testsupport::RealtimeThreadScope realtime;
            thread->postBuffer(block.data(), block.size() * 2);
        }
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    thread->finishWriting();
    const OurAudio written = readWithPlinthe(path);
    ASSERT_EQ(written.ints.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(written.ints[i], std::int32_t(expected[i]) << 16) << i;
}

TEST(IOWriteThread, AFullRingThrowsInsteadOfWaiting)
{
    testsupport::TemporaryDirectory folder;
    const FormatInfo format = FormatInfo::linearPCM(44100.0, 1, 16, false, loop::kFormatFlagsNativeEndian);
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(format);
    loop::CIOWriteThreadRef thread = new loop::CIOWriteThread(
        loop::IFileWriterRef(new loop::CAIFWriter(folder / "t.aiff", parser, true)), format, 2, 64);
    const std::int16_t samples[32] = {};
    thread->postBuffer(samples, sizeof samples); // the thread is not running: nothing drains
    thread->postBuffer(samples, sizeof samples);
    EXPECT_THROW(thread->postBuffer(samples, sizeof samples), zeltrix::CException);
    EXPECT_THROW(thread->postBuffer(samples, 3), zeltrix::CParamException);
    thread->finishWriting();
    EXPECT_EQ(readWithPlinthe(folder / "t.aiff").ints.size(), 64u);
}

namespace {

// A disk that takes nothing while it is held: its writes wait at the gate. It notes which thread
// wrote and closed, and whether a write was still under way when the file was closed.
class HeldDiskWriter final : public loop::IFileWriter {
public:
    explicit HeldDiskWriter(loop::IFileWriterRef inner)
        : m_inner(std::move(inner))
    {
    }
    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override
    {
        writing = true;
        writer = std::this_thread::get_id();
        {
            std::unique_lock lock(m_mutex);
            m_opened.wait(lock, [this] { return !m_held; });
        }
        m_inner->write(data, firstSample, sampleCount);
        writing = false;
    }
    void close() override
    {
        closer = std::this_thread::get_id();
        closedWhileWriting = writing.load();
        m_inner->close();
    }
    void hold(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_opened.notify_all();
    }

    std::atomic<bool> writing { false };
    std::atomic<bool> closedWhileWriting { false };
    std::thread::id writer;
    std::thread::id closer;

private:
    loop::IFileWriterRef m_inner;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_held = false;
};

} // namespace

// Asked to finish while the disk holds a write, the writer returns at once and waits for the disk
// as long as it takes (far beyond any patience of its caller); the file is finished on the
// writer's own thread after its last write, and holds every frame posted.
TEST(IOWriteThread, TheFileIsFinishedOnTheWritersThreadAfterItsLastFrame)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "take.aiff";
    const FormatInfo format = FormatInfo::linearPCM(44100.0, 1, 16, false, loop::kFormatFlagsNativeEndian);
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(format);
    auto* disk = new HeldDiskWriter(loop::IFileWriterRef(new loop::CAIFWriter(path, parser, true)));
    loop::IFileWriterRef held(disk);
    loop::CIOWriteThreadRef thread = new loop::CIOWriteThread(held, format, 16, 512);
    thread->runWithPriority(0.0, 0);
    disk->hold(true);
    std::vector<std::int16_t> block(256);
    for (int b = 0; b < 10; ++b) {
        std::fill(block.begin(), block.end(), std::int16_t(b + 1));
        thread->postBuffer(block.data(), block.size() * 2);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return disk->writing.load(); }));
    thread->requestFinish();
    EXPECT_FALSE(thread->waitUntilFinished(std::chrono::milliseconds(200)));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing finished while the disk holds a write";
    EXPECT_EQ(thread->buffersWaiting(), 10u);
    disk->hold(false);
    ASSERT_TRUE(thread->waitUntilFinished(testsupport::kPatience));
    EXPECT_EQ(thread->failure(), "");
    EXPECT_EQ(thread->buffersWritten(), 10u);
    EXPECT_EQ(disk->closer, disk->writer) << "finished by the thread that wrote";
    EXPECT_NE(disk->closer, std::this_thread::get_id());
    EXPECT_FALSE(disk->closedWhileWriting.load());
    const OurAudio written = readWithPlinthe(path);
    ASSERT_EQ(written.ints.size(), 10u * 256u);
    for (std::size_t i = 0; i < written.ints.size(); ++i)
        ASSERT_EQ(written.ints[i], std::int32_t(i / 256 + 1) << 16) << i;
}
