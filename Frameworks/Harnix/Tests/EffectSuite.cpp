#include "EffectSuite.h"

#include "EffectRunner.h"

#include "Harnix/CCTRLController.h"
#include "TestSupport/AllocationCounter.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float kRate = 44100.0f;

std::unique_ptr<EffectRunner> SetUpEffect(const EffectUnderTest& effect, int channels)
{
    auto runner = std::make_unique<EffectRunner>(effect.create(), channels, kRate);
    EXPECT_EQ(runner->Setup(), 0) << effect.label << " with " << channels << " channels";
    return runner;
}

// The channel counts the effect accepts among mono and stereo.
std::vector<int> SupportedChannels(const EffectDescription& description)
{
    std::vector<int> channels;
    for (int c = 1; c <= 2; ++c)
        if (description.SupportsIOConfig(c, c))
            channels.push_back(c);
    return channels;
}

bool AllFinite(const std::vector<float>& samples)
{
    for (float s : samples)
        if (!std::isfinite(s))
            return false;
    return true;
}

std::string ValueText(CPROCFXPlugIn& effect, long controller, long position)
{
    char text[64];
    effect.CtrlGetValueString(controller, text, sizeof text, position);
    return text;
}

// Byte-reverses every multi-byte field of a chunk and marks it as written in the other order.
std::vector<unsigned char> ReversedChunk(const std::vector<unsigned char>& chunk)
{
    std::vector<unsigned char> reversed(chunk.size());
    const char* source = reinterpret_cast<const char*>(chunk.data());
    char* destination = reinterpret_cast<char*>(reversed.data());
    CPROCFXPlugIn::SwapData(destination, source, CPROCFXPlugIn::kChunkHeaderLayout, 28);
    for (std::size_t at = 24; at + 4 <= chunk.size(); at += 4)
        CPROCFXPlugIn::SwapData(destination + at, source + at, CPROCFXPlugIn::kChunkValueLayout, 4);
    reversed[6] = 0;
    return reversed;
}

} // namespace

TEST_P(EffectSuite, ReportsItsInformationAndSetsUpOnce)
{
    const EffectUnderTest& effect = GetParam();
    const EffectDescription::Info& info = effect.description->info;
    auto plugIn = effect.create();
    EXPECT_EQ(std::string(plugIn->GetLongName()), std::string(info.longName).substr(0, 31));
    EXPECT_EQ(std::string(plugIn->GetShortName()), std::string(info.shortName).substr(0, 15));
    EXPECT_EQ(plugIn->GetPluginID(), info.id);
    EXPECT_EQ(plugIn->GetDspTypeID(), info.dspType);
    EXPECT_EQ(plugIn->GetFlagWord(), static_cast<std::uint32_t>(info.flags));
    EXPECT_EQ(plugIn->GetHelpID(), info.helpId);
    EXPECT_STREQ(plugIn->GetPath(), info.category);
    EXPECT_EQ(plugIn->GetNumControllers(), 0);

    for (int in = 0; in <= 3; ++in)
        for (int out = 0; out <= 3; ++out)
            EXPECT_EQ(plugIn->SupportsIOConfig(in, out), effect.description->SupportsIOConfig(in, out))
                << in << " in, " << out << " out";

    const int channels = SupportedChannels(*effect.description).front();
    plugIn->SetIO(channels, channels);
    EXPECT_EQ(plugIn->Setup(), 0);
    EXPECT_EQ(plugIn->GetNumControllers(), static_cast<long>(effect.description->controllers.size()) + 1);
    EXPECT_EQ(plugIn->Setup(), CPROCFXPlugIn::kErrAlreadySetUp);
    EXPECT_EQ(plugIn->GetNumControllers(), static_cast<long>(effect.description->controllers.size()) + 1);
}

TEST_P(EffectSuite, ControllersMatchTheirRowsAndTheirTextsFit)
{
    const EffectUnderTest& effect = GetParam();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).front());
    CPROCFXPlugIn& plugIn = runner->Effect();
    const auto& rows = effect.description->controllers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long number = static_cast<long>(i) + 1;
        SCOPED_TRACE(rows[i].name);
        char name[64];
        plugIn.CtrlGetName(number, name, sizeof name);
        EXPECT_STREQ(name, rows[i].name);
        const long range = plugIn.CtrlGetRange(number);
        for (long p : { 0l, range / 3, range / 2, range }) {
            float value = 0.0f;
            ASSERT_EQ(plugIn.CtrlMapFaderPosToValue(number, p, value), 1);
            EXPECT_TRUE(std::isfinite(value));
            // A position's value maps back to a position with the same value.
            long back = -1;
            if (plugIn.CtrlMapValueToFaderPos(number, value, back)) {
                float again = 0.0f;
                plugIn.CtrlMapFaderPosToValue(number, back, again);
                EXPECT_EQ(again, value) << "position " << p;
            }
            EXPECT_LT(ValueText(plugIn, number, p).size(), 32u) << "position " << p;
        }
    }
    for (const auto& probe : effect.probes)
        EXPECT_EQ(ValueText(plugIn, probe.controller, probe.position), probe.text)
            << "controller " << probe.controller << " at " << probe.position;
}

