#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GFXSliderLinearText.h"
#include "Strennic/Drawing/GTextPainter.h"
#include "Strennic/Drawing/Rect.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "TestSupport/AllocationCounter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <QFontMetricsF>

// The suite's helpers and tests stay in a namespace of their own: a family's test program compiles
// this file together with its own tests, whose signal helpers have the same names.
namespace effectsuite {

namespace {

constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The length of a burst of samples far beyond any signal.
constexpr long kBurst = 16;

std::unique_ptr<EffectRunner> SetUpEffect(const EffectUnderTest& effect, int channels, float rate = kRate)
{
    auto runner = std::make_unique<EffectRunner>(effect.create(), channels, rate);
    EXPECT_EQ(runner->Setup(), 0) << effect.label << " with " << channels << " channels at " << rate;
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

std::vector<float> Noise(std::size_t frames, float level = 1.0f) { return harnixtest::Noise(frames, 12345, level); }

std::vector<float> Sine(std::size_t frames, float rate, float frequency = 1000.0f, float level = 0.5f)
{
    std::vector<float> sine(frames);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = level * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(i) / rate);
    return sine;
}

std::string ValueText(CPROCFXPlugIn& effect, long controller, long position)
{
    char text[64];
    effect.CtrlGetValueString(controller, text, sizeof text, position);
    return text;
}

// The effect's editor opened offscreen; null (with a failure) when it has none or it does not open.
CFXGraphPlugIn* OpenEditor(EffectRunner& runner, GOffscreenWindow& window)
{
    auto* editor = dynamic_cast<CFXGraphPlugIn*>(&runner.Effect());
    if (!editor || editor->OpenEditor(&window, 0) != 1) {
        ADD_FAILURE() << "the editor does not open";
        return nullptr;
    }
    return editor;
}

std::vector<long> Positions(CPROCFXPlugIn& effect)
{
    std::vector<long> positions;
    for (long i = 1; i < effect.GetNumControllers(); ++i)
        positions.push_back(effect.CtrlGetFaderPosition(i));
    return positions;
}

void ExpectPositionsInRange(CPROCFXPlugIn& effect)
{
    for (long i = 1; i < effect.GetNumControllers(); ++i) {
        const long p = effect.CtrlGetFaderPosition(i);
        EXPECT_GE(p, 0) << "controller " << i;
        EXPECT_LE(p, effect.CtrlGetRange(i)) << "controller " << i;
    }
}

void Apply(CPROCFXPlugIn& effect, const std::vector<EffectUnderTest::Setting>& settings)
{
    for (const auto& setting : settings)
        ASSERT_EQ(effect.CtrlSetValue(setting.controller, setting.value), 1) << "controller " << setting.controller;
}

// The index of the first sample above a hundredth of the response's peak; -1 for silence.
long FirstArrival(const std::vector<float>& response)
{
    float peak = 0.0f;
    for (float s : response)
        peak = std::max(peak, std::fabs(s));
    if (peak == 0.0f)
        return -1;
    for (std::size_t i = 0; i < response.size(); ++i)
        if (std::fabs(response[i]) > 0.01f * peak)
            return static_cast<long>(i);
    return -1;
}

// Runs an impulse from the start of the timeline and checks that it arrives exactly at the
// latency the effect reports (read after the run: controller changes reach it at a block start).
void ExpectLatencyAsReported(EffectRunner& runner, float rate)
{
    // Long enough for a delay of 100 ms and more.
    std::vector<float> impulse(static_cast<std::size_t>(rate * 0.25f), 0.0f);
    impulse[0] = 1.0f;
    runner.Rewind();
    const std::vector<float> response = runner.RunSignal(impulse, 512);
    ASSERT_TRUE(AllFinite(response));
    EXPECT_EQ(FirstArrival(response), runner.Effect().GetProcessDelay()) << "at " << rate << " Hz";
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

std::vector<unsigned char> Chunk(CPROCFXPlugIn& effect)
{
    CPROCPlugIn::SetFeature(1);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(effect.GetSettings(nullptr)));
    effect.GetSettings(chunk.data());
    return chunk;
}

void WriteValue(std::vector<unsigned char>& chunk, long controller, float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::size_t at = 24 + 4 * static_cast<std::size_t>(controller);
    for (int b = 0; b < 4; ++b)
        chunk[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(bits >> (24 - 8 * b));
}

// Runs a signal through every channel in blocks and answers every channel's output.
std::vector<std::vector<float>> RunAllChannels(EffectRunner& runner, const std::vector<float>& signal, long block)
{
    std::vector<std::vector<float>> result(static_cast<std::size_t>(runner.Channels()));
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(block)) {
        const long frames
            = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - start));
        for (int c = 0; c < runner.Channels(); ++c)
            std::copy_n(signal.begin() + static_cast<long>(start), frames, runner.Input(c).begin());
        runner.Run(frames);
        for (int c = 0; c < runner.Channels(); ++c)
            result[static_cast<std::size_t>(c)].insert(
                result[static_cast<std::size_t>(c)].end(), runner.Output(c).begin(), runner.Output(c).begin() + frames);
    }
    return result;
}

