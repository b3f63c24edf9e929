#pragma once
// The waveform overview of a loop: the smallest and largest sample of each
// channel in every bucket of a fixed number of frames.
#include <cstdint>
#include <vector>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IAudioSource;

class CPeaks : public zeltrix::CSharedObject {
public:
    static constexpr std::uint32_t kFramesPerBucket = 256;

    // Reads the whole file of the source; throws for a source without a file.
    static zeltrix::CSharedObjectRef<CPeaks> compute(const IAudioSource& source);
    // From stored values: minimum and maximum per bucket and channel, bucket-major.
    CPeaks(std::uint32_t channels, std::uint32_t framesPerBucket, std::vector<float> minimums,
        std::vector<float> maximums);

    std::uint32_t getChannels() const { return m_channels; }
    std::uint32_t getFramesPerBucket() const { return m_framesPerBucket; }
    std::uint64_t getBucketCount() const { return m_channels ? m_minimums.size() / m_channels : 0; }
    const std::vector<float>& getMinimums() const { return m_minimums; }
    const std::vector<float>& getMaximums() const { return m_maximums; }

    // The extremes of one channel between two frames (the last one excluded),
    // as a drawing at any zoom needs them; 0 and 0 for an empty range.
    void getRange(
        std::uint32_t channel, std::uint64_t firstFrame, std::uint64_t endFrame, float& minimum, float& maximum) const;

private:
    std::uint32_t m_channels;
    std::uint32_t m_framesPerBucket;
    std::vector<float> m_minimums;
    std::vector<float> m_maximums;
};

using CPeaksRef = zeltrix::CSharedObjectRef<CPeaks>;

} // namespace loop
