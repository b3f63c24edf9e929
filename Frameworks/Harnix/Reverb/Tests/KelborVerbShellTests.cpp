// The two room reverbs' shells: the suite, their controller mappings and their editors.
#include "Harnix/Reverb/Tests/RoomReverbTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Reverb/Shells/CAmbrekVerbShell.h"
#include "Harnix/Reverb/Shells/CKelborVerbShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "Strennic/Views/GPicture.h"

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs the shared effect suite on both room reverbs, then tests what is particular to them. Most
// tests start a shell in an EffectRunner, set controllers in their own units, and look at the
// kernel behind the shell or compare the noise played through two fresh shells. The editor test
// opens each shell in an offscreen window and sends an idle event before it checks that the
// controls and the room picture followed. The last two tests hold the output level and the low
// band's range on long noise.
INSTANTIATE_TEST_SUITE_P(RoomReverb, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "KelborVerb",
            .description = &CKelborVerbShell::Description(),
            .create = [] { return std::make_unique<CKelborVerbShell>(); },
            .editor = &CKelborVerbShell::Editor(),
            .probes = { { 4, 4, "7" }, { 14, 0, "-100.0" } },
        },
        EffectUnderTest {
            .label = "AmbrekVerb",
            .description = &CAmbrekVerbShell::Description(),
            .create = [] { return std::make_unique<CAmbrekVerbShell>(); },
            .editor = &CAmbrekVerbShell::Editor(),
            .probes = { { 4, 0, "3" } },
        }),
    EffectSuiteName);

namespace {

using roomreverbtest::ExpectSame;
using roomreverbtest::kRate;

std::unique_ptr<EffectRunner> Started(std::unique_ptr<CPROCFXPlugIn> shell, int channels = 2)
{
    // The runner takes over the shell, and Setup has to succeed before a kernel or a sound can be
    // asked for.
    auto runner = std::make_unique<EffectRunner>(std::move(shell), channels, kRate);
    EXPECT_EQ(runner->Setup(), 0);
    return runner;
}

// The right channel of a stereo effect after settings in its units.
std::vector<float> Played(std::unique_ptr<CPROCFXPlugIn> shell, const std::vector<std::pair<long, float>>& settings)
{
    auto runner = Started(std::move(shell));
    // CtrlSetValue answers 1 for a value it took, so a mistyped controller fails here and not as a
    // puzzling difference in sound. The noise has the same arguments in every call, which makes
    // two results comparable sample by sample.
    for (auto [controller, value] : settings)
        EXPECT_EQ(runner->Effect().CtrlSetValue(controller, value), 1) << "controller " << controller;
    return runner->RunSignal(roomreverbtest::Noise(30000, 7), 512, 1);
}

// The cast to a reference throws std::bad_cast if the effect is no room reverb. The kernel belongs
// to the shell, so the result must not outlive the runner.
CKelborVerb& KernelOf(EffectRunner& runner) { return *dynamic_cast<CRoomReverbShell&>(runner.Effect()).GetKernel(); }

} // namespace

