// The pitch shifter's shell: its timing table, the editor's precision buttons
// and the shell through the shared effect suite (its kernel's tests are
// PitchShiftKernelTests').
#include "Harnix/Special/Tests/PitchShiftTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/DSP/CFFT.h"
#include "Harnix/Special/CPitchShift.h"
#include "Harnix/Special/Shells/CPitchShiftShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <sstream>

// Runs the shell through the shared suite, then checks it by ear and by number. ShellWith builds a
// shell, sets its controllers and runs it briefly; the sound tests pass a tone through it and
// measure the result with Spectrum, while the timing and editor tests read the kernel's
// coefficients through KernelOf. A changed controller has to be followed by a run before the
// kernel is read.
INSTANTIATE_TEST_SUITE_P(PitchShift, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "PitchShifterII",
        .description = &CPitchShiftShell::Description(),
        .create = [] { return std::make_unique<CPitchShiftShell>(); },
        .editor = &CPitchShiftShell::Editor(),
        .probes = { { 2, 0, "-12" }, { 2, 19, "7" }, { 4, 1, "Speech" }, { 5, 2, "auto  " }, { 5, 3, "Cepstrum" },
            { 6, 38, "200.0" }, { 8, 1, "Inv." } },
    }),
    EffectSuiteName);

namespace {

using namespace pitchshifttest;

// The strongest frequency of the last 16384 samples (Hann window, parabolic interpolation), and
// the level at another frequency relative to it in dB.
struct Spectrum {
    // The signal must hold at least 16384 samples, or start wraps below zero. The tests pass
    // 32768, so the first half, where the ring fills and periods are first detected, stays out of
    // the measurement.
    Spectrum(const std::vector<float>& signal, double rate)
        : rate(rate)
    {
        constexpr long n = 16384;
        CFFT fft;
        fft.Setup(n);
        // CFFT takes interleaved complex values counted from 1: sample k has its real part at 2k +
        // 1 and its imaginary part at 2k + 2, and element 0 is unused. The imaginary parts stay
        // zero because the signal is real.
        std::vector<float> data(2 * n + 1, 0.0f);
        const std::size_t start = signal.size() - n;
        for (long k = 0; k < n; ++k)
            data[std::size_t(2 * k + 1)]
                = float(signal[start + std::size_t(k)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(n))));
        fft.Calc(data.data());
        magnitude.resize(n / 2);
        for (long k = 0; k < n / 2; ++k)
            magnitude[std::size_t(k)] = std::hypot(data[std::size_t(2 * k + 1)], data[std::size_t(2 * k + 2)]);
        // At 44.1 kHz a bin is 44100 / 16384, about 2.69 Hz wide.
        binWidth = rate / double(n);
    }
    double Peak() const
    {
        // The search leaves out the first and last bin so that the peak has a neighbour on both
        // sides for the interpolation.
        std::size_t best = 1;
        for (std::size_t k = 2; k + 1 < magnitude.size(); ++k)
            if (magnitude[k] > magnitude[best])
                best = k;
        // Fits a parabola through the logarithms of the peak bin and its neighbours; the 1e-20
        // keeps an empty bin from giving log(0). With a = 0, b = 2 and c = 1 the vertex lies 0.5 *
        // -1 / -3, about 0.17 of a bin, towards the louder neighbour c.
        const double a = std::log(magnitude[best - 1] + 1e-20), b = std::log(magnitude[best] + 1e-20),
                     c = std::log(magnitude[best + 1] + 1e-20);
        return (double(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * binWidth;
    }
    double RelativeLevel(double frequency) const
    {
        // The frequency rarely falls on a bin, so the loudest of three counts: 440 Hz lies at
        // 163.5 bins, which rounds to 163 and looks at 162 to 164. The frequency must stay clear
        // of both ends of the spectrum.
        const auto k = std::size_t(std::lround(frequency / binWidth));
        const double around = std::max({ magnitude[k - 1], magnitude[k], magnitude[k + 1] });
        return 20.0 * std::log10(around / *std::max_element(magnitude.begin(), magnitude.end()));
    }
    double rate;
    double binWidth = 0.0;
    std::vector<double> magnitude;
};

// A shell set up at 44.1 kHz with controllers set to values.
std::unique_ptr<EffectRunner> ShellWith(int channels, const std::vector<std::pair<int, float>>& values)
{
    auto runner = std::make_unique<EffectRunner>(std::make_unique<CPitchShiftShell>(), channels, kRate);
    EXPECT_EQ(runner->Setup(), 0);
    for (const auto& [controller, value] : values)
        EXPECT_EQ(runner->Effect().CtrlSetValue(controller, value), 1) << "controller " << controller;
    // Without this run the values set above would not be certain to have reached the kernel, which
    // callers read straight away.
    runner->Run(1);
    return runner;
}

// The cast is unchecked, so the runner must hold a CPitchShiftShell, as those from ShellWith do.
CPitchShift& KernelOf(EffectRunner& runner) { return *static_cast<CPitchShiftShell&>(runner.Effect()).GetKernel(); }

} // namespace

// Expects 659.3, 220 and 880 Hz from a 440 Hz tone. Mix is 100 because dry signal would leave the
// tone at 440 Hz and fail the level check.
TEST(PitchShiftEffect, ShiftsATonesPitchByTheRatioInEveryTimingMode)
{
    struct Timing {
        const char* what;
        std::vector<std::pair<int, float>> values;
    };
    using S = CPitchShiftShell;
    const Timing timings[] = {
        { "Preset, Drums", { { S::kTiming, 0 }, { S::kPrecision, 0 } } },
        { "Preset, Speech", { { S::kTiming, 0 }, { S::kPrecision, 1 } } },
        { "Preset, Vocals", { { S::kTiming, 0 }, { S::kPrecision, 2 } } },
        { "manual, 40 ms, 30 %", { { S::kTiming, 1 }, { S::kDelay, 40 }, { S::kCrossfade, 30 } } },
        { "auto", { { S::kTiming, 2 }, { S::kDelay, 20 }, { S::kCrossfade, 50 } } },
        { "Cepstrum, 40 ms, 50 %", { { S::kTiming, 3 }, { S::kDelay, 40 }, { S::kCrossfade, 50 } } },
    };
    constexpr double kTone = 440.0;
    for (float semitones : { 7.0f, -12.0f, 12.0f }) {
        const double expected = kTone * std::pow(2.0, semitones / 12.0);
        for (const Timing& t : timings) {
            SCOPED_TRACE(testing::Message() << semitones << " semitones, " << t.what);
            // A copy, since the table's entry is used again for the next interval.
            auto values = t.values;
            values.insert(values.end(), { { S::kMix, 100 }, { S::kSemitones, semitones } });
            auto runner = ShellWith(1, values);
            const Spectrum spectrum(runner->RunSignal(Sine(32768, kTone), 512), kRate);
            // 0.4 % is about 7 cents. For the octave down that is 0.88 Hz, a third of a bin, which
            // only the interpolated peak can resolve.
            EXPECT_NEAR(spectrum.Peak(), expected, 0.004 * expected);
            EXPECT_LT(spectrum.RelativeLevel(kTone), -20.0) << "the input's own pitch is gone";
        }
    }
}

// The right channel's ratio is the reciprocal of the left's: 440 / 1.498 gives 293.7 Hz against
// 659.3 Hz.
TEST(PitchShiftEffect, InvertedStereoShiftsTheRightChannelTheOtherWay)
{
    using S = CPitchShiftShell;
    const double fifth = std::pow(2.0, 7.0 / 12.0);
    auto stereo = ShellWith(2, { { S::kMix, 100 }, { S::kSemitones, 7 }, { S::kStereoLink, 1 } });
    const std::vector<float> tone = Sine(32768, 440.0);
    const std::vector<float> left = stereo->RunSignal(tone, 512, 0);
    // RunSignal hands back one channel, so the same tone goes through a second time for the right
    // one.
    stereo->Rewind();
    const std::vector<float> right = stereo->RunSignal(tone, 512, 1);
    EXPECT_NEAR(Spectrum(left, kRate).Peak(), 440.0 * fifth, 2.0);
    EXPECT_NEAR(Spectrum(right, kRate).Peak(), 440.0 / fifth, 2.0);

    // "Normal" shifts both channels up; on a mono instance "Inv." changes nothing.
    auto linked = ShellWith(2, { { S::kMix, 100 }, { S::kSemitones, 7 } });
    EXPECT_NEAR(Spectrum(linked->RunSignal(tone, 512, 1), kRate).Peak(), 440.0 * fifth, 2.0);
    auto monoInverted = ShellWith(1, { { S::kMix, 100 }, { S::kSemitones, 7 }, { S::kStereoLink, 1 } });
    auto mono = ShellWith(1, { { S::kMix, 100 }, { S::kSemitones, 7 } });
    // Compares sample for sample, without a tolerance, on two separate instances.
    EXPECT_EQ(monoInverted->RunSignal(tone, 512), mono->RunSignal(tone, 512));
}

TEST(PitchShiftEffect, TimingChoosesTheKernelsDelayCrossfadeAndMode)
{
    using S = CPitchShiftShell;
    struct Case {
        const char* what;
        float timing, precision, delay, crossfade;
        S::Timing expected;
    };
    // The preset rows pass a Delay and Crossfade far from the expected ones, which shows that
    // Precision alone decides there. The other rows expect both unchanged, even 200 ms, as the
    // limit of 80 ms is the kernel's.
    const Case cases[] = {
        { "Preset, Drums", 0, 0, 200, 0, { 10, 50, 0 } },
        { "Preset, Speech", 0, 1, 2, 100, { 20, 50, 0 } },
        { "Preset, Vocals ignores a Delay of 200 ms", 0, 2, 200, 1, { 30, 66, 0 } },
        { "manual passes Delay and Crossfade on", 1, 2, 200, 1, { 200, 1, 0 } },
        { "auto selects one period", 2, 0, 15, 40, { 15, 40, 1 } },
        { "Cepstrum is mode 2", 3, 1, 35, 60, { 35, 60, 2 } },
    };
    for (const Case& c : cases) {
        const S::Timing t = S::KernelTiming(c.timing, c.precision, c.delay, c.crossfade);
        EXPECT_EQ(t.delay, c.expected.delay) << c.what;
        EXPECT_EQ(t.crossfade, c.expected.crossfade) << c.what;
        EXPECT_EQ(t.mode, c.expected.mode) << c.what;
    }

    // The preset "Fifth": half dry, seven semitones up, "Speech" timing; the controllers keep their values.
    auto runner = ShellWith(2, {});
    CPitchShift& kernel = KernelOf(*runner);
    EXPECT_FLOAT_EQ(kernel.WetGain(), 0.5f);
    EXPECT_NEAR(kernel.PitchStep(), std::pow(2.0, 7.0 / 12.0) - 1.0, 1e-6);
    // 20 ms at 44.1 kHz, from "Speech"; the Delay controller's 10 ms would give 441.
    EXPECT_FLOAT_EQ(kernel.WindowLength(), 882.0f);
    // The window, 10 samples of margin and a crossfade of 50 % of the window.
    EXPECT_FLOAT_EQ(kernel.WriteLead(), 882.0f + 10.0f + 441.0f);
    EXPECT_EQ(runner->Effect().GetRegionGate(), 22050);
    float delay = 0.0f;
    runner->Effect().GetController(S::kDelay)->GetValue(delay);
    EXPECT_NEAR(delay, 10.0f, 0.5f) << "the preset's 10 ms on the nearest step";
    EXPECT_EQ(runner->Effect().SupportsIOConfig(1, 1), 1);
    EXPECT_EQ(runner->Effect().SupportsIOConfig(1, 2), 0);
    EXPECT_EQ(runner->Effect().SupportsIOConfig(2, 2), 1);

    // Manual timing with Delay 200 ms: the kernel clamps it to 80 ms.
    runner->Effect().CtrlSetValue(S::kTiming, 1);
    runner->Effect().CtrlSetValue(S::kDelay, 200);
    runner->Run(16);
    // 80 ms * 44.1 samples per ms; 200 ms unclamped would be 8820.
    EXPECT_FLOAT_EQ(kernel.WindowLength(), 3528.0f);
}

TEST(PitchShiftEditor, ThePrecisionButtonsChooseDrumsSpeechAndVocalsFromLeftToRight)
{
    strennic_test::StartToolkit();
    auto runner = ShellWith(2, {});
    auto& shell = static_cast<CPitchShiftShell&>(runner->Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    const struct {
        unsigned long button;
        float precision, length;
    } buttons[] = { { 11, 2, 1323.0f }, { 12, 0, 441.0f }, { 15, 1, 882.0f } };
    // View numbers do not follow the order of the entries. The preset starts on "Speech", so its
    // button comes last and each click has to change the value. The lengths are 30, 10 and 20 ms
    // in samples.
    for (const auto& b : buttons) {
        GControl* control = shell.GetControl(b.button);
        ASSERT_NE(control, nullptr);
        const auto frame = control->GetRootFrame();
        // The events go to the shell and not to the control, so the click is aimed at the
        // control's centre in root coordinates.
        const long h = (frame.left + frame.right) / 2, v = (frame.top + frame.bottom) / 2;
        GEventRecord down = strennic_test::Down(h, v);
        GEventRecord up = strennic_test::Up(h, v);
        shell.Event(&down);
        shell.Event(&up);
        // No entry has the value -1, so a read that fails to fill it in cannot pass.
        float precision = -1.0f;
        shell.GetController(CPitchShiftShell::kPrecision)->GetValue(precision);
        EXPECT_EQ(precision, b.precision) << "button " << b.button;
        // Carries the clicked choice on to the kernel, so the check covers the whole way from
        // button to window length.
        runner->Run(16);
        EXPECT_FLOAT_EQ(KernelOf(*runner).WindowLength(), b.length) << "button " << b.button;
    }
    shell.CtrlSetValue(CPitchShiftShell::kSemitones, -5.0f);
    shell.CtrlSetValue(CPitchShiftShell::kCents, 25.0f);
    shell.Event(&idle);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "PitchShifterII-Vocals");
    // Closed while its window still exists: at the end of the scope the window is destroyed before
    // the runner that owns the shell.
    shell.CloseEditor();
}
