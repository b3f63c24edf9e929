// The auto-filter unit: its coefficients, its response against a scipy
// model of the ladder, the soft clip's bound, and the formats it takes.
#include "AutoFilter/CAutoFilterUnit.h"

#include "Shared/Tests/BadSampleRecovery.h"
#include "TestSupport/AudioUnitHost.h"
#include "TestSupport/PythonReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Type, subtype and manufacturer have to equal those the bundle's entry registers, or the host
// finds no component to open.
constexpr ComponentDescription kAutoFilter { kAudioUnitType_Effect, FourCharCode("atft"), FourCharCode("orvn"), 0, 0 };
using Signal = testsupport::AudioUnitHost::Signal;
constexpr double kRate = 44100.0;

// Opens a unit ready to render: format first, then initialisation, then the parameters. The checks
// are EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one.
std::unique_ptr<testsupport::AudioUnitHost> OpenFilter(float cutoff, float resonance, UInt32 channels = 1)
{
    auto host = std::make_unique<testsupport::AudioUnitHost>(kAutoFilter);
    EXPECT_NE(host->unit(), nullptr);
    EXPECT_EQ(host->SetFormat(channels, kRate), noErr);
    EXPECT_EQ(host->Initialize(), noErr);
    EXPECT_EQ(host->SetParameter(CAutoFilterUnit::kCutoff, cutoff), noErr);
    EXPECT_EQ(host->SetParameter(CAutoFilterUnit::kResonance, resonance), noErr);
    return host;
}

// Reaches the C++ object behind the component. The storage is read as a ComponentBase pointer and
// only then cast down, so that any offset between base and derived object is applied. The cast is
// unchecked and holds only for a host opened with kAutoFilter.
CAutoFilterUnit& UnitOf(testsupport::AudioUnitHost& host)
{
    return *static_cast<CAutoFilterUnit*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(host.unit())));
}

std::vector<float> Sine(double frequency, std::size_t frames, float level)
{
    std::vector<float> sine(frames);
    for (std::size_t i = 0; i < frames; ++i)
        sine[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
    return sine;
}

// The unit's gain for a small sine, in dB, once the filter has settled: the sine's component of
// input and output over whole cycles of it.
double MeasuredDb(float cutoff, float resonance, double frequency)
{
    constexpr std::size_t kFrames = 8192;
    auto host = OpenFilter(cutoff, resonance);
    // At a v of 0.001 the cubic takes off v²/6 of the sample, about two parts in ten million, so
    // the ladder measures as linear.
    const std::vector<float> in = Sine(frequency, kFrames, 0.001f);
    const Signal out = host->Process({ in }, 512);
    const double period = kRate / frequency;
    const auto cycles = static_cast<std::size_t>(double(kFrames / 2) / period);
    // The window is the whole cycles that fit in half the run, taken from its end, so at least the
    // first half is left for settling. At 100 Hz a cycle is 441 samples, 9 of them fit in 4096,
    // and the sum starts at 8192 - 3969 = 4223.
    const std::size_t start = kFrames - static_cast<std::size_t>(std::lround(double(cycles) * period));
    auto amplitude = [&](const std::vector<float>& samples) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = start; i < kFrames; ++i) {
            const double phase = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        // The magnitude ignores the filter's phase shift. The sums are not scaled by the window's
        // length, which is the same for input and output and cancels in the ratio.
        return std::hypot(re, im);
    };
    return 20.0 * std::log10(amplitude(out[0]) / amplitude(in));
}

// Numbers from the scipy model; empty when the system's Python or its packages are missing.
std::vector<double> Model(const std::string& arguments)
{
    return testsupport::RunPythonReference(AUTOFILTER_TEST_DIR "/ladder_response.py", arguments);
}

} // namespace