TEST(RoomReverbShells, KelborVerbHandsItsControllersToTheKernel)
{
    using K = CKelborVerbShell;
    auto runner = Started(std::make_unique<K>());
    // Density runs from one comb at 0 to seven at 100, so 50 gives 1 + 0.5 × 6 = 4.
    const CKelborVerb& kernel = KernelOf(*runner);
    // "Chamber": density 50 (four combs), shape 5 (eight reflections), 10 ms pre-delay, 2 s.
    EXPECT_EQ(kernel.CombCount(), 4);
    EXPECT_EQ(kernel.TapCount(), 8);
    EXPECT_EQ(kernel.PreDelay(), 442);
    EXPECT_EQ(runner->Effect().GetRegionGate(), 441000);
    EXPECT_FALSE(kernel.LowRatioIs100());
    EXPECT_EQ(runner->Effect().GetController(K::kDiffusion)->GetFlags() & 0x40, 0x40u);
    EXPECT_EQ(runner->Effect().GetController(K::kERScale)->GetFlags() & 0x40, 0x40u);

    // ER Scale scales the room the reflections see; 1 m stays the smallest room.
    auto tapsOf = [](std::vector<std::pair<long, float>> settings) {
        auto r = Started(std::make_unique<K>());
        for (auto [controller, value] : settings)
            r->Effect().CtrlSetValue(controller, value);
        // A short block is run before the taps are read, so that settings passed on during
        // processing have reached the kernel by then.
        r->Run(64);
        const CKelborVerb& k = KernelOf(*r);
        std::vector<long> taps;
        for (int t = 0; t < k.TapCount(); ++t)
            taps.push_back(k.TapDelay(1, t));
        return taps;
    };
    EXPECT_EQ(tapsOf({ { K::kRoomsize, 10.0f }, { K::kERScale, 50.0f } }), tapsOf({ { K::kRoomsize, 5.0f } }));
    EXPECT_EQ(tapsOf({ { K::kRoomsize, 1.0f }, { K::kERScale, 50.0f } }), tapsOf({ { K::kRoomsize, 1.0f } }));
    // Without this check the two equalities above would also pass if the room size never reached
    // the taps.
    EXPECT_NE(tapsOf({ { K::kRoomsize, 20.0f } }), tapsOf({ { K::kRoomsize, 10.0f } }));
    // The tail does not follow the room: only the reflections do.
    ExpectSame(Played(std::make_unique<K>(), { { K::kBalance, 100.0f }, { K::kERScale, 50.0f } }),
        Played(std::make_unique<K>(), { { K::kBalance, 100.0f } }));
}

TEST(RoomReverbShells, SettingsThatSoundAlike)
{
    using K = CKelborVerbShell;
    using A = CAmbrekVerbShell;
    // High Cut is heard over the control's whole travel: above 6000 Hz it still opens up.
    EXPECT_NE(Played(std::make_unique<K>(), { { K::kHighCut, 12000.0f } }),
        Played(std::make_unique<K>(), { { K::kHighCut, 6000.0f } }));
    EXPECT_NE(Played(std::make_unique<A>(), { { A::kHighCut, 12000.0f } }),
        Played(std::make_unique<A>(), { { A::kHighCut, 6000.0f } }));
    // With the low band off, Low Ratio is not heard.
    ExpectSame(Played(std::make_unique<K>(), { { K::kLowLevel, -100.0f }, { K::kLowRatio, 20.0f } }),
        Played(std::make_unique<K>(), { { K::kLowLevel, -100.0f }, { K::kLowRatio, 200.0f } }));
    // KelborVerb at 100 %, 0 dB and 400 Hz is AmbrekVerb's fixed low band (both at "Chamber" otherwise).
    ExpectSame(
        Played(std::make_unique<K>(), { { K::kLowRatio, 100.0f }, { K::kLowLevel, 0.0f }, { K::kCrossover, 400.0f } }),
        Played(std::make_unique<A>(), {}));
    // The same low band seen from inside: AmbrekVerb's kernel has its ratio at 100 % and the band
    // switched on.
    auto ambrek = Started(std::make_unique<A>());
    EXPECT_TRUE(KernelOf(*ambrek).LowRatioIs100());
    EXPECT_FALSE(KernelOf(*ambrek).LowLevelOff());
}

