// The stand-alone preprocessor: source bytes in one format through an insert
// chain into another format, checked sample by sample.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioUnitCalls.h"
#include "Audio/Components.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Preprocessor.h"
#include "Mixer/Tests/QuarterSecondTail.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

constexpr OSType kTailSubtype = FourCharCode("tTal");
constexpr OSType kTestMaker = FourCharCode("ppTs");

void RegisterUnitsWithTail()
{
    // The static initialiser runs once per process, although SetUp calls this function for each
    // test, so the units are not registered twice.
    static const bool registered = [] {
        RegisterBuiltInUnits();
        ComponentEntryPoint<QuarterSecondTail>::Register(kAudioUnitType_Effect, kTailSubtype, kTestMaker, "Tail");
        return true;
    }();
    (void)registered;
}

AudioStreamBasicDescription Format(
    Float64 rate, UInt32 channels, UInt32 sampletype, bool bigendian, bool interleaved, UInt32 bits)
{
    AudioStreamBasicDescription format {};
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. The format starts zeroed in case the call fails.
    EXPECT_EQ(KVStreamFormatBuildDescription(channels, rate, sampletype, bigendian, interleaved, bits, &format), 0);
    return format;
}

// Big-endian 16-bit interleaved stereo: left ramps up, right ramps down.
std::vector<UInt8> BigEndianStereo16(UInt32 frames)
{
    std::vector<UInt8> bytes(frames * 4);
    for (UInt32 i = 0; i < frames; ++i) {
        // The subtraction is unsigned and wraps for small i; the cast to 16 bits brings back the
        // negative value. Frame 0 gives -15000 and frame 1 gives -14993.
        const SInt16 left = SInt16((i * 7) % 30000 - 15000);
        const SInt16 right = SInt16(-left / 2);
        // The unsigned copies make the right shift below give the plain high byte for negative
        // samples too.
        const UInt16 samples[2] = { UInt16(left), UInt16(right) };
        for (int c = 0; c < 2; ++c) {
            bytes[i * 4 + c * 2] = UInt8(samples[c] >> 8);
            bytes[i * 4 + c * 2 + 1] = UInt8(samples[c] & 0xFF);
        }
    }
    return bytes;
}

// Reads one sample back at the scale expected of the converter: bytes C5 68 are -15000, or about
// -0.4578. Dividing by a power of two is exact in a float, which lets a test compare with
// equality.
Float32 BigEndianSample(const std::vector<UInt8>& bytes, UInt32 frame, UInt32 channel)
{
    const std::size_t at = std::size_t(frame) * 4 + channel * 2;
    return Float32(SInt16(UInt16((bytes[at] << 8) | bytes[at + 1]))) / 32768.0f;
}

// Gives each test a new preprocessor with an empty insert chain. The chain is obtained from the
// preprocessor and is not destroyed separately; TearDown destroys the preprocessor alone.
class PreprocessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterUnitsWithTail();
        ASSERT_EQ(KVPreprocessorCreate(&processor), 0);
        ASSERT_EQ(KVPreprocessorGetInserts(processor, &inserts), 0);
    }
    void TearDown() override { EXPECT_EQ(KVPreprocessorDestroy(processor), 0); }

    // Adds a volume unit at the given level to the chain.
    KVModule* AddVolume(Float32 level)
    {
        const ComponentDescription volume { kAudioUnitType_Mixer, kVolumeLevelSubtype, kBuiltInUnitManufacturer, 0, 0 };
        KVModule* module = nullptr;
        EXPECT_EQ(KVModuleCreateFromAudioUnit(&volume, &module), 0);
        KVParameter* levelParameter = nullptr;
        // The level is the unit's parameter at index 0, and it is set before the module joins the
        // chain.
        EXPECT_EQ(KVModuleGetIndexedParameter(module, 0, &levelParameter), 0);
        EXPECT_EQ(KVParameterSetCurrentValue(levelParameter, level), 0);
        EXPECT_EQ(KVModuleChainAddModule(inserts, module), 0);
        return module;
    }

    // A failed ASSERT in here leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void SetFormats(const AudioStreamBasicDescription& in, const AudioStreamBasicDescription& out)
    {
        ASSERT_EQ(KVPreprocessorSetInputFormat(processor, &in), 0);
        ASSERT_EQ(KVPreprocessorSetOutputFormat(processor, &out), 0);
    }

    KVPreprocessor* processor = nullptr;
    KVModuleChain* inserts = nullptr;
};

