// Waveform peaks: right extremes per bucket, a stored cache that knows when
// its file changed, and damaged archives refused.
#include <gtest/gtest.h>

#include "Plinthe/Peaks/PeaksCache.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace looptest;

TEST(PeaksCache, PeaksHoldTheExtremesAndSurviveArchiving)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "ramp.aiff";
    // Left: a ramp; right: silence with one spike in the third bucket.
    std::vector<std::int16_t> samples(2 * 1000, 0);
    for (int i = 0; i < 1000; ++i)
        samples[2 * i] = std::int16_t(i * 16);
    samples[2 * 600 + 1] = -16384;
    writeAIFF(path, samples, 44100.0, 2);
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));

    foundation::Ref<PeaksCache> cache = PeaksCache::initWithAudioSource(source);
    ASSERT_TRUE(cache);
    const loop::CPeaks& peaks = *cache->peaks();
    ASSERT_EQ(peaks.getBucketCount(), 4u);
    EXPECT_FLOAT_EQ(peaks.getMinimums()[0], 0.0f);
    EXPECT_FLOAT_EQ(peaks.getMaximums()[0], 255 * 16 / 32768.0f);
    EXPECT_FLOAT_EQ(peaks.getMinimums()[2 * 2 + 1], -0.5f);
    float low = 0, high = 0;
    peaks.getRange(0, 0, 1000, low, high);
    EXPECT_FLOAT_EQ(high, 999 * 16 / 32768.0f);
    EXPECT_TRUE(cache->isCacheValid());
    EXPECT_TRUE(cache->applyPeaksToSource(source));

    foundation::Ref<PeaksCache> restored = PeaksCache::unarchive(cache->archive());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->url(), cache->url());
    EXPECT_EQ(restored->peaks()->getMaximums(), peaks.getMaximums());
    EXPECT_TRUE(restored->isCacheValid());

    writeAIFF(path, std::vector<std::int16_t>(2 * 1001, 5), 44100.0, 2);
    testsupport::markModifiedLater(path);
    EXPECT_FALSE(restored->isCacheValid());

    foundation::PropertyList damaged = cache->archive();
    damaged.set("channels", 3); // 4 buckets of 2 channels do not divide by 3
    EXPECT_FALSE(PeaksCache::unarchive(damaged));
    EXPECT_FALSE(PeaksCache::unarchive(foundation::PropertyList("not an archive")));
}
