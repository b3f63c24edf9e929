// The plate reverb: its lines at each rate, its parameters and private
// property, its impulse response and mix, rate changes and resets, and its
// decay time measured by Schroeder's backward integration.
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Reverb/CQuarnelReverb.h"
#include "Shared/AUOutputBase.h"

#include "Shared/Tests/BadSampleRecovery.h"
#include "TestSupport/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The codes are those CQuarnelReverbEntry registers; flags and mask of 0 put no further condition
// on the search.
constexpr ComponentDescription kReverb { kAudioUnitType_Effect, FourCharCode("qrvb"), FourCharCode("orvn"), 0, 0 };
using Signal = testsupport::AudioUnitHost::Signal;

std::unique_ptr<testsupport::AudioUnitHost> OpenReverb(UInt32 channels = 2, Float64 rate = 44100.0)
{
    auto host = std::make_unique<testsupport::AudioUnitHost>(kReverb);
    EXPECT_NE(host->unit(), nullptr);
    EXPECT_EQ(host->SetFormat(channels, rate), noErr);
    EXPECT_EQ(host->Initialize(), noErr);
    return host;
}

// Valid only for a host opened with kReverb, since the downcast is unchecked, and only while that
// host lives. Going by way of ComponentBase lets the compiler adjust the pointer.
CQuarnelReverb& UnitOf(testsupport::AudioUnitHost& host)
{
    return *static_cast<CQuarnelReverb*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(host.unit())));
}

// Puts one full-scale sample in frame 0 of each channel. The number of frames has to be at least
// 1, as that sample is written without a check.
Signal Impulse(std::size_t frames, UInt32 channels = 2)
{
    Signal impulse(channels, std::vector<float>(frames, 0.0f));
    for (auto& channel : impulse)
        channel[0] = 1.0f;
    return impulse;
}

// Comparing with exactly zero works because cleared lines put out exact zeros until the impulse
// arrives. A silent signal gives -1.
long FirstNonZero(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<long>(i);
    return -1;
}

// The time for the energy decay curve to fall by 60 dB, from the straight line through its
// -5 dB and -35 dB points.
double ReverberationTime(const std::vector<float>& response, double rate)
{
    // The extra last slot stays 0, so the final sample has a successor to add to. Running
    // backwards, each entry becomes the energy from that sample to the end.
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + double(response[i]) * double(response[i]);
    auto timeAt = [&](double db) {
        // The squares are energy, hence db / 10: -5 dB is 0.316 of the total. The search stops at
        // the first sample at or below the level, or at the end of the response.
        const double level = remaining[0] * std::pow(10.0, db / 10.0);
        std::size_t i = 0;
        while (i < response.size() && remaining[i] > level)
            ++i;
        return double(i) / rate;
    };
    // The two points lie 30 dB apart, so twice the time between them stands for 60 dB. Starting at
    // -5 dB leaves out the first part of the response, where the decay is not yet even.
    return (timeAt(-35.0) - timeAt(-5.0)) * 2.0;
}

} // namespace

TEST(Reverb, LinesAreTheirProportionsAtTheRate)
{
    auto host = OpenReverb();
    // At 44.1 kHz the ratio is 1 and the fractions are cut, so 184.6 gives 184. The modulated
    // buffers are base plus margin: 873 + 100 = 973.
    EXPECT_EQ(UnitOf(*host).GetLengths(),
        (CQuarnelReverb::Lengths {
            184, 139, 492, 360, 2205, 873, 1180, 973, 1280, 5788, 4836, 5482, 4111, 2340, 3452 }));
    ASSERT_EQ(AudioUnitUninitialize(host->unit()), noErr);
    ASSERT_EQ(host->SetFormat(2, 48000.0), noErr);
    ASSERT_EQ(host->Initialize(), noErr);
    const CQuarnelReverb::Lengths at48k = UnitOf(*host).GetLengths();
    // The ratio is now 1.0884, so 184.6 becomes 200.9 and is cut to 200. Entries 7 and 8, the two
    // modulated buffers, are passed over.
    EXPECT_EQ(std::vector<std::int32_t>(at48k.begin(), at48k.begin() + 7),
        (std::vector<std::int32_t> { 200, 151, 536, 391, 2400, 950, 1284 }));
    EXPECT_EQ(std::vector<std::int32_t>(at48k.begin() + 9, at48k.end()),
        (std::vector<std::int32_t> { 6300, 5263, 5966, 4475, 2546, 3758 }));
}