// The level in decibels of samples [from, from + n), floored at -80 dB so that near silence compares as silence.
double LevelDb(const std::vector<float>& samples, std::size_t from, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + n; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(n), 1e-8));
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
    EXPECT_EQ(plugIn->GetSecondHelpID(), info.secondHelp);
    EXPECT_STREQ(plugIn->GetPath(), info.category);
    EXPECT_EQ(plugIn->MaxKeyInputs(), effect.description->maxKeyInputs);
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
        char unit[64];
        plugIn.CtrlGetUnitString(number, unit, sizeof unit);
        // A tempo-synced rate shows a unit only for its free values, not for note values.
        if (rows[i].kind != ControllerRow::Kind::SyncLfo || unit[0] != '\0') {
            EXPECT_STREQ(unit, rows[i].unit);
        }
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
    const auto& preset = effect.description->preset;
    for (long i = 1; i < n; ++i) {
        EXPECT_EQ(plugIn.CtrlGetFaderPosition(i), plugIn.GetPresetFaderPos(i)) << "controller " << i;
        if (i < static_cast<long>(preset.size())) {
            long expected = -1;
            plugIn.CtrlMapValueToFaderPos(i, preset[static_cast<std::size_t>(i)], expected);
            EXPECT_EQ(plugIn.CtrlGetFaderPosition(i), expected) << "controller " << i;
        }
    }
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
    auto writer = SetUpEffect(effect, channels);
    CPROCFXPlugIn& source = writer->Effect();
    const long n = source.GetNumControllers();
    for (long i = 1; i < n; ++i)
        source.CtrlSetFaderPosition(i, source.CtrlGetRange(i) * 2 / 3, 1);

    const std::vector<unsigned char> chunk = Chunk(source);
    ASSERT_EQ(static_cast<long>(chunk.size()), 24 + 4 * n);
    EXPECT_EQ(std::memcmp(chunk.data() + 12, "ZRBKPPST", 8), 0);
    EXPECT_EQ(chunk[6], 1);

    for (const auto& bytes : { chunk, ReversedChunk(chunk) }) {
        auto reader = SetUpEffect(effect, channels);
        std::vector<unsigned char> copy = bytes;
        ASSERT_EQ(reader->Effect().SetSettings(copy.data(), static_cast<long>(copy.size()), 0), 1);
        EXPECT_EQ(Positions(reader->Effect()), Positions(source));
    }
}