TEST_P(EffectSuite, RecallsItsPreset)
{
    const EffectUnderTest& effect = GetParam();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).front());
    CPROCFXPlugIn& plugIn = runner->Effect();
    const long n = plugIn.GetNumControllers();
    for (long i = 1; i < n; ++i)
        EXPECT_EQ(plugIn.CtrlGetFaderPosition(i), plugIn.GetPresetFaderPos(i)) << "controller " << i;
    for (long i = 1; i < n; ++i)
        plugIn.CtrlSetFaderPosition(i, plugIn.CtrlGetRange(i) / 3 + 1, 1);
    EXPECT_EQ(plugIn.RecallPreset(0), 1);
    for (long i = 1; i < n; ++i)
        EXPECT_EQ(plugIn.CtrlGetFaderPosition(i), plugIn.GetPresetFaderPos(i)) << "controller " << i;
}

TEST_P(EffectSuite, SettingsChunkRoundTripsInBothByteOrders)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).front();
    CPROCPlugIn::SetFeature(1);
    auto writer = SetUpEffect(effect, channels);
    CPROCFXPlugIn& source = writer->Effect();
    const long n = source.GetNumControllers();
    for (long i = 1; i < n; ++i)
        source.CtrlSetFaderPosition(i, source.CtrlGetRange(i) * 2 / 3, 1);

    const long size = source.GetSettings(nullptr);
    ASSERT_EQ(size, 24 + 4 * n);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(size));
    ASSERT_EQ(source.GetSettings(chunk.data()), size);
    EXPECT_EQ(std::memcmp(chunk.data() + 12, "ZRBKPPST", 8), 0);
    EXPECT_EQ(chunk[6], 1);

    for (const auto& bytes : { chunk, ReversedChunk(chunk) }) {
        auto reader = SetUpEffect(effect, channels);
        std::vector<unsigned char> copy = bytes;
        ASSERT_EQ(reader->Effect().SetSettings(copy.data(), static_cast<long>(copy.size()), 0), 1);
        for (long i = 1; i < n; ++i)
            EXPECT_EQ(reader->Effect().CtrlGetFaderPosition(i), source.CtrlGetFaderPosition(i)) << "controller " << i;
    }
}

TEST_P(EffectSuite, ProcessesSilenceImpulseAndSineToFiniteOutput)
{
    const EffectUnderTest& effect = GetParam();
    for (int channels : SupportedChannels(*effect.description)) {
        SCOPED_TRACE(channels);
        auto runner = SetUpEffect(effect, channels);
        const long delay = runner->Effect().GetProcessDelay();
        EXPECT_TRUE(AllFinite(runner->RunSignal(std::vector<float>(4096, 0.0f), 512)));

        std::vector<float> impulse(8192, 0.0f);
        impulse[0] = 1.0f;
        runner->Effect().Reset(0);
        const std::vector<float> response = runner->RunSignal(impulse, 512);
        ASSERT_TRUE(AllFinite(response));
        // Nothing can come out before the effect's reported latency.
        for (long i = 0; i < delay && i < static_cast<long>(response.size()); ++i)
            ASSERT_NEAR(response[static_cast<std::size_t>(i)], 0.0f, 1e-6f) << "sample " << i;

        std::vector<float> sine(8192);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / kRate);
        EXPECT_TRUE(AllFinite(runner->RunSignal(sine, 333)));
    }
}

TEST_P(EffectSuite, ResetClearsTheTail)
{
    const EffectUnderTest& effect = GetParam();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).front());
    std::vector<float> noise(4096);
    unsigned state = 12345;
    for (float& s : noise) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    runner->RunSignal(noise, 256);
    runner->Effect().Reset(0);
    for (float s : runner->RunSignal(std::vector<float>(4096, 0.0f), 256))
        ASSERT_NEAR(s, 0.0f, 1e-4f);
}

TEST_P(EffectSuite, RendersWithoutAllocating)
{
    const EffectUnderTest& effect = GetParam();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).back());
    CPROCFXPlugIn& plugIn = runner->Effect();
    runner->Run(256);
    const long n = plugIn.GetNumControllers();
    std::uint64_t allocations = 0;
    for (int block = 0; block < 16; ++block) {
        // Controller moves on the control side are handed over at the next block.
        const long number = 1 + block % (n - 1);
        plugIn.CtrlSetFaderPosition(number, (block * 7) % (plugIn.CtrlGetRange(number) + 1), 1);
        testsupport::resetRealtimeCounts();
        {
            testsupport::RealtimeThreadScope scope;
            runner->Run(256);
        }
        allocations += testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount();
    }
    EXPECT_EQ(allocations, 0u);
}
