// The export's writer thread: what the render thread hands over reaches the files
// whole and in order, the hand-over allocates nothing, and a failed write or a
// full queue fails the export instead of leaving a gap.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <stdexcept>
#include <vector>

#include "Middleman/ExportWriterThread.h"
#include "TestSupport/AllocationCounter.h"

namespace {

// Keeps every sample written, at its position; can fail, or hold its first write until released.
class MemoryWriter : public loop::IFileWriter {
public:
    explicit MemoryWriter(std::size_t bytesPerSample)
        : m_bytesPerSample(bytesPerSample)
    {
    }
    // Runs on the writer's thread, while the tests read bytes and writes from their own, so a test
    // looks at them after finish(). Positions and counts are in samples and are scaled by
    // m_bytesPerSample to reach byte offsets.
    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override
    {
        // holding is cleared before the wait, so just the first write stalls. The wait lasts until
        // the test calls set_value() on release; if that has already happened, it returns at once.
        if (holding) {
            holding = false;
            release.get_future().wait();
        }
        // Thrown before the count and the copy, so a failed write leaves both writes and bytes as
        // they were.
        if (failing)
            throw std::runtime_error("disk full");
        ++writes;
        // The buffer grows to the furthest end written and does not shrink when an earlier range
        // arrives late. With 3 bytes a sample, firstSample 2 and sampleCount 3 need (2 + 3) * 3 =
        // 15 bytes. A skipped range stays zero and shows up when the bytes are compared.
        bytes.resize(std::max<std::size_t>(bytes.size(), (firstSample + sampleCount) * m_bytesPerSample));
        const auto* from = static_cast<const std::uint8_t*>(data);
        std::copy_n(from, sampleCount * m_bytesPerSample, bytes.begin() + firstSample * m_bytesPerSample);
    }
    void close() override { }

    std::vector<std::uint8_t> bytes;
    int writes = 0;
    bool failing = false;
    bool holding = false;
    std::promise<void> release;

private:
    std::size_t m_bytesPerSample;
};

// Makes test data in which a lost, doubled or shifted stretch is visible. i * 7 alone would repeat
// every 256 bytes once cut to 8 bits; i / 251 breaks that: byte 0 is 0, while byte 256 is 1792 +
// 1, which is cut to 1.
std::vector<std::uint8_t> countingBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

// Hands the bytes over in the pieces given, on a thread marked as the render thread; answers
// the allocations the hand-over made there.
std::uint64_t deliver(ExportWriterThread::Destination* destination, const std::vector<std::uint8_t>& bytes,
    const std::vector<std::size_t>& pieces)
{
    // Reset ahead of the scope, so what the test allocated while setting up is not counted against
    // the hand-over.
    testsupport::resetRealtimeCounts();
    testsupport::RealtimeThreadScope renderThread;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        // The pieces must add up to no more than bytes.size(), as nothing here checks the range. A
        // piece of 0 is handed over like the others and leaves the position where it was.
        ExportWriterThread::recordData(destination, bytes.data() + at, SInt32(piece));
        at += piece;
    }
    // The sum is formed while renderThread is still in scope. Frees count as well as allocations,
    // so a caller expecting 0 rules out both.
    return testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount();
}

TEST(ExportWriterThread, InterleavedDeliveriesOfAnySizeReachOneFileWholeAndInOrder)
{
    // 24-bit stereo: 6-byte frames, which a block's size is no multiple of.
    const loop::FormatInfo format = loop::FormatInfo::linearPCM(44100.0, 2, 24, false, true);
    // The pieces add up to 49038 bytes, which is 8173 whole frames or 16346 samples of 3 bytes.
    // The empty piece and the single frame of 6 bytes are the small extremes.
    const std::vector<std::size_t> pieces = { 6144, 12288, 0, 6, 30000, 600 };
    std::size_t total = 0;
    for (std::size_t piece : pieces)
        total += piece;
    const std::vector<std::uint8_t> bytes = countingBytes(total);
    // With one file the channels stay interleaved, so the writer's unit is one channel's sample of
    // 3 bytes, not a frame of 6.
    zeltrix::CSharedObjectRef<MemoryWriter> file(new MemoryWriter(3));

    ExportWriterThread writer(format, 1);
    ExportWriterThread::Destination* destination = writer.addDestination(file, {});
    // Called before deliver(), so any waiting happens outside the stretch marked as the render
    // thread.
    writer.waitForRoom();
    EXPECT_EQ(deliver(destination, bytes, pieces), 0u) << "the render thread allocates nothing";
    // Asserted, because the comparisons below mean something only once the writer has put
    // everything into the file.
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(file->bytes, bytes);
    // written counts samples across both channels: 49038 / 3 = 16346.
    EXPECT_EQ(destination->written, total / 3);
}