TEST_F(PreprocessorTest, BigEndianIntegersComeOutAsFloatsThroughTheChainSampleBySample)
{
    AddVolume(0.5f);
    SetFormats(Format(44100, 2, kKVSamplesAreSignedInteger, true, true, 16),
        Format(44100, 2, kKVSamplesAreFloat, false, true, 32));
    // Two calls in a row: each converts its own source whole, across several chunks.
    for (const UInt32 frames : { 3000u, 777u }) {
        const std::vector<UInt8> source = BigEndianStereo16(frames);
        // The filler value is outside the range of converted samples, so a write past the end
        // shows up.
        std::vector<Float32> output(2 * 4096, -9.0f);
        // The capacity is in bytes: on the way in the room in the output, on the way out the bytes
        // written. It is therefore set anew for each source.
        UInt32 capacity = UInt32(output.size() * sizeof(Float32));
        ASSERT_EQ(
            KVPreprocessorProcess(processor, 100.75, source.data(), UInt32(source.size()), output.data(), &capacity),
            0);
        ASSERT_EQ(capacity, frames * 8);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < 2; ++c)
                ASSERT_EQ(output[i * 2 + c], BigEndianSample(source, i, c) * 0.5f) << "frame " << i << " channel " << c;
        EXPECT_EQ(output[frames * 2], -9.0f) << "nothing is written past the converted source";
        // The start time was 100.75 but the result counts from 100.0, so the fraction is dropped.
        // After 3000 frames the time is 3100.
        EXPECT_EQ(processor->GetCurrentSampleTime(), 100.0 + frames);
    }
}

// Render notifications of the chain's last unit, as the sample times it rendered.
OSStatus RecordRender(void* refcon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32,
    UInt32 frames, AudioBufferList*)
{
    // The notification comes both before and after a render; keeping the one after gives a single
    // entry per render.
    if (*flags & kAudioUnitRenderAction_PostRender)
        static_cast<std::vector<std::pair<Float64, UInt32>>*>(refcon)->emplace_back(stamp->mSampleTime, frames);
    return noErr;
}

TEST_F(PreprocessorTest, ConvertsInChunksOf1024FramesAndAdvancesTheTimeByEach)
{
    AddVolume(1.0f);
    const AudioStreamBasicDescription stereo16 = Format(44100, 2, kKVSamplesAreSignedInteger, false, true, 16);
    SetFormats(stereo16, stereo16);
    std::vector<std::pair<Float64, UInt32>> renders;
    // The last unit is watched because its renders show how the whole chain is pulled.
    AudioUnit tail = inserts->GetTail()->GetUnit();
    ASSERT_EQ(AudioUnitAddRenderNotify(tail, RecordRender, &renders), 0);
    std::vector<SInt16> source(2 * 2048);
    // The cast wraps past 32767, so the source holds negative as well as positive samples. At
    // level 1 they have to survive the trip through floats unchanged.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = SInt16(i * 13);
    // One sample more than the capacity covers serves as a guard behind the output.
    std::vector<SInt16> output(2 * 2048 + 1, 77);
    UInt32 capacity = 8192;
    ASSERT_EQ(KVPreprocessorProcess(processor, 500.0, source.data(), 8192, output.data(), &capacity), 0);
    // The callback holds a pointer to the local vector, so it is removed before that vector goes
    // away.
    EXPECT_EQ(AudioUnitRemoveRenderNotify(tail, RecordRender, &renders), 0);
    EXPECT_EQ(capacity, 8192u);
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_EQ(renders[0], std::make_pair(500.0, 1024u));
    // The second chunk starts at 500 + 1024 = 1524, and the final time is 500 + 2048 = 2548.
    EXPECT_EQ(renders[1], std::make_pair(1524.0, 1024u));
    EXPECT_EQ(processor->GetCurrentSampleTime(), 2548.0);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), output.begin()));
    EXPECT_EQ(output.back(), 77) << "nothing past the capacity";
}

