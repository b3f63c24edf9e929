/*
 * Runs the effect shell through an EffectRunner, or directly, and checks what reaches the
 * processing side and what ends up in the buffers. Many tests hold a RecordingShell in a Harness,
 * set it up, run it block by block and read its logs of muted blocks, controller changes and seen
 * inputs between runs. Recomputation, fades and muting take effect at block borders, so the number
 * and order of the runs is part of what is expected. The last test compares two shells over the
 * real test kernel, with and without the output ceiling.
 */
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/RecordingShell.h"
#include "Harnix/Tests/TestGainDelayKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {
// The runner owns the shell; the raw pointer only observes it and is valid while the Harness
// lives. It is declared before the runner because members are initialised in that order and the
// runner's initialiser wraps the same pointer.
struct Harness {
    RecordingShell* shell;
    EffectRunner runner;
    explicit Harness(int channels = 1, int controllers = 3)
        : shell(new RecordingShell(controllers))
        , runner(std::unique_ptr<CPROCFXPlugIn>(shell), channels)
    {
    }
};

// The test kernel's gain over the one shell, with or without the output ceiling.
EffectDescription CeilingDescription(bool ceiling)
{
    // Preset slot 0 belongs to no controller, so the 12 dB sits in slot 1, at the top of the
    // gain's range.
    return { .info = { "Ceiling", "Ceiling", 901 },
        .controllers = { { .kind = ControllerRow::Kind::Linear,
            .name = "Gain",
            .shortName = "Gain",
            .unit = "dB",
            .minimum = -24.0f,
            .maximum = 12.0f,
            .steps = 72 } },
        .preset = { 0.0f, 12.0f },
        .outputCeiling = ceiling };
}

class CeilingShell : public CEffectShell<TestGainDelayKernel> {
public:
    explicit CeilingShell(const EffectDescription& description)
        : CEffectShell(description)
    {
    }

protected:
    long SetUpKernel(TestGainDelayKernel& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(TestGainDelayKernel& kernel, const float* values) override
    {
        // Values are indexed from 1, like the controllers. Delay and polarity stay at 0, so output
        // frame i is input frame i times the gain.
        kernel.Coefficients(values[1], 0.0f, 0.0f, GetSamplerate());
    }
};
} // namespace

TEST(ShellBase, SecondSetupIsRefusedAndAddsNoSlot)
{
    Harness h;
    EXPECT_EQ(h.runner.Setup(), 0);
    EXPECT_EQ(h.runner.Setup(), CPROCFXPlugIn::kErrAlreadySetUp);
    // Three controllers plus the empty slot 0 make 4; building them a second time would raise the
    // count.
    EXPECT_EQ(h.shell->GetNumControllers(), 4);
    EXPECT_EQ(h.shell->GetController(0), nullptr);
}

TEST(ShellBase, FirstBlockRecomputesTheKernelOnceThenOnlyProcesses)
{
    Harness h;
    h.runner.Run(16);
    EXPECT_TRUE(h.shell->mutedBlocks.empty()) << "a plug-in that is not set up never processes";

    ASSERT_EQ(h.runner.Setup(), 0);
    // Setup may recompute too, so the count is taken here and only what the blocks add is
    // compared.
    const int afterSetup = h.shell->fullChanges;
    h.runner.Run(16);
    EXPECT_EQ(h.shell->fullChanges, afterSetup + 1);
    h.runner.Run(16);
    EXPECT_EQ(h.shell->fullChanges, afterSetup + 1);
    EXPECT_EQ(h.shell->mutedBlocks, (std::vector<bool> { false, false }));

    // The move is logged at once, but the full recomputation waits for the next block.
    h.shell->CtrlSetFaderPosition(2, 3, 1);
    EXPECT_EQ(h.shell->controlChanges.back(), 2);
    h.runner.Run(16);
    EXPECT_EQ(h.shell->fullChanges, afterSetup + 2);
}

TEST(ShellBase, BlockWithoutBuffersIsSkippedAndTheNextOneRuns)
{
    Harness h;
    ASSERT_EQ(h.runner.Setup(), 0);
    float out[8] = {};
    SDXfer in[2] = { EffectRunner::Descriptor(nullptr, 8), EffectRunner::Descriptor(nullptr, 8) };
    SDXfer outs[1] = { EffectRunner::Descriptor(out, 8) };
    // Null sample pointers and a null descriptor array are separate cases; neither may be logged
    // or keep the next block from running.
    h.shell->Execute(in, outs);
    h.shell->Execute(nullptr, outs);
    EXPECT_TRUE(h.shell->mutedBlocks.empty());
    h.runner.Run(8);
    EXPECT_EQ(h.shell->mutedBlocks.size(), 1u);
}

TEST(ShellBase, SetupThatThrowsCountsAsSetUpButNeverProcesses)
{
    Harness h;
    h.shell->throwInSetup = true;
    // The throw comes back from Setup as 1, yet the shell counts as set up, so a retry gets the
    // already-set-up answer.
    EXPECT_EQ(h.runner.Setup(), 1);
    EXPECT_TRUE(h.shell->IsSetUp());
    EXPECT_EQ(h.runner.Setup(), CPROCFXPlugIn::kErrAlreadySetUp);
    h.runner.Run(8);
    EXPECT_TRUE(h.shell->mutedBlocks.empty());
}