TEST(Reverb, TwoPercentParametersAndAPropertyItIgnores)
{
    auto host = OpenReverb();
    AudioUnit unit = host->unit();
    EXPECT_EQ(host->GetParameter(CQuarnelReverb::kMix), 31.0f);
    EXPECT_EQ(host->GetParameter(CQuarnelReverb::kDecay), 53.0f);
    for (auto [id, name] : { std::pair { 2u, "dry/wet mix [%]" }, std::pair { 3u, "decay [%]" } }) {
        AudioUnitParameterInfo info {};
        UInt32 size = sizeof info;
        ASSERT_EQ(
            AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size),
            noErr);
        EXPECT_STREQ(info.name, name);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Percent);
        EXPECT_EQ(info.maxValue, 100.0f);
        EXPECT_EQ(info.flags, 0xC0000001u);
    }
    AudioUnitParameterInfo info {};
    UInt32 size = sizeof info;
    // The parameter ids start at 2, so 0 is unknown both when reading its info and when setting
    // it.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
        kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host->SetParameter(0, 5.0f), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host->SetParameter(CQuarnelReverb::kDecay, NAN), kAudioUnitErr_InvalidPropertyValue);
    // A value set in another scope lands in the global element all the same.
    EXPECT_EQ(AudioUnitSetParameter(unit, CQuarnelReverb::kMix, kAudioUnitScope_Input, 0, 77.0f, 0), noErr);
    EXPECT_EQ(host->GetParameter(CQuarnelReverb::kMix), 77.0f);

    UInt32 one = 1;
    Boolean writable = false;
    size = 0;
    // Property 65000 reports itself and accepts a value, yet cannot be read back, and a null value
    // is refused.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, 65000, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, 65000, kAudioUnitScope_Global, 0, &one, sizeof one), noErr);
    EXPECT_NE(AudioUnitGetProperty(unit, 65000, kAudioUnitScope_Global, 0, &one, &size), noErr);
    EXPECT_EQ(
        UnitOf(*host).SetProperty(65000, kAudioUnitScope_Global, 0, nullptr, 0), kAudioUnitErr_InvalidPropertyValue);
}

TEST(Reverb, AnImpulseReachesBothChannelsAfterPreDelayAndTheFirstTap)
{
    auto host = OpenReverb();
    // At mix 100 the dry gain is 0, so the first sound can only come from the tank.
    host->SetParameter(CQuarnelReverb::kMix, 100.0f);
    const Signal out = host->Process(Impulse(4096), 512);
    // The pre-delay of 2205 plus the tap 345 samples into m_right1 makes 2550. That tap belongs to
    // the left sum; the right sum's own first tap follows at 2205 + 458 = 2663, but the band,
    // taken from left minus right, already brings sound to the right channel at 2550.
    EXPECT_EQ(FirstNonZero(out[0]), 2550);
    EXPECT_EQ(FirstNonZero(out[1]), 2550);

    // Mix 0 is the input itself.
    auto dry = OpenReverb();
    dry->SetParameter(CQuarnelReverb::kMix, 0.0f);
    Signal noise(2, std::vector<float>(3000));
    for (std::size_t i = 0; i < noise[0].size(); ++i) {
        noise[0][i] = std::sin(0.01f * float(i));
        noise[1][i] = std::cos(0.03f * float(i));
    }
    EXPECT_EQ(dry->Process(noise, 256), noise);
}