TEST_F(PreprocessorTest, ChangesTheRateInTheInputConverterAndRunsTheChainAtTheOutputRate)
{
    AddVolume(0.5f);
    SetFormats(Format(48000, 1, kKVSamplesAreFloat, false, true, 32),
        Format(44100, 1, kKVSamplesAreSignedInteger, true, true, 16));
    // The quality is set after both formats, when the rates are known to differ and there is a
    // rate conversion for it to apply to.
    ASSERT_EQ(KVPreprocessorSetSampleRateConversionQuality(processor, 2), 0);
    EXPECT_EQ(inserts->GetTail()->GetOutputFormat().mSampleRate, 44100.0);
    const Float64 hz = 441.0;
    std::vector<Float32> source(4800);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = Float32(0.8 * std::sin(2 * M_PI * hz * Float64(i) / 48000.0));
    std::vector<UInt8> output(2 * 8000);
    // Room for 8000 frames is more than the source can fill, so the end of the source decides the
    // length.
    UInt32 capacity = UInt32(output.size());
    ASSERT_EQ(KVPreprocessorProcess(
                  processor, 0.0, source.data(), UInt32(source.size() * sizeof(Float32)), output.data(), &capacity),
        0);
    const UInt32 frames = capacity / 2;
    // 4800 frames at 48000 last a tenth of a second, which is 4410 frames at 44100.
    EXPECT_NEAR(frames, 4410, 1);
    // Away from the edges every frame lies where the rate change puts it, scaled by the chain.
    for (UInt32 i = 200; i + 200 < frames; ++i) {
        const Float32 sample = Float32(SInt16(UInt16((output[i * 2] << 8) | output[i * 2 + 1]))) / 32768.0f;
        // The expected peak is 0.8 from the source times the chain's 0.5.
        ASSERT_NEAR(sample, 0.4 * std::sin(2 * M_PI * hz * Float64(i) / 44100.0), 2e-3) << "frame " << i;
    }
}