// Songs and presets keep settings as values; rounded values that two positions share, or that lie
// nearer another position's exact value, still bring back every position of every controller.
TEST_P(EffectSuite, EveryPositionComesBackFromTheSettingsChunkWithItsValue)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).front();
    auto writer = SetUpEffect(effect, channels);
    auto reader = SetUpEffect(effect, channels);
    CPROCFXPlugIn& source = writer->Effect();
    CPROCFXPlugIn& target = reader->Effect();
    const long n = source.GetNumControllers();
    long longest = 0;
    for (long i = 1; i < n; ++i)
        longest = std::max(longest, source.CtrlGetRange(i));
    auto values = [n](CPROCFXPlugIn& effect) {
        std::vector<float> v;
        for (long i = 1; i < n; ++i) {
            float value = 0.0f;
            effect.CtrlGetValue(i, value);
            v.push_back(value);
        }
        return v;
    };
    // Round k puts every controller at position k, or at its end; positions pushed by a linked partner
    // are stored as they end up.
    for (long k = 0; k <= longest; ++k) {
        for (long i = 1; i < n; ++i)
            source.CtrlSetFaderPosition(i, std::min(k, source.CtrlGetRange(i)), 1);
        std::vector<unsigned char> chunk = Chunk(source);
        ASSERT_EQ(target.SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0), 1);
        ASSERT_EQ(Positions(target), Positions(source)) << "round " << k;
        ASSERT_EQ(values(target), values(source)) << "round " << k;
        // A value typed in: the position it lands on shows that very value.
        for (long i = 1; i < n; ++i) {
            float value = 0.0f;
            source.CtrlGetValue(i, value);
            long position = -1;
            if (!source.CtrlMapValueToFaderPos(i, value, position))
                continue;
            float back = 0.0f;
            source.CtrlMapFaderPosToValue(i, position, back);
            ASSERT_EQ(back, value) << "controller " << i << " at position " << source.CtrlGetFaderPosition(i);
        }
    }
}

TEST_P(EffectSuite, ProcessesSilenceImpulseAndSineWithTheLatencyItReports)
{
    const EffectUnderTest& effect = GetParam();
    for (int channels : SupportedChannels(*effect.description)) {
        SCOPED_TRACE(channels);
        auto runner = SetUpEffect(effect, channels);
        EXPECT_TRUE(AllFinite(runner->RunSignal(std::vector<float>(4096, 0.0f), 512)));
        EXPECT_TRUE(AllFinite(runner->RunSignal(Sine(8192, kRate), 333)));
        Apply(runner->Effect(), effect.latencySettings);
        ExpectLatencyAsReported(*runner, kRate);
        if (!effect.latencySettings.empty() && !effect.zeroLatency) {
            EXPECT_GT(runner->Effect().GetProcessDelay(), 0);
        }
    }
}

TEST_P(EffectSuite, ResetClearsTheTail)
{
    const EffectUnderTest& effect = GetParam();
    for (int channels : SupportedChannels(*effect.description)) {
        SCOPED_TRACE(channels);
        auto runner = SetUpEffect(effect, channels);
        runner->RunSignal(Noise(4096), 256);
        runner->Rewind();
        auto fresh = effect.generator ? SetUpEffect(effect, channels) : nullptr;
        for (int c = 0; c < channels; ++c) {
            const std::vector<float> silence(4096, 0.0f);
            const std::vector<float> after = runner->RunSignal(silence, 256, c);
            const std::vector<float> expected = fresh ? fresh->RunSignal(silence, 256, c) : silence;
            for (std::size_t i = 0; i < after.size(); ++i)
                ASSERT_NEAR(after[i], expected[i], 1e-4f) << "sample " << i;
        }
    }
}

TEST_P(EffectSuite, BlocksOfAnyLengthGiveTheSameOutput)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).back();
    std::vector<float> signal = Noise(12000, 0.5f);
    const std::vector<float> sine = Sine(signal.size(), kRate, 220.0f);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = i < 6000 ? signal[i] * 0.01f : sine[i];

    // One instance, reset before each run: an effect that draws noise of its own draws it anew in each.
    auto runner = SetUpEffect(effect, channels);
    Apply(runner->Effect(), effect.latencySettings);
    std::vector<float> reference;
    for (long block : { 512l, 1l, 64l, 4096l, 5000l }) {
        SCOPED_TRACE(block);
        runner->Rewind();
        const std::vector<float> output = runner->RunSignal(signal, block, channels - 1);
        ASSERT_EQ(output.size(), signal.size());
        ASSERT_TRUE(AllFinite(output));
        if (reference.empty()) {
            reference = output;
        } else if (effect.blockInvariant) {
            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_NEAR(output[i], reference[i], 1e-6f) << "frame " << i;
        }
    }
}