TEST(Reverb, ARateChangeOrAResetClearsTheTail)
{
    auto host = OpenReverb();
    host->SetParameter(CQuarnelReverb::kMix, 100.0f);
    host->Process(Impulse(8192), 512);
    Signal out;
    ASSERT_EQ(host->Render(512, out), noErr);
    EXPECT_NE(out[0][100], 0.0f) << "the tail rings on";

    for (AudioUnitScope scope : { kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output }) {
        // Each scope needs a new tail to clear, since the pass before it left the lines empty.
        host->Process(Impulse(8192), 512);
        EXPECT_EQ(AudioUnitReset(host->unit(), scope, 0), noErr);
        host->SetInput(Signal(2, std::vector<float>(512, 0.0f)));
        ASSERT_EQ(host->Render(512, out), noErr);
        for (float s : out[0])
            ASSERT_EQ(s, 0.0f) << "scope " << scope;
    }

    // The sample rate changes between two buffers: the tail is gone and the 96 kHz row is in use.
    host->Process(Impulse(8192), 512);
    // The test does not initialise again after this: ProcessBufferLists compares the input rate on
    // each block and rebuilds the state when it differs. The first tap then lies at 345.8 * 96000
    // / 44100 = 752.8, cut to 752.
    Float64 rate = 96000.0;
    ASSERT_EQ(
        AudioUnitSetProperty(host->unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, &rate, sizeof rate),
        noErr);
    ASSERT_EQ(AudioUnitSetProperty(
                  host->unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate),
        noErr);
    const Signal after = host->Process(Impulse(16384), 512);
    EXPECT_EQ(FirstNonZero(after[0]), 4800 + 752) << "96 kHz pre-delay plus the scaled first tap";
    EXPECT_EQ(UnitOf(*host).GetLengths()[4], 4800);
}

TEST(Reverb, RunsUpTo192kHzAndRefusesWhatItCannotHold)
{
    // None of these rates has a row in kRows, so they run on the 44.1 kHz coefficients with
    // lengths of their own; 192 kHz is the rate the lines are sized for. Decay 100 sets the
    // highest tank gain, 0.92.
    for (Float64 rate : { 192000.0, 176400.0, 8000.0 }) {
        auto host = OpenReverb(2, rate);
        host->SetParameter(CQuarnelReverb::kMix, 100.0f);
        host->SetParameter(CQuarnelReverb::kDecay, 100.0f);
        const Signal out = host->Process(Impulse(static_cast<std::size_t>(rate)), 1024);
        ASSERT_EQ(out.size(), 2u);
        for (float s : out[1])
            ASSERT_TRUE(std::isfinite(s)) << rate;
        EXPECT_EQ(host->RenderAllocations(), 0u);
    }
    testsupport::AudioUnitHost host(kReverb);
    EXPECT_EQ(host.SetFormat(2, 384000.0), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.SetFormat(3, 44100.0), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host.SetFormat(2, 0.0), kAudioUnitErr_FormatNotSupported);
}