TEST(ExportWriterThread, DualMonoSplitsThePairsIntoTwoFiles)
{
    // The format describes one mono file, yet the data handed over holds left and right pairs of 2
    // bytes each, so a frame is 4 bytes: 20000 bytes are 5000 frames, and each file gets 10000
    // bytes.
    const loop::FormatInfo format = loop::FormatInfo::linearPCM(44100.0, 1, 16, false, true);
    const std::vector<std::uint8_t> bytes = countingBytes(4 * 5000);
    zeltrix::CSharedObjectRef<MemoryWriter> left(new MemoryWriter(2)), right(new MemoryWriter(2));

    ExportWriterThread writer(format, 1);
    ExportWriterThread::Destination* destination = writer.addDestination(left, right);
    EXPECT_EQ(deliver(destination, bytes, { 4000, 16000 }), 0u);
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(left->bytes.size(), bytes.size() / 2);
    ASSERT_EQ(right->bytes.size(), bytes.size() / 2);
    // Frame 1, for example, takes bytes 4 and 5 to bytes 2 and 3 of the left file, and bytes 6 and
    // 7 to the same place in the right one.
    for (std::size_t frame = 0; frame < bytes.size() / 4; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(left->bytes[2 * frame], bytes[4 * frame]);
        EXPECT_EQ(left->bytes[2 * frame + 1], bytes[4 * frame + 1]);
        EXPECT_EQ(right->bytes[2 * frame], bytes[4 * frame + 2]);
        EXPECT_EQ(right->bytes[2 * frame + 1], bytes[4 * frame + 3]);
        // Stops at the first bad frame, since one shifted byte would otherwise report thousands of
        // failures.
        if (HasFailure())
            break;
    }
}

TEST(ExportWriterThread, AFailedWriteFailsTheExportAndStopsTheWriting)
{
    const loop::FormatInfo format = loop::FormatInfo::linearPCM(44100.0, 2, 16, false, true);
    const std::vector<std::uint8_t> bytes = countingBytes(4096);
    zeltrix::CSharedObjectRef<MemoryWriter> file(new MemoryWriter(2));
    // Set before the writer exists, so its thread cannot see the flag change halfway.
    file->failing = true;

    ExportWriterThread writer(format, 1);
    ExportWriterThread::Destination* destination = writer.addDestination(file, {});
    // Delivery goes on in four pieces whatever becomes of the first write; the render thread gets
    // no answer from recordData() here, and the failure is asked for afterwards.
    deliver(destination, bytes, { 1024, 1024, 1024, 1024 });
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.failed());
    // writes counts completed writes, so 0 means that no sample of the four pieces reached the
    // file.
    EXPECT_EQ(file->writes, 0);
}

TEST(ExportWriterThread, AQueueWithNoRoomLeftFailsTheExportRatherThanDropSamples)
{
    const loop::FormatInfo format = loop::FormatInfo::linearPCM(44100.0, 2, 16, false, true);
    const std::size_t blocks = ExportWriterThread::kMinimumBlocks;
    // One block more than kMinimumBlocks, handed over in a single piece while the first write is
    // held up, so the queue runs out of room during the delivery.
    const std::vector<std::uint8_t> bytes = countingBytes((blocks + 1) * ExportWriterThread::kBlockBytes);
    zeltrix::CSharedObjectRef<MemoryWriter> file(new MemoryWriter(2));
    file->holding = true; // the disk stalls on the first block

    ExportWriterThread writer(format, 1);
    ExportWriterThread::Destination* destination = writer.addDestination(file, {});
    EXPECT_EQ(deliver(destination, bytes, { bytes.size() }), 0u);
    // Checked while the write is still held: the failure comes from the hand-over itself and does
    // not wait for finish().
    EXPECT_TRUE(writer.failed());
    // Must come before finish(), as the writer's thread may still be sitting in the first write,
    // waiting for this promise.
    file->release.set_value();
    EXPECT_FALSE(writer.finish());
}

} // namespace