TEST_P(EffectSuite, RunsAtTheUsualRatesAndAfterARateChange)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).back();
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f }) {
        SCOPED_TRACE(rate);
        auto runner = SetUpEffect(effect, channels, rate);
        Apply(runner->Effect(), effect.latencySettings);
        EXPECT_TRUE(AllFinite(runner->RunSignal(Sine(static_cast<std::size_t>(rate / 4), rate), 512)));
        ExpectLatencyAsReported(*runner, rate);
    }
    // Set up at one rate, then moved to each of the others.
    for (float rate : { 48000.0f, 192000.0f, 22050.0f }) {
        SCOPED_TRACE(rate);
        auto runner = SetUpEffect(effect, channels, kRate);
        Apply(runner->Effect(), effect.latencySettings);
        runner->RunSignal(Noise(4096, 0.3f), 512);
        runner->ChangeRate(rate);
        EXPECT_TRUE(AllFinite(runner->RunSignal(Sine(static_cast<std::size_t>(rate / 4), rate), 512)));
        ExpectLatencyAsReported(*runner, rate);
    }
}

TEST_P(EffectSuite, BadValuesNeverPoisonTheEffect)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).back();
    auto runner = SetUpEffect(effect, channels);
    CPROCFXPlugIn& plugIn = runner->Effect();
    const long n = plugIn.GetNumControllers();
    const std::vector<float> sine = Sine(8192, kRate);
    // How it plays before any of them, from a reset.
    runner->Rewind();
    const std::vector<float> expected = runner->RunSignal(sine, 512, channels - 1);
    auto expectSound = [&](const char* after) {
        const std::vector<float> output = runner->RunSignal(sine, 512, channels - 1);
        EXPECT_TRUE(AllFinite(std::vector<float>(output.end() - 4096, output.end()))) << "after " << after;
    };

    // Values and positions no controller can hold.
    for (long i = 1; i < n; ++i) {
        for (float value : { kNaN, kInf, -kInf, 1e30f, -1e30f })
            plugIn.CtrlSetValue(i, value);
        long position = 0;
        if (plugIn.CtrlMapValueToFaderPos(i, kNaN, position)) {
            EXPECT_GE(position, 0);
            EXPECT_LE(position, plugIn.CtrlGetRange(i));
        }
    }
    ExpectPositionsInRange(plugIn);
    expectSound("values out of range");
    for (long i = 1; i < n; ++i)
        for (long position :
            { -5l, plugIn.CtrlGetRange(i) + 100, std::numeric_limits<long>::max(), std::numeric_limits<long>::min() })
            plugIn.CtrlSetFaderPosition(i, position, 1);
    ExpectPositionsInRange(plugIn);
    expectSound("positions out of range");

    // Presets that do not exist.
    for (long number : { -1l, n, 1000l })
        plugIn.RecallPreset(number);
    ExpectPositionsInRange(plugIn);
    expectSound("missing presets");

    // A chunk with a value that is no number is refused whole; far-out values are limited.
    plugIn.RecallPreset(0);
    std::vector<unsigned char> chunk = Chunk(plugIn);
    const std::vector<long> before = Positions(plugIn);
    // An effect without controllers has no value to poison.
    for (float bad : n > 1 ? std::vector<float> { kNaN, kInf } : std::vector<float> {}) {
        std::vector<unsigned char> poisoned = chunk;
        WriteValue(poisoned, 1, 1e30f);
        WriteValue(poisoned, n - 1, bad);
        EXPECT_EQ(plugIn.SetSettings(poisoned.data(), static_cast<long>(poisoned.size()), 0), 0);
        EXPECT_EQ(Positions(plugIn), before);
    }
    for (long i = 1; i < n; ++i)
        WriteValue(chunk, i, i % 2 ? 1e30f : -1e30f);
    EXPECT_EQ(plugIn.SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0), 1);
    ExpectPositionsInRange(plugIn);
    expectSound("a restored state out of range");

    // Samples no signal holds: the output turns finite once they are gone, and after a reset
    // the effect plays exactly as it did before all this.
    plugIn.RecallPreset(0);
    for (float bad : { kNaN, kInf, -kInf, 1e30f, 1e-40f }) {
        std::vector<float> block(1024, bad);
        for (std::size_t i = 0; i < block.size(); i += 3)
            block[i] = 0.25f;
        runner->RunSignal(block, 256);
    }
    expectSound("samples out of range");
    runner->Rewind();
    const std::vector<float> recovered = runner->RunSignal(sine, 512, channels - 1);
    for (std::size_t i = sine.size() / 2; i < sine.size(); ++i)
        ASSERT_NEAR(recovered[i], expected[i], 1e-5f) << "frame " << i << " after a reset";
}