TEST(RoomReverbShells, EditorsFollowTheRoomShapeAndShowTheReflectionsShare)
{
    struct Case {
        const char* label;
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        unsigned long shapeSlider;
        unsigned long stereoBasisFader;
        long pictureX, pictureY;
    };
    for (const Case& c : {
             Case { "kelborverb", [] { return std::make_unique<CKelborVerbShell>(); }, 30, 12, 14, 141 },
             Case { "ambrekverb", [] { return std::make_unique<CAmbrekVerbShell>(); }, 25, 11, 14, 122 },
         }) {
        SCOPED_TRACE(c.label);
        // The toolkit has to run before a window or a view is made.
        strennic_test::StartToolkit();
        auto runner = Started(c.create());
        auto& shell = dynamic_cast<CRoomReverbShell&>(runner->Effect());
        // The graph belongs to the editor, so there is none until OpenEditor has been called.
        EXPECT_EQ(shell.GetRoomGraph(), nullptr);
        GOffscreenWindow window;
        ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
        GFXTrevant* graph = shell.GetRoomGraph();
        ASSERT_NE(graph, nullptr);
        // Opening renders the preset's shape 5 over the value no shape has.
        EXPECT_EQ(graph->GetFactory().GetPlane()->Val(0), 5.0f);
        // The baseline for the counts below; opening may render more than once, so just the
        // increase is checked.
        const long renders = graph->GetFactory().GetRenderCount();
        EXPECT_GE(renders, 1);
        const QImage shapeFive = graph->GetFactory().GetPicture();

        shell.CtrlSetValue(CRoomReverbShell::kRoomShape, 7.0f);
        shell.CtrlSetValue(CRoomReverbShell::kBalance, 30.0f);
        // Setting a value does not by itself bring the editor up to date in this test; the idle
        // event gives the shell its turn to do so, and the checks come after it.
        GEventRecord idle = strennic_test::Idle();
        shell.Event(&idle);
        // Shapes run from 3 to 7 and slider positions from 0, so shape 7 stands at 7 - 3 = 4.
        EXPECT_EQ(shell.GetControl(c.shapeSlider)->GetControlPos(0), 4);
        EXPECT_EQ(graph->GetFactory().GetPlane()->Val(0), 7.0f);
        // Two controllers changed, yet exactly one render is expected: the balance does not touch
        // the room picture.
        EXPECT_EQ(graph->GetFactory().GetRenderCount(), renders + 1);
        EXPECT_NE(graph->GetFactory().GetPicture(), shapeFive) << "the room picture follows the shape";
        // The same shape again renders nothing.
        shell.OnSync(CRoomReverbShell::kRoomShape, 0);
        EXPECT_EQ(graph->GetFactory().GetRenderCount(), renders + 1);
        // The readout shows the reflections' share, the rest of the balance: 100 - 30 = 70.
        GControl* share = shell.GetControl(CRoomReverbShell::kBalanceReadout);
        ASSERT_NE(share, nullptr);
        EXPECT_STREQ(share->GetControlValueText(0), "70");
        EXPECT_STREQ(share->GetControlUnitText(0), "%");
        strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), std::string(c.label) + "-shape-7");
        // The window is declared after the runner and is therefore destroyed first, so the editor
        // is closed while its window still exists.
        shell.CloseEditor();

        // A mono instance shows the disabled picture where the Stereo-Basis fader would stand.
        auto mono = Started(c.create(), 1);
        auto& monoShell = dynamic_cast<CRoomReverbShell&>(mono->Effect());
        GOffscreenWindow monoWindow;
        ASSERT_EQ(monoShell.OpenEditor(&monoWindow, 0), 1);
        EXPECT_EQ(monoShell.GetControl(c.stereoBasisFader), nullptr);
        // A std::function, because the lambda has to call itself by name. It walks the view tree
        // depth first and stops at the first GPicture whose corner matches; positions are compared
        // in the root's coordinates, as a nested view's own frame would not do.
        std::function<bool(const GView&)> pictured = [&](const GView& view) {
            const GGeoRect<long> frame = view.GetRootFrame();
            if (dynamic_cast<const GPicture*>(&view) && frame.left == c.pictureX && frame.top == c.pictureY)
                return true;
            for (const GView* child : view.GetChildren())
                if (pictured(*child))
                    return true;
            return false;
        };
        EXPECT_TRUE(pictured(*monoShell.GetRootView()));
        strennic_test::SaveScreenshot(monoShell.GetRootView()->GetPicture(), std::string(c.label) + "-mono");
        monoShell.CloseEditor();
    }
}

TEST(RoomReverbShells, TheRegistryMakesKelborVerbOnly)
{
    std::unique_ptr<CPROCFXPlugIn> kelbor(CDuskoLoader::CreateHarnixPlugin(151));
    // A null result fails here as well, since a dynamic_cast of a null pointer gives null.
    EXPECT_NE(dynamic_cast<CKelborVerbShell*>(kelbor.get()), nullptr);
    EXPECT_EQ(CDuskoLoader::CreateHarnixPlugin(178), nullptr);
}