TEST(Reverb, ASampleThatIsNoNumberDoesNotRingForever)
{
    auto host = OpenReverb();
    Signal poisoned(2, std::vector<float>(512, 0.1f));
    poisoned[0][3] = NAN;
    poisoned[1][9] = INFINITY;
    host->Process(poisoned, 512);
    host->SetInput(Signal(2, std::vector<float>(3 * 44100, 0.01f)));
    Signal out;
    // These are 129 blocks, about three seconds. The check then looks at the last block, because a
    // NaN caught in the feedback would still be circulating by then.
    for (int block = 0; block < 3 * 44100 / 1024; ++block)
        ASSERT_EQ(host->Render(1024, out), noErr);
    for (const auto& channel : out)
        for (float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}

TEST(Reverb, MonoHearsBothHalvesOfTheTank)
{
    auto host = OpenReverb(1);
    host->SetParameter(CQuarnelReverb::kMix, 100.0f);
    const Signal out = host->Process(Impulse(8192, 1), 512);
    ASSERT_EQ(out.size(), 1u);
    // Mono averages the two sums, so the early tap of the left sum arrives at the same frame as in
    // stereo, at half the level.
    EXPECT_EQ(FirstNonZero(out[0]), 2550);
}

TEST(Reverb, DecayTimeFollowsTheTankGain)
{
    // One trip around the figure of eight passes both halves (28062 samples at 44.1 kHz) and is
    // scaled twice by the decay gain g = decay * 0.0092, so the time to fall by 60 dB is
    // 60 / (-40 log10 g) trips at low frequencies; the damping shortens it a little above them
    // (measured here: 3.06 s against 3.06 s at decay 53, 6.91 s against 7.17 s at decay 80).
    const double trip = 28062.0 / 44100.0;
    std::vector<double> measured;
    for (float decay : { 53.0f, 80.0f }) {
        auto host = OpenReverb();
        host->SetParameter(CQuarnelReverb::kMix, 100.0f);
        host->SetParameter(CQuarnelReverb::kDecay, decay);
        // Twelve seconds take the tail far past -35 dB even at decay 80, where 60 dB last about 7
        // s. A response cut off earlier would lack energy at its end and measure too short.
        const Signal out = host->Process(Impulse(12 * 44100), 1024);
        ASSERT_EQ(out.size(), 2u);
        const double t60 = ReverberationTime(out[0], 44100.0);
        const double model = 60.0 / (-40.0 * std::log10(decay * 0.0092)) * trip;
        SCOPED_TRACE(decay);
        // The window reaches further down than up because the damping shortens the decay against
        // the model.
        EXPECT_GT(t60, 0.9 * model);
        EXPECT_LT(t60, 1.02 * model);
        measured.push_back(t60);
    }
    // The trip length cancels in this ratio, about 0.312 / 0.133 = 2.34, so it tests the effect of
    // the decay gain alone.
    const double modelRatio = std::log10(53.0 * 0.0092) / std::log10(80.0 * 0.0092);
    EXPECT_NEAR(measured[1] / measured[0], modelRatio, 0.05 * modelRatio);

    // With decay 0 the halves do not feed each other: only the all-passes' own rings are left.
    auto open = OpenReverb();
    open->SetParameter(CQuarnelReverb::kMix, 100.0f);
    open->SetParameter(CQuarnelReverb::kDecay, 0.0f);
    const Signal single = open->Process(Impulse(4 * 44100), 1024);
    ASSERT_EQ(single.size(), 2u);
    EXPECT_LT(ReverberationTime(single[0], 44100.0), 0.3 * measured[0]);
}

namespace {
// The output-unit base both bundles carry, with a start and a stop it counts.
class CountingOutput : public AUOutputBase {
public:
    explicit CountingOutput(ComponentInstance instance)
        : AUOutputBase(instance, 0, 1)
    {
    }
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    OSStatus Start() override { return ++starts, noErr; }
    OSStatus Stop() override { return ++stops, noErr; }
    // Being static, this hides the base's function and does not override it. The pointer goes on
    // as one to the base, and the virtual Start and Stop lead back to the counters here.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, CountingOutput* This)
    {
        return AUOutputBase::ComponentEntryDispatch(params, This);
    }
    int starts = 0;
    int stops = 0;
};
} // namespace

TEST(OutputBase, StartAndStopReachTheUnitAndEverythingElseTheAudioUnitBase)
{
    const ComponentDescription description { kAudioUnitType_Output, FourCharCode("cnto"), FourCharCode("tEst"), 0, 0 };
    Component component = RegisterComponent(
        &description, &ComponentEntryPoint<CountingOutput>::Dispatch, registerComponentLocal, "output", nullptr);
    ComponentInstance unit = OpenComponent(component);
    ASSERT_NE(unit, nullptr);
    auto* output = static_cast<CountingOutput*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(unit)));
    // The third field is the selector: 513 has to arrive as Start and 514 as Stop. One count on
    // each side shows that neither call reached the other's method.
    ComponentParameters start { 0, 0, 513, nullptr };
    ComponentParameters stop { 0, 0, 514, nullptr };
    EXPECT_EQ(CallComponentDispatch(unit, &start), noErr);
    EXPECT_EQ(CallComponentDispatch(unit, &stop), noErr);
    EXPECT_EQ(output->starts, 1);
    EXPECT_EQ(output->stops, 1);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    // Without an instance the dispatcher has to answer with an error, as there is no object to
    // call Start on.
    EXPECT_EQ(AUOutputBase::ComponentEntryDispatch(&start, nullptr), paramErr);
    CloseComponent(unit);
    UnregisterComponent(component);
}

TEST(Reverb, BadSamplesAreForgottenWithinATenthOfASecond)
{
    // Both layouts run because one channel takes its own branches for the input level and the
    // output mix. The rate passed on has to equal OpenReverb's default.
    for (UInt32 channels : { 1u, 2u })
        pluginunittest::ExpectBadSamplesForgotten([channels] { return OpenReverb(channels); }, channels, 44100.0);
}