// A sample at +inf, one that is no number and a burst of 1e30 in a steady tone: the output stays
// finite and, 100 ms after each, is back within 1 dB of the tone's render without them.
TEST_P(EffectSuite, BadSamplesAreForgottenWithinATenthOfASecond)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).back();
    auto runner = SetUpEffect(effect, channels);
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    const std::vector<float> tone = Sine(at(1.75), kRate, 440.0f, 0.5f);
    std::vector<float> spoilt = tone;
    const std::size_t events[] = { at(0.25), at(0.75), at(1.25) };
    spoilt[events[0]] = kInf;
    spoilt[events[1]] = kNaN;
    std::fill_n(spoilt.begin() + static_cast<long>(events[2]), kBurst, 1e30f);

    runner->Rewind();
    const std::vector<std::vector<float>> clean = RunAllChannels(*runner, tone, 512);
    runner->Rewind();
    const std::vector<std::vector<float>> output = RunAllChannels(*runner, spoilt, 512);
    const std::size_t window = at(0.01);
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        const std::vector<float>& heard = output[static_cast<std::size_t>(c)];
        ASSERT_TRUE(AllFinite(heard));
        for (std::size_t e = 0; e < std::size(events); ++e) {
            const std::size_t end = e + 1 < std::size(events) ? events[e + 1] : tone.size();
            for (std::size_t from = events[e] + at(0.1); from + window <= end; from += window)
                ASSERT_NEAR(
                    LevelDb(heard, from, window), LevelDb(clean[static_cast<std::size_t>(c)], from, window), 1.0)
                    << "event " << e << ", " << (static_cast<double>(from - events[e]) / kRate) << " s after it";
        }
    }
}