TEST(RoomReverbShells, KelborVerbWithEveryControllerAtTheTopStaysWithinTwentyFourDecibelsOnLongNoise)
{
    // The +12 dB low band ringing twice the longest reverb time piled up past +25 dBFS within ten seconds.
    constexpr float kHighRate = 96000.0f;
    EffectRunner runner(std::make_unique<CKelborVerbShell>(), 2, kHighRate);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& effect = runner.Effect();
    // Controller 0 is left as it is; the others go to the end of their range.
    for (long c = 1; c < effect.GetNumControllers(); ++c)
        effect.CtrlSetFaderPosition(c, effect.CtrlGetRange(c), 1);
    for (const bool pink : { false, true }) {
        // The runner is used for both noises, so it is rewound before each.
        runner.Rewind();
        const std::vector<float> noise = harnixtest::FullScaleNoise(static_cast<std::size_t>(10.0f * kHighRate), pink);
        float peak = 0.0f;
        for (const float y : runner.RunSignal(noise, 4096))
            peak = std::max(peak, std::fabs(y));
        // 24 dB above full scale is 10^(24/20) = 15.85.
        EXPECT_LE(peak, 15.85f) << (pink ? "pink: " : "white: ") << 20.0f * std::log10(peak) << " dBFS";
    }
}

TEST(RoomReverbShells, KelborVerbLowLevelGivesItsWholeRangeWhereTheOutputStaysWithinTheBound)
{
    // The tail alone on -12 dBFS pink noise, measured below 150 Hz: +12 dB of Low Level lies 6 dB above +6 dB
    // at long low decays too, where a level held from the settings once gave both the same.
    using K = CKelborVerbShell;
    struct Case {
        float reverbTime, lowRatio;
    };
    // Six seconds of pink noise; the factor 0.25 below lowers it by 12 dB.
    std::vector<float> noise = harnixtest::FullScaleNoise(static_cast<std::size_t>(6.0f * kRate), true);
    for (float& x : noise)
        x *= 0.25f;
    for (const Case c : { Case { 5.0f, 200.0f }, Case { 5.0f, 100.0f }, Case { 2.0f, 200.0f } }) {
        SCOPED_TRACE(testing::Message() << c.reverbTime << " s, Low Ratio " << c.lowRatio << " %");
        double low[2] = {};
        // The index picks the Low Level, 6 dB for 0 and 12 dB for 1, and the place of its result.
        // Each level gets a shell of its own, so no tail carries over.
        for (const int boost : { 0, 1 }) {
            auto runner = Started(std::make_unique<K>());
            for (auto [controller, value] : std::vector<std::pair<long, float>> { { K::kMix, 100.0f },
                     { K::kBalance, 100.0f }, { K::kReverbtime, c.reverbTime }, { K::kLowRatio, c.lowRatio },
                     { K::kLowLevel, boost ? 12.0f : 6.0f } })
                ASSERT_EQ(runner->Effect().CtrlSetValue(controller, value), 1);
            const std::vector<float> out = runner->RunSignal(noise, 512, 0);
            // Twice a second-order low-pass at 150 Hz, in double precision.
            const double w = std::tan(3.14159265358979 * 150.0 / kRate);
            const double n = 1.0 / (1.0 + std::sqrt(2.0) * w + w * w);
            const double b0 = w * w * n, a1 = 2.0 * (w * w - 1.0) * n, a2 = (1.0 - std::sqrt(2.0) * w + w * w) * n;
            double s[2][2] = {}, sum = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                double y = out[i];
                // The first stage's output y is the second one's input. The stages are taken by
                // reference, as their two delays must last from sample to sample, and z[1] takes
                // the old z[0] before that is overwritten.
                for (auto& z : s) {
                    const double v = y - a1 * z[0] - a2 * z[1];
                    y = b0 * (v + 2.0 * z[0] + z[1]);
                    z[1] = z[0];
                    z[0] = v;
                }
                // Just the second half counts, the last 3 of 6 s, when the tail has had time to
                // build up.
                if (i >= out.size() / 2)
                    sum += y * y;
            }
            low[boost] = 10.0 * std::log10(sum / double(out.size() / 2));
        }
        // 12 dB less 6 dB must leave 6 dB. If the output were held to one level, both runs would
        // measure alike and the difference would shrink towards 0.
        EXPECT_NEAR(low[1] - low[0], 6.0, 0.5) << low[0] << " and " << low[1] << " dB";
    }
}