TEST(ShellBase, MutedChangeFadesOutAppliesAndFadesBackIn)
{
    Harness h(2);
    ASSERT_EQ(h.runner.Setup(), 0);
    h.runner.Run(4);
    // Once the controller requires muting, its move is only remembered: no change is logged until
    // a block has faded out.
    h.shell->GetController(1)->SetMuteRequired();
    h.shell->CtrlSetFaderPosition(1, 5, 1);
    EXPECT_EQ(h.shell->GetMuteRequest(), 1);
    EXPECT_EQ(h.shell->GetRememberedIndex(), 1);
    EXPECT_TRUE(h.shell->controlChanges.empty());

    h.runner.Run(4);
    EXPECT_EQ(h.shell->mutedBlocks.back(), true);
    EXPECT_EQ(h.shell->controlChanges, std::vector<long> { 1 });
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(h.runner.Output(c)[3], 0.0f);
    // Over 4 frames the fade-out starts at 3/4 and ends at 0, and the fade-in starts at 1/4 and
    // ends at 1. The unfaded output is 1, so each sample shows the fade gain itself.
    EXPECT_FLOAT_EQ(h.runner.Output(0)[0], 0.75f);

    h.runner.Run(4);
    EXPECT_FLOAT_EQ(h.runner.Output(1)[0], 0.25f);
    EXPECT_EQ(h.runner.Output(1)[3], 1.0f);

    h.runner.Run(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.runner.Output(0)[i], 1.0f);
    EXPECT_EQ(h.shell->GetFadeState(), CPROCFXPlugIn::kFadeSteady);
}

TEST(ShellBase, StridedOutputsAreNeverFaded)
{
    RecordingShell shell;
    shell.SetIO(1, 1);
    ASSERT_EQ(shell.Setup(), 0);
    shell.GetController(1)->SetMuteRequired();
    shell.CtrlSetFaderPosition(1, 5, 1);
    float in[8] = {};
    float out[8] = {};
    SDXfer ins[2] = { EffectRunner::Descriptor(in, 4, 2), EffectRunner::Descriptor(in, 4, 2) };
    SDXfer outs[1] = { EffectRunner::Descriptor(out, 4, 2) };
    shell.Execute(ins, outs);
    // With stride 2 the last of the 4 frames lies at index 6, where a fade-out would have left 0.
    EXPECT_EQ(out[6], 1.0f);
}

TEST(ShellBase, ControllerOperationsOnAMissingControllerAnswerTheirDefaults)
{
    RecordingShell shell;
    ASSERT_EQ(shell.Setup(), 0);
    char text[16] = "junk";
    // Index 9 is past the last controller and 0 is the empty slot. The text starts as junk to show
    // that a refused call still empties it.
    EXPECT_EQ(shell.CtrlGetValueString(9, text, sizeof text, 0), -1);
    EXPECT_STREQ(text, "");
    float value = 5.0f;
    long position = 5;
    EXPECT_EQ(shell.CtrlGetValue(9, value), 0);
    EXPECT_EQ(shell.CtrlSetValue(0, 1.0f), 0);
    EXPECT_EQ(shell.CtrlGetRange(9), 0);
    EXPECT_EQ(shell.CtrlGetFaderPosition(9), 0);
    EXPECT_EQ(shell.CtrlMapValueToFaderPos(9, 1.0f, position), 0);
    EXPECT_EQ(shell.CtrlMapStringToFaderPos(9, "1", 0), 0);
    shell.CtrlGetName(9, text, sizeof text);
    EXPECT_STREQ(text, "");

    EXPECT_EQ(shell.CtrlMapStringToFaderPos(1, "12.5", 0), 1);
    EXPECT_EQ(shell.CtrlMapStringToFaderPos(1, "nan", 0), 0);
    EXPECT_EQ(shell.CtrlSetValue(1, 6.0f), 1);
    EXPECT_EQ(shell.CtrlGetFaderPosition(1), 18);
    EXPECT_EQ(shell.GetStatus() & CPROCPlugIn::kStatusOutsideChange, 0u);
    shell.CtrlGetName(1, text, 4);
    EXPECT_STREQ(text, "Lev");
}

TEST(ShellBase, AMuteRequestWithNothingToApplyDoesNotStick)
{
    Harness h;
    ASSERT_EQ(h.runner.Setup(), 0);
    h.runner.Run(4);
    ASSERT_EQ(h.shell->GetChangeCount(), 0);
    // The change behind this request was taken by an earlier block.
    h.shell->SetMute();
    h.runner.Run(4);
    // The muted block clears the request although no change was waiting; a request that stayed
    // would mute the later blocks too.
    EXPECT_EQ(h.shell->GetMuteRequest(), 0);
    h.runner.Run(4);
    h.runner.Run(4);
    EXPECT_EQ(h.shell->mutedBlocks, (std::vector<bool> { false, true, false, false }));
    EXPECT_EQ(h.runner.Output(0)[0], 1.0f);
}