TEST(AutoFilter, CoefficientsSpanTheirRangeAndLimitTheCutoffAtNyquist)
{
    EXPECT_NEAR(CAutoFilterUnit::CoefficientsFor(0.0f, 50.0f, 44100.0f).cutoffHz, 60.0f, 1e-4f);
    EXPECT_NEAR(CAutoFilterUnit::CoefficientsFor(100.0f, 50.0f, 44100.0f).cutoffHz, 18000.0f, 0.5f);
    // At 32 kHz the 18 kHz cutoff gives 2 * 18000 / 32000 = 1.125, which is held at 1; then q =
    // 3.6 - 1.6 - 1 = 1 and g = 1.
    const auto limited = CAutoFilterUnit::CoefficientsFor(100.0f, 50.0f, 32000.0f);
    EXPECT_FLOAT_EQ(limited.g, 1.0f);
    EXPECT_FLOAT_EQ(limited.q, 1.0f);
    EXPECT_EQ(CAutoFilterUnit::CoefficientsFor(63.0f, 0.0f, 44100.0f).r, 0.0f);
}

TEST(AutoFilter, ResponseFollowsTheLadderModel)
{
    const std::vector<double> frequencies { 100.0, 500.0, 1000.0, 1500.0, 2500.0, 5000.0 };
    const std::pair<float, float> settings[] = { { 63.0f, 0.0f }, { 63.0f, 78.0f }, { 30.0f, 50.0f } };
    std::ostringstream arguments;
    for (auto [cutoff, resonance] : settings) {
        arguments << "mag " << kRate << ' ' << cutoff << ' ' << resonance;
        for (double f : frequencies)
            arguments << ' ' << f;
        // Each setting is a query of its own, closed by --, so one run of the script answers all 3
        // * 6 = 18 magnitudes, in the order the loops below read them.
        arguments << " -- ";
    }
    const std::vector<double> model = Model(arguments.str());
    if (model.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed for the model";
    ASSERT_EQ(model.size(), std::size(settings) * frequencies.size());
    std::size_t next = 0;
    for (auto [cutoff, resonance] : settings)
        for (double f : frequencies)
            EXPECT_NEAR(MeasuredDb(cutoff, resonance, f), model[next++], 0.05)
                << "cutoff " << cutoff << " %, resonance " << resonance << " %, " << f << " Hz";
}

TEST(AutoFilter, ItsThreeDecibelCornerIsTheModels)
{
    // At the model's corner the unit is 3 dB down; one percent either side it is above and below that.
    const std::vector<double> model = Model("corner 44100 30 -- corner 44100 63");
    if (model.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed for the model";
    ASSERT_EQ(model.size(), 2u);
    // Half power is -3.0103 dB. The one percent steps below show that the response falls through
    // this level at the corner and does not merely touch it.
    const double halfPower = -10.0 * std::log10(2.0);
    for (std::size_t i = 0; i < 2; ++i) {
        const float cutoff = i == 0 ? 30.0f : 63.0f;
        SCOPED_TRACE(cutoff);
        EXPECT_NEAR(MeasuredDb(cutoff, 0.0f, model[i]), halfPower, 0.01);
        EXPECT_GT(MeasuredDb(cutoff, 0.0f, model[i] * 0.99), halfPower);
        EXPECT_LT(MeasuredDb(cutoff, 0.0f, model[i] * 1.01), halfPower);
    }
}

TEST(AutoFilter, SilenceStaysSilentAndFullScaleStaysUnderTheClip)
{
    auto quiet = OpenFilter(63.0f, 100.0f);
    const Signal silence = quiet->Process({ std::vector<float>(4096, 0.0f) }, 512);
    for (float s : silence[0])
        ASSERT_EQ(s, 0.0f);
    // The cubic v - v^3/6 peaks at 2√2/3 and holds it: no input, full scale or beyond, at any setting
    // drives the ladder past it (noise within full scale at full cutoff and resonance went non-finite
    // once the curve turned back, and a sine of 1.5 without resonance did).
    std::vector<float> square(44100), noise(44100);
    unsigned state = 1;
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 100) % 2 ? 1.0f : -1.0f;
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the noise is the same in each
        // run. Its top 24 bits fit a float exactly and map to -1 up to just under 1.
        state = state * 1664525u + 1013904223u;
        noise[i] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    for (auto [cutoff, resonance] : { std::pair { 100.0f, 100.0f }, std::pair { 40.0f, 100.0f },
             std::pair { 63.0f, 0.0f }, std::pair { 100.0f, 0.0f }, std::pair { 0.0f, 100.0f } })
        for (const std::vector<float>& signal :
            { square, noise, Sine(440.0, 44100, 1.5f), Sine(60.0, 44100, 16.0f), Sine(9000.0, 44100, 1.0f) }) {
            // A new unit for each signal keeps one run's state out of the next.
            auto loud = OpenFilter(cutoff, resonance);
            const Signal out = loud->Process({ signal }, 512);
            // 2√2/3 is 0.94281, so the bound leaves little more than rounding room. A NaN fails as
            // well, since it compares false.
            for (float s : out[0])
                ASSERT_LE(std::fabs(s), 0.9429f) << cutoff << " %, " << resonance << " %";
        }
}

TEST(AutoFilter, BadSamplesAreForgottenWithinATenthOfASecond)
{
    for (const auto& setting : { std::pair { 63.0f, 78.0f }, std::pair { 100.0f, 100.0f } })
        pluginunittest::ExpectBadSamplesForgotten(
            [&setting] { return OpenFilter(setting.first, setting.second, 2); }, 2, kRate);
}

TEST(AutoFilter, InitializeClearsTheLadderAndResetLeavesIt)
{
    auto host = OpenFilter(63.0f, 50.0f, 2);
    host->Process({ Sine(440.0, 2048, 0.5f), Sine(660.0, 2048, 0.5f) }, 512);
    // The second channel must hold something here, or the checks after Initialize would pass on an
    // untouched record.
    ASSERT_NE(UnitOf(*host).GetRecord(1).y4, 0.0f);
    EXPECT_EQ(AudioUnitReset(host->unit(), kAudioUnitScope_Global, 0), noErr);
    EXPECT_NE(UnitOf(*host).GetRecord(1).y4, 0.0f);
    // Initialize is called on the object itself, the second time on records already clear, and
    // must end the same way. A g of 0.5 is the record's default and not a computed gain; the next
    // block overwrites it.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(UnitOf(*host).Initialize(), noErr);
        for (UInt32 c = 0; c < 2; ++c) {
            const CAutoFilterUnit::Record& record = UnitOf(*host).GetRecord(c);
            EXPECT_EQ(record.g, 0.5f);
            EXPECT_EQ(record.y1 + record.y2 + record.y3 + record.y4 + record.u + record.q, 0.0f);
        }
    }
}