// Subnormal samples, constant or alternating in sign, as a host that does not flush them hands them over: the
// effect hears silence, so they cost what silence costs and leave what silence leaves.
TEST_P(EffectSuite, SubnormalInputPlaysAsSilence)
{
    const EffectUnderTest& effect = GetParam();
    const int channels = SupportedChannels(*effect.description).back();
    auto runner = SetUpEffect(effect, channels);
    const std::size_t frames = 8192;
    const float smallest = std::numeric_limits<float>::denorm_min();
    std::vector<float> alternating(frames);
    for (std::size_t i = 0; i < frames; ++i)
        alternating[i] = i % 2 ? 1e-38f : -smallest;
    runner->Rewind();
    const std::vector<std::vector<float>> silent = RunAllChannels(*runner, std::vector<float>(frames, 0.0f), 512);
    for (const auto& [name, signal] :
        { std::pair { "constant", std::vector<float>(frames, 1e-40f) }, std::pair { "alternating", alternating } }) {
        SCOPED_TRACE(name);
        runner->Rewind();
        const std::vector<std::vector<float>> output = RunAllChannels(*runner, signal, 512);
        for (int c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
                ASSERT_EQ(output[static_cast<std::size_t>(c)][i], silent[static_cast<std::size_t>(c)][i])
                    << "channel " << c << ", frame " << i;
    }
}

TEST_P(EffectSuite, RendersWithoutAllocating)
{
    const EffectUnderTest& effect = GetParam();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).back());
    CPROCFXPlugIn& plugIn = runner->Effect();
    runner->Run(256);
    const long n = plugIn.GetNumControllers();
    std::uint64_t allocations = 0;
    for (int block = 0; block < 24; ++block) {
        // Controller moves on the control side are handed over at the next block.
        if (n > 1) {
            const long number = 1 + block % (n - 1);
            plugIn.CtrlSetFaderPosition(number, (block * 7) % (plugIn.CtrlGetRange(number) + 1), 1);
        }
        if (block == 20)
            runner->ChangeRate(48000.0f);
        testsupport::resetRealtimeCounts();
        {
            testsupport::RealtimeThreadScope scope;
            runner->Run(block == 22 ? 5000 : 256);
        }
        allocations += testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_P(EffectSuite, EditorOpensOffscreenWithEveryControlShowingItsController)
{
    const EffectUnderTest& effect = GetParam();
    EXPECT_EQ((effect.description->info.flags & CPROCPlugIn::kFlagEditor) != 0, effect.editor != nullptr);
    if (!effect.editor)
        return; // it declares none, as checked above
    strennic_test::StartToolkit();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).back());
    GOffscreenWindow window;
    CFXGraphPlugIn* editor = OpenEditor(*runner, window);
    ASSERT_NE(editor, nullptr);
    Rect rect {};
    editor->GetRect(&rect);
    EXPECT_EQ(rect.right, effect.editor->width);
    EXPECT_EQ(rect.bottom, effect.editor->height);

    // Every row's control is there and shows its controller, also after the host moves it.
    for (const EditorRow& row : effect.editor->rows) {
        SCOPED_TRACE(row.id);
        GControl* control = editor->GetControl(static_cast<unsigned long>(row.id));
        ASSERT_NE(control, nullptr);
        if (row.editId > 0) {
            EXPECT_NE(editor->GetControl(static_cast<unsigned long>(row.editId)), nullptr);
        }
        if (row.controller > 0) {
            long key = 0;
            ASSERT_TRUE(control->HasControlUser(row.controller, &key));
            editor->CtrlSetFaderPosition(row.controller, editor->CtrlGetRange(row.controller) / 2, 1);
        }
    }
    GEventRecord idle = strennic_test::Idle();
    editor->Event(&idle);
    for (const EditorRow& row : effect.editor->rows) {
        long key = 0;
        if (row.controller > 0
            && editor->GetControl(static_cast<unsigned long>(row.id))->HasControlUser(row.controller, &key)) {
            EXPECT_EQ(editor->GetControl(static_cast<unsigned long>(row.id))->GetControlPos(key),
                editor->CtrlGetFaderPosition(row.controller))
                << "controller " << row.controller;
        }
    }
    const QImage& picture = editor->GetRootView()->GetPicture();
    EXPECT_EQ(picture.width(), effect.editor->width);
    EXPECT_EQ(picture.height(), effect.editor->height);
    strennic_test::SaveScreenshot(picture, "effect-" + effect.label);
    editor->CloseEditor();
}