TEST(ShellBase, SamplesNoSignalHoldsReachTheKernelBoundedAndTheHostsBuffersStayAsTheyWere)
{
    Harness h(2);
    h.shell->keyInputs = 2;
    ASSERT_EQ(h.runner.Setup(), 0);
    const std::vector<float> clean { 0.5f, -0.25f, 16.0f, -16.0f, 0.0f, std::numeric_limits<float>::min() };
    // Infinity, NaN and 1e30 of either sign become 0, while 100 and -17 are held to 16 and -16.
    // Exactly 16 in the clean set needs no copy.
    const std::vector<float> spoilt { std::numeric_limits<float>::infinity(), std::nanf(""), 1e30f, -1e30f, 100.0f,
        -17.0f, 1e-40f };
    std::copy(clean.begin(), clean.end(), h.runner.Input(0).begin());
    std::copy(clean.begin(), clean.end(), h.runner.Input(1).begin());
    h.runner.Run(6);
    // Two inputs and two key inputs make 4 descriptors, and the keys repeat the same two host
    // buffers, hence c % 2 below.
    ASSERT_EQ(h.shell->seen.size(), 4u);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(h.shell->seen[c].samples, h.runner.Input(c % 2).data()) << "clean blocks are read where they lie";

    std::copy(spoilt.begin(), spoilt.end(), h.runner.Input(0).begin());
    h.runner.Run(7);
    // A subnormal sample reads as silence.
    const std::vector<float> bounded { 0.0f, 0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 0.0f };
    auto read = [](const SDXfer& d) {
        std::vector<float> v;
        for (long i = 0; i < d.frames; ++i)
            v.push_back(d.samples[i * d.stride]);
        return v;
    };
    EXPECT_EQ(read(h.shell->seen[0]), bounded);
    EXPECT_EQ(read(h.shell->seen[2]), bounded) << "the key beside the input reads the same bounded copy";
    EXPECT_EQ(h.shell->seen[1].samples, h.runner.Input(1).data()) << "a clean channel beside a spoilt one";
    EXPECT_TRUE(std::isinf(h.runner.Input(0)[0]) && std::isnan(h.runner.Input(0)[1]) && h.runner.Input(0)[4] == 100.0f
        && h.runner.Input(0)[6] == 1e-40f);

    // A block longer than the host announced is bounded where it lies: nothing may be allocated here.
    std::fill(h.runner.Input(0).begin(), h.runner.Input(0).begin() + 5000, 0.25f);
    // The bad sample is the last one, so the bounding has to reach the end of the long block.
    h.runner.Input(0)[4999] = std::nanf("");
    h.runner.Run(5000);
    EXPECT_EQ(h.shell->seen[0].samples, h.runner.Input(0).data());
    EXPECT_EQ(h.runner.Input(0)[4999], 0.0f);
}

TEST(ShellBase, AnEffectWhoseGainsStackPastTheCeilingBendsOnlyWhatWouldPassEighteenDecibels)
{
    static const EffectDescription plain = CeilingDescription(false);
    static const EffectDescription ceiled = CeilingDescription(true);
    EffectRunner open(std::make_unique<CeilingShell>(plain), 1);
    EffectRunner bent(std::make_unique<CeilingShell>(ceiled), 1);
    ASSERT_EQ(open.Setup(), 0);
    ASSERT_EQ(bent.Setup(), 0);
    // +12 dB on a rise from silence to the +24 dBFS the shell lets in.
    constexpr long kFrames = 4096;
    // The ramp is negative, so outputs fall from frame to frame. The gain of 3.981 lifts it past
    // the knee of 7.943 once the input's size exceeds 1.995, which is from frame 511 on.
    for (EffectRunner* runner : { &open, &bent })
        for (long i = 0; i < kFrames; ++i)
            runner->Input(0)[i] = -16.0f * static_cast<float>(i) / (kFrames - 1);
    open.Run(kFrames);
    bent.Run(kFrames);
    const float knee = std::pow(10.0f, 18.0f / 20.0f);
    float previous = 0.0f;
    for (long i = 0; i < kFrames; ++i) {
        const float as = open.Output(0)[i];
        const float y = bent.Output(0)[i];
        if (std::fabs(as) <= knee) {
            ASSERT_EQ(y, as) << "below +18 dBFS an output passes exactly, at " << i;
        } else {
            ASSERT_GT(std::fabs(y), knee) << i;
            ASSERT_LT(std::fabs(y), std::fabs(as)) << i;
            ASSERT_LT(std::fabs(y), std::pow(10.0f, 24.0f / 20.0f)) << i;
            ASSERT_LT(y, previous) << "the bend keeps the order of the samples, at " << i;
        }
        previous = y;
    }
    // The last input, 16 in size, times 3.981 gives about 63.7.
    EXPECT_GT(std::fabs(open.Output(0)[kFrames - 1]), 60.0f) << "the gains without the ceiling pass +24 dBFS";
}
