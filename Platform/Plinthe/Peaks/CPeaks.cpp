/*
 * Reduces the samples of an audio file to one minimum and one maximum per bucket and channel, and
 * answers the extremes of a frame range from them. compute reads the file block by block and hands
 * its two arrays to the constructor, which checks their shape. getRange then works on the stored
 * values alone, without going back to the file.
 */
#include "Plinthe/Peaks/CPeaks.h"

#include <algorithm>

#include "Plinthe/IO/CFileByteSource.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Zeltrix/CException.h"

namespace loop {

// A bucket size of 0 becomes 1, because getRange divides by it.
CPeaks::CPeaks(
    std::uint32_t channels, std::uint32_t framesPerBucket, std::vector<float> minimums, std::vector<float> maximums)
    : m_channels(channels)
    , m_framesPerBucket(framesPerBucket ? framesPerBucket : 1)
    , m_minimums(std::move(minimums))
    , m_maximums(std::move(maximums))
{
    // The zero test comes first, so that the modulo never divides by zero. Two empty arrays pass
    // and give no buckets.
    if (m_channels == 0 || m_minimums.size() != m_maximums.size() || m_minimums.size() % m_channels != 0)
        throw zeltrix::CParamException("CPeaks: minimums and maximums do not fit the channel count");
}

CPeaksRef CPeaks::compute(const IAudioSource& source)
{
    const IFileRef sourceFile = source.getFile();
    if (!sourceFile)
        throw zeltrix::CParamException("CPeaks: the source has no file");
    const FormatInfo format = source.getFormatInfo();
    const std::uint32_t channels = format.mChannelsPerFrame;
    const std::uint64_t frames = source.getLengthInFrames();
    // Rounded up, so that a short tail gets its own bucket: 600 frames make (600 + 255) / 256 = 3
    // buckets, the last one covering 88 frames.
    const std::uint64_t buckets = (frames + kFramesPerBucket - 1) / kFramesPerBucket;
    std::vector<float> minimums(buckets * channels, 0.0f), maximums(buckets * channels, 0.0f);

    CFileByteSource file(sourceFile->getPath());
    const std::uint64_t offset = sourceFile->getFileParserRef()->getSampleOffset();
    constexpr std::uint64_t kBlockBuckets = 64;
    std::vector<std::uint8_t> raw;
    std::vector<float> samples;
    for (std::uint64_t bucket = 0; bucket < buckets; bucket += kBlockBuckets) {
        const std::uint64_t first = bucket * kFramesPerBucket;
        // The last block may be shorter; first stays below frames, so the subtraction cannot wrap.
        const std::uint64_t count = std::min(kBlockBuckets * kFramesPerBucket, frames - first);
        raw.resize(count * format.mBytesPerFrame);
        samples.resize(count * channels);
        if (!file.readAt(offset + first * format.mBytesPerFrame, raw.data(), raw.size()))
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "Cannot read the samples of \"%s\"", sourceFile->getPath().c_str());
        CSampleConverter::toFloat(format, raw.data(), samples.data(), count);
        for (std::uint64_t frame = 0; frame < count; ++frame) {
            const std::uint64_t b = (first + frame) / kFramesPerBucket;
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float v = samples[frame * channels + c];
                float& low = minimums[b * channels + c];
                float& high = maximums[b * channels + c];
                // The first frame of a bucket replaces the initial 0, which would otherwise remain
                // as the minimum of a bucket of positive samples. Blocks start on bucket
                // boundaries, so no bucket is split between two reads.
                if ((first + frame) % kFramesPerBucket == 0)
                    low = high = v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    return new CPeaks(channels, kFramesPerBucket, std::move(minimums), std::move(maximums));
}

void CPeaks::getRange(
    std::uint32_t channel, std::uint64_t firstFrame, std::uint64_t endFrame, float& minimum, float& maximum) const
{
    minimum = maximum = 0.0f;
    if (channel >= m_channels || endFrame <= firstFrame)
        return;
    const std::uint64_t first = firstFrame / m_framesPerBucket;
    // Rounded up, so that partly covered buckets count whole: with 256 frames per bucket, frames
    // 300 to 520 take buckets 1 and 2, including samples just outside the range. A range wholly
    // past the last bucket leaves 0 and 0.
    const std::uint64_t end = std::min(getBucketCount(), (endFrame + m_framesPerBucket - 1) / m_framesPerBucket);
    bool any = false;
    for (std::uint64_t b = first; b < end; ++b) {
        const float low = m_minimums[b * m_channels + channel];
        const float high = m_maximums[b * m_channels + channel];
        minimum = any ? std::min(minimum, low) : low;
        maximum = any ? std::max(maximum, high) : high;
        any = true;
    }
}

} // namespace loop