TEST_F(PreprocessorTest, EmptySourcesAndPartialPacketsWriteOnlyWholeFrames)
{
    const AudioStreamBasicDescription stereo16 = Format(44100, 2, kKVSamplesAreSignedInteger, false, true, 16);
    SetFormats(stereo16, stereo16);
    SInt16 source[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    SInt16 output[8] = {};
    UInt32 capacity = sizeof(output);
    // An empty source is a success that writes nothing, and the capacity comes back as 0.
    ASSERT_EQ(KVPreprocessorProcess(processor, 0.0, source, 0, output, &capacity), 0);
    EXPECT_EQ(capacity, 0u);
    // Room for two frames and a half: two are written.
    capacity = 10;
    ASSERT_EQ(KVPreprocessorProcess(processor, 0.0, source, sizeof(source), output, &capacity), 0);
    // A frame takes 4 bytes, so 10 bytes hold two whole frames and 8 are reported. The sample
    // after them keeps its 0, showing that the half frame was not started.
    EXPECT_EQ(capacity, 8u);
    EXPECT_EQ(output[3], 4);
    EXPECT_EQ(output[4], 0);
}

TEST_F(PreprocessorTest, RefusesToRunWithoutAPathAndAfterAFormatItCannotConvert)
{
    SInt16 source[4] = {};
    SInt16 output[4] = {};
    UInt32 capacity = sizeof(output);
    EXPECT_EQ(KVPreprocessorProcess(processor, 0.0, source, sizeof(source), output, &capacity), paramErr);
    // A refused call leaves the capacity as it was passed in, unlike an empty source, which sets
    // it to 0.
    EXPECT_EQ(capacity, sizeof(output));
    AudioStreamBasicDescription broken = Format(44100, 2, kKVSamplesAreSignedInteger, false, true, 16);
    broken.mBytesPerPacket = 0;
    EXPECT_EQ(KVPreprocessorSetOutputFormat(processor, &broken), kAudioConverterErr_FormatNotSupported);
    EXPECT_EQ(KVPreprocessorProcess(processor, 0.0, source, sizeof(source), output, &capacity), paramErr);
}

TEST_F(PreprocessorTest, SettingTheOutputFormatAgainReplacesTheConverters)
{
    const AudioStreamBasicDescription stereoFloat = Format(44100, 2, kKVSamplesAreFloat, false, true, 32);
    SetFormats(stereoFloat, stereoFloat);
    const AudioStreamBasicDescription stereo16 = Format(44100, 2, kKVSamplesAreSignedInteger, false, true, 16);
    // The input format is not given again; the one set earlier stays in force with the new output.
    ASSERT_EQ(KVPreprocessorSetOutputFormat(processor, &stereo16), 0);
    Float32 source[4] = { 0.5f, -0.5f, 0.25f, 1.0f };
    SInt16 output[4] = {};
    UInt32 capacity = sizeof(output);
    ASSERT_EQ(KVPreprocessorProcess(processor, 0.0, source, sizeof(source), output, &capacity), 0);
    EXPECT_EQ(capacity, 8u);
    // 0.5 of full scale is 0.5 * 32768 = 16384. Left over float output would not give this
    // integer, so the new converter is in use.
    EXPECT_EQ(output[0], 16384);
    EXPECT_EQ(output[1], -16384);
}

TEST_F(PreprocessorTest, ConversionQualityIsTestedOnlyWhenTheRatesDiffer)
{
    const AudioStreamBasicDescription at44 = Format(44100, 2, kKVSamplesAreFloat, false, true, 32);
    SetFormats(at44, at44);
    // With equal rates an out-of-range quality is accepted; the same value is refused below once
    // the output runs at 48000.
    EXPECT_EQ(KVPreprocessorSetSampleRateConversionQuality(processor, 7), 0);
    const AudioStreamBasicDescription at48 = Format(48000, 2, kKVSamplesAreFloat, false, true, 32);
    ASSERT_EQ(KVPreprocessorSetOutputFormat(processor, &at48), 0);
    EXPECT_EQ(KVPreprocessorSetSampleRateConversionQuality(processor, 7), paramErr);
    EXPECT_EQ(KVPreprocessorSetSampleRateConversionQuality(processor, 0), 0);
}

TEST_F(PreprocessorTest, SeamingTimesAreNoRampUpAndTheChainsTailInOutputFrames)
{
    const AudioStreamBasicDescription at48 = Format(48000, 2, kKVSamplesAreFloat, false, false, 32);
    SetFormats(at48, at48);
    Float64 rampup = -1.0;
    Float64 tail = -1.0;
    // With no units in the chain both times are 0. The -1.0 set beforehand shows that the call
    // really wrote them.
    ASSERT_EQ(KVPreprocessorCalculateSeamingTimes(processor, &rampup, &tail), 0);
    EXPECT_EQ(rampup, 0.0);
    EXPECT_EQ(tail, 0.0);
    const ComponentDescription tailUnit { kAudioUnitType_Effect, kTailSubtype, kTestMaker, 0, 0 };
    for (int i = 0; i < 2; ++i) {
        KVModule* module = nullptr;
        ASSERT_EQ(KVModuleCreateFromAudioUnit(&tailUnit, &module), 0);
        ASSERT_EQ(KVModuleChainAddModule(inserts, module), 0);
    }
    rampup = -1.0;
    ASSERT_EQ(KVPreprocessorCalculateSeamingTimes(processor, &rampup, nullptr), 0);
    EXPECT_EQ(rampup, 0.0);
    // Either result may be left out by passing null, but not both.
    ASSERT_EQ(KVPreprocessorCalculateSeamingTimes(processor, nullptr, &tail), 0);
    // The tails of units in a row add up: two quarter seconds at 48000 are 12000 frames each,
    // 24000 together.
    EXPECT_EQ(tail, 24000.0);
    EXPECT_EQ(KVPreprocessorCalculateSeamingTimes(processor, nullptr, nullptr), paramErr);
}

} // namespace
