// The stereo level meter's shell: bad and huge samples through its input guard,
// and its editor while a signal plays.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/Shells/CLevelmeterShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <QPainter>

#include <cstdlib>

using namespace dynamicstest;

namespace {

struct Levelmeter {
    Levelmeter()
        : runner(std::make_unique<CLevelmeterShell>(), 2)
    {
        EXPECT_EQ(runner.Setup(), 0);
    }
    CLevelmeterShell& Shell() { return static_cast<CLevelmeterShell&>(runner.Effect()); }
    void Idle()
    {
        GEventRecord idle = strennic_test::Idle();
        Shell().Event(&idle);
    }
    std::string ReadoutText() { return Shell().GetControl(CLevelmeterShell::kSlotReadout)->GetControlValueText(); }
    EffectRunner runner;
};

} // namespace

TEST(LevelmeterShell, NaNAndInfinityReadAsSilenceAndAHugeSampleLightsTheClip)
{
    Levelmeter meter;
    // NaN and an infinity read as silence, as in every effect: neither lights the clip light; a sample far
    // beyond full scale does, and the readout stays finite.
    std::vector<float> bad { std::nanf(""), std::numeric_limits<float>::infinity() };
    SDXfer badIn[2] = { Channel(bad), Channel(bad) };
    SDXfer badOut[2] = { Channel(bad), Channel(bad) };
    meter.Shell().SetActProcessSize(2);
    meter.Shell().Execute(badIn, badOut);
    EXPECT_FALSE(meter.Shell().Clipped(0));
    EXPECT_EQ(bad, std::vector<float>(2, 0.0f));
    std::vector<float> loud { 1e30f, 2.0f };
    SDXfer loudIn[2] = { Channel(loud), Channel(loud) };
    meter.Shell().Execute(loudIn, loudIn);
    EXPECT_TRUE(meter.Shell().Clipped(0));
    EXPECT_TRUE(std::isfinite(meter.Shell().Readout()));
}

TEST(LevelmeterShell, EditorShowsBarsLightsAndReadoutAndClicksClearThem)
{
    strennic_test::StartToolkit();
    Levelmeter meter;
    GOffscreenWindow window;
    ASSERT_EQ(meter.Shell().OpenEditor(&window, 0), 1);
    meter.Idle();
    EXPECT_EQ(meter.ReadoutText(), "96.0 dB");

    // A channel without an input buffer reads as silence: bar value 217.
    SDXfer in[2] = { EffectRunner::Descriptor(meter.runner.Input(0).data(), 64), SDXfer {} };
    SDXfer out[2] = { EffectRunner::Descriptor(meter.runner.Output(0).data(), 64), SDXfer {} };
    std::fill(meter.runner.Input(0).begin(), meter.runner.Input(0).begin() + 64, 1.5f);
    meter.Shell().SetActProcessSize(64);
    meter.Shell().Execute(in, out);
    meter.Idle();
    EXPECT_EQ(meter.Shell().Bar(1)->GetValue(), 217);
    EXPECT_EQ(meter.Shell().Bar(0)->GetValue(), 1); // above full scale: the whole bar, at least 1
    EXPECT_EQ(meter.Shell().GetControl(CLevelmeterShell::kSlotClipLeft)->GetControlPos(), 1);
    EXPECT_EQ(meter.Shell().GetControl(CLevelmeterShell::kSlotClipRight)->GetControlPos(), 0);
    EXPECT_EQ(meter.ReadoutText(), "-3.5 dB");

    // A sine at -6 dB on the left, -20 dB on the right, for the picture.
    const std::vector<float> left = Sine(4096, 440.0f, 0.5f), right = Sine(4096, 440.0f, 0.1f);
    meter.runner.Input(0) = left;
    meter.runner.Input(1) = right;
    meter.runner.Input(0).resize(8192);
    meter.runner.Input(1).resize(8192);
    meter.runner.Run(4096);
    meter.Idle();
    EXPECT_NEAR(meter.Shell().Bar(1)->GetValue(), 217 - 97, 1);
    strennic_test::SaveScreenshot(meter.Shell().GetRootView()->GetPicture(), "levelmeter-playing");

    // A click on the right bar's column clears both lights; one on the readout restarts the hold.
    GControl* rightLight = meter.Shell().GetControl(CLevelmeterShell::kSlotClipRight);
    rightLight->UserSetPos(0, 1);
    EXPECT_FALSE(meter.Shell().Clipped(0));
    GMessage reset { CLevelmeterShell::kSlotReadout, 0, 0, 0.0f, true };
    meter.Shell().Listen(reset);
    EXPECT_EQ(meter.Shell().PeakHold(), 0.0f);
    meter.Idle();
    EXPECT_EQ(meter.ReadoutText(), "96.0 dB");
    meter.Shell().CloseEditor();
}

TEST(LevelmeterShell, ReadoutTextFitsItsField)
{
    strennic_test::StartToolkit();
    Levelmeter meter;
    GOffscreenWindow window;
    ASSERT_EQ(meter.Shell().OpenEditor(&window, 0), 1);
    GControl* readout = meter.Shell().GetControl(CLevelmeterShell::kSlotReadout);
    for (const char* text : { "96.0 dB", "-3.5 dB", "-12.5 dB", "120.4 dB", "6.0 dB" }) {
        SCOPED_TRACE(text);
        readout->SetControlValueText(text);
        QImage field(readout->GetFrame().Width(), readout->GetFrame().Height(), QImage::Format_ARGB32);
        field.fill(Qt::black);
        QPainter painter(&field);
        readout->Draw(painter);
        painter.end();
        // Text pixels (bluish) lie inside, clear of both edges, and there are enough of them to read.
        int inked = 0;
        for (int y = 0; y < field.height(); ++y)
            for (int x = 0; x < field.width(); ++x) {
                const QColor c = field.pixelColor(x, y);
                if (c.blue() > 90 && c.blue() > c.red() + 30) {
                    ++inked;
                    EXPECT_TRUE(x > 0 && x < field.width() - 1) << x;
                }
            }
        EXPECT_GT(inked, 25);
    }
    meter.Shell().CloseEditor();
}