TEST(AutoFilter, TakesOneOrTwoChannelsAndItsOwnTwoParameters)
{
    // Opened by hand, as OpenFilter expects its format to be accepted.
    testsupport::AudioUnitHost host(kAutoFilter);
    ASSERT_NE(host.unit(), nullptr);
    // Records exist for two channels only.
    EXPECT_EQ(host.SetFormat(3, kRate), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.SetFormat(8, kRate), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.SetFormat(2, kRate), noErr);
    EXPECT_EQ(host.GetParameter(CAutoFilterUnit::kCutoff), 63.0f);
    EXPECT_EQ(host.GetParameter(CAutoFilterUnit::kResonance), 78.0f);
    EXPECT_EQ(host.SetParameter(2, 1.0f), kAudioUnitErr_InvalidParameter);
    AudioUnitParameterInfo info {};
    // The size goes in as the room at info. For this property the element argument names the
    // parameter, here id 0, the cutoff.
    UInt32 size = sizeof info;
    ASSERT_EQ(
        AudioUnitGetProperty(host.unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
        noErr);
    EXPECT_STREQ(info.name, "cutoff freq [%]");
    EXPECT_EQ(info.defaultValue, 63.0f);
    UInt32 value = 1;
    EXPECT_EQ(AudioUnitSetProperty(host.unit(), 65000, kAudioUnitScope_Global, 0, &value, sizeof value), noErr);
}