// The tall faders carry their value on a plate beside the thumb's cap. For every position
// of their controllers the whole value text is drawn, inside the control, and only over
// the dark plate: never under the cap, never cut.
TEST_P(EffectSuite, EditorTextFadersShowTheirWholeValueOnTheThumbPlate)
{
    const EffectUnderTest& effect = GetParam();
    if (!effect.editor)
        return; // an effect without an editor (the test above checks it declares none) has no control to draw
    strennic_test::StartToolkit();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).back());
    GOffscreenWindow window;
    CFXGraphPlugIn* editor = OpenEditor(*runner, window);
    ASSERT_NE(editor, nullptr);
    for (const EditorRow& row : effect.editor->rows) {
        auto* fader = dynamic_cast<GFXSliderLinearText*>(editor->GetControl(static_cast<unsigned long>(row.id)));
        if (!fader || row.controller <= 0)
            continue;
        SCOPED_TRACE(testing::Message() << "controller " << row.controller);
        const QImage thumb = fader->GetImage(0)->GetQImage().convertToFormat(QImage::Format_ARGB32);
        const QRectF frame(0, 0, fader->GetFrame().Width(), fader->GetFrame().Height());
        const std::string unit = fader->GetControlUnitText(0);
        const long range = editor->CtrlGetRange(row.controller);
        for (long p = 0; p <= range; ++p) {
            const std::string value = ValueText(*editor, row.controller, p);
            fader->SetControlValueText(value.c_str());
            fader->SetControlPos(p);
            const GFXSliderLinearText::TextLayout layout = fader->LayOutText();
            const std::string whole = unit.empty() ? value : value + " " + unit;
            // The unit may give way in a narrow field; the number never does.
            ASSERT_TRUE(layout.text.toStdString() == whole || layout.text.toStdString() == value)
                << layout.text.toStdString() << " for " << whole;
            ASSERT_GE(layout.size, 8.0f) << whole;
            ASSERT_TRUE(frame.contains(layout.box)) << whole;
            // Every pixel the text covers lies on the thumb's opaque, dark value plate.
            const GGeoPoint<float> point = fader->ThumbPoint(0);
            const GGeoPoint<float> hot = fader->GetHotSpot(0);
            const int left = static_cast<int>(std::round(point.x - hot.x));
            const int top = static_cast<int>(std::round(point.y - hot.y));
            const QRect pixels = layout.box.toAlignedRect();
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    const QRgb under = thumb.pixel(
                        std::clamp(x - left, 0, thumb.width() - 1), std::clamp(y - top, 0, thumb.height() - 1));
                    const bool onThumb = thumb.rect().contains(x - left, y - top);
                    ASSERT_TRUE(onThumb && qAlpha(under) > 0xC0 && qGray(under) < 0x50)
                        << whole << " at " << x - left << ", " << y - top << " of the thumb";
                }
        }
    }
    editor->CloseEditor();
}

// Every value field shows its whole number with its unit at every position of its controller:
// in a narrow field the size gives way first, the unit only where it could not be read at all,
// the digits never.
TEST_P(EffectSuite, EditorValueFieldsShowTheirWholeNumber)
{
    const EffectUnderTest& effect = GetParam();
    if (!effect.editor)
        return; // an effect without an editor (the test above checks it declares none) has no control to draw
    strennic_test::StartToolkit();
    auto runner = SetUpEffect(effect, SupportedChannels(*effect.description).back());
    GOffscreenWindow window;
    CFXGraphPlugIn* editor = OpenEditor(*runner, window);
    ASSERT_NE(editor, nullptr);
    for (unsigned long slot = 0; slot < editor->GetSlotCount(); ++slot) {
        auto* field = dynamic_cast<GEdit*>(editor->GetControl(slot));
        long key = 0;
        if (!field || !field->BeginControlKey(key) || field->GetControlUser(key) <= 0)
            continue;
        const long controller = field->GetControlUser(key);
        SCOPED_TRACE(testing::Message() << "field " << slot << ", controller " << controller);
        const QRectF frame(0, 0, field->GetFrame().Width(), field->GetFrame().Height());
        const std::string unit = field->GetControlUnitText(0);
        for (long p = 0; p <= editor->CtrlGetRange(controller); ++p) {
            const std::string value = ValueText(*editor, controller, p);
            const GFieldText laid
                = GLayOutFieldText(frame, value, unit, field->GetFont(), field->GetSize(), field->GetAlignment());
            const std::string shown = laid.text.toStdString();
            const std::string whole = unit.empty() ? value : value + " " + unit;
            // The unit gives way only where the whole text could not be read (8 pixels at the least).
            const bool unitCannotFit
                = QFontMetricsF(field->GetFont().ToQFont(8.0f)).horizontalAdvance(QString::fromStdString(whole))
                > GFieldTextRect(frame, field->GetAlignment()).width();
            ASSERT_TRUE(shown == whole || (shown == value && unitCannotFit)) << shown << " for " << whole;
            ASSERT_GE(laid.size, 7.0f) << value;
        }
    }
    editor->CloseEditor();
}

} // namespace effectsuite
