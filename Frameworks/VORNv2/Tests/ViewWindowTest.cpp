// Wrapped effects' views in real windows on an X server of their own (Xvfb),
// driven with real pointer input (xdotool): the Noise Gate's threshold fader
// dragged, the Compressor's auto-gain button clicked, a button of the
// AutoFilter, Tape Delay and Stereo Delay clicked.
#include "VORNv2/AUCarbonViewBase.h"
#include "VORNv2/VORNExports.h"

#include "Audio/AudioUnitCalls.h"
#include "Strennic/Tests/EditorIdleTicks.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "UI/Tests/XvfbServer.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A display, the application and the wrapper for one test.
class ViewWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!strennic_test::HaveRealWindowTools())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        m_display.emplace();
        ASSERT_TRUE(m_display->isRunning()) << m_display->error();
        strennic_test::UseDisplay(m_display->display());
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        VORNEnter();
        m_entered = true;
    }

    void TearDown() override
    {
        if (m_view)
            CloseComponent(m_view);
        if (m_unit)
            CloseComponent(m_unit);
        if (m_entered)
            VORNExit();
        m_window.reset();
        m_application.reset();
    }

    // Opens the wrapped effect and its view in a shown window; the editor sits at (10, 10).
    void Open(OSType effect, const char* title, int width, int height)
    {
        const ComponentDescription unitDescription { kAudioUnitType_Effect, effect, FourCharCode("ZRBK"), 0, 0 };
        m_unit = OpenComponent(FindNextComponent(nullptr, &unitDescription));
        ASSERT_NE(m_unit, nullptr);
        ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
        const ComponentDescription viewDescription { kAudioUnitType_View, effect, FourCharCode("ZRBK"), 0, 0 };
        m_view = OpenComponent(FindNextComponent(nullptr, &viewDescription));
        ASSERT_NE(m_view, nullptr);

        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(title);
        m_window->resize(width, height);
        const Float32Point location { 10, 10 }, size { 100, 100 };
        ControlRef pane = nullptr;
        ASSERT_EQ(
            AudioUnitCarbonViewCreate(m_view, m_unit, m_window.get(), m_window.get(), &location, &size, &pane), noErr);
        m_window->move(40, 40);
        m_window->show();
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return m_window->windowHandle() && m_window->windowHandle()->isExposed(); }));
    }

    // A point of the editor on the screen.
    QPoint OnScreen(int x, int y) const { return m_window->mapToGlobal(QPoint(10 + x, 10 + y)); }

    AudioUnitParameterValue Parameter(AudioUnitParameterID id) const
    {
        AudioUnitParameterValue value = -1.0f;
        AudioUnitGetParameter(m_unit, id, kAudioUnitScope_Global, 0, &value);
        return value;
    }

    static void Xdotool(const QStringList& words)
    {
        QProcess xdotool;
        xdotool.start("xdotool", words);
        ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }));
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    }

    // Clicks inside the button whose top left corner is at (x, y) in the editor; the parameter takes the value.
    void ExpectClickSets(int x, int y, AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        const AudioUnitParameterValue before = Parameter(id);
        EXPECT_NE(before, value);
        const QPoint button = OnScreen(x + 8, y + 8);
        Xdotool({ "mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1" });
        EXPECT_TRUE(strennic_test::WaitFor([&] { return Parameter(id) == value; }))
            << "parameter " << id << " is " << Parameter(id) << ", was " << before;
    }

    // Lets a few idle ticks bring the editor up to date, then keeps a picture of the window.
    void Screenshot(const std::string& name) const
    {
        const strennic_test::EditorIdleTicks ticks;
        EXPECT_TRUE(strennic_test::WaitFor([&] { return ticks.count() >= 4; })) << "the editor's idle ticks";
        strennic_test::SaveScreenshot(m_window->grab().toImage(), name);
    }

private:
    std::optional<uitest::XvfbServer> m_display;
    int m_argc = 1;
    char m_name[21] = "VORNv2ViewWindowTest";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QApplication> m_application;
    bool m_entered = false;
    AudioUnit m_unit = nullptr;
    AudioUnitCarbonView m_view = nullptr;
    std::unique_ptr<QWidget> m_window;
};

QString Number(int v) { return QString::number(v); }

} // namespace

TEST_F(ViewWindow, AnXdotoolDragOnTheGatesThresholdMovesItsParameter)
{
    ASSERT_NO_FATAL_FAILURE(Open(179, "Noise Gate", 400, 280));
    // The threshold fader's thumb sits at -20 dB, a fifth from the top of its track at (22, 18) in the editor.
    const AudioUnitParameterValue before = Parameter(1);
    const QPoint thumb = OnScreen(22 + 19, 18 + 46);
    const QString x = Number(thumb.x());
    auto y = [&](int dy) { return Number(thumb.y() + dy); };
    Xdotool({ "mousemove", x, y(0), "mousedown", "1", "mousemove", x, y(10), "mousemove", x, y(30), "mousemove", x,
        y(60), "mouseup", "1" });
    AudioUnitParameterValue after = before;
    EXPECT_TRUE(strennic_test::WaitFor([&] {
        after = Parameter(1);
        return after < before - 10.0f;
    })) << "threshold position "
        << after << " from " << before;
    Screenshot("vorn-noise-gate-view-xvfb");
}

TEST_F(ViewWindow, AnXdotoolClickOnTheCompressorsAutoGainTurnsItOff)
{
    ASSERT_NO_FATAL_FAILURE(Open(154, "Compressor", 452, 241));
    // The preset turns auto gain on; its button is 25 pixels square at (387, 169) in the editor.
    ASSERT_EQ(Parameter(8), 1.0f);
    const QPoint button = OnScreen(387 + 12, 169 + 12);
    Xdotool({ "mousemove", Number(button.x()), Number(button.y()), "click", "1" });
    EXPECT_TRUE(strennic_test::WaitFor([&] { return Parameter(8) == 0.0f; })) << "auto gain " << Parameter(8);
    Screenshot("vorn-compressor-view-xvfb");
}

TEST_F(ViewWindow, AnXdotoolClickChoosesTheAutoFiltersSlope)
{
    // The first slope button is "6dB" (0).
    ASSERT_NO_FATAL_FAILURE(Open(162, "AutoFilter", 698, 334));
    ExpectClickSets(531, 166, 6, 0.0f);
    Screenshot("vorn-autofilter-view-xvfb");
}

TEST_F(ViewWindow, AnXdotoolClickChoosesTheTapeDelaysNote)
{
    // The last note button is a sixteenth, published as index 3.
    ASSERT_NO_FATAL_FAILURE(Open(147, "Tape Delay", 318, 245));
    ExpectClickSets(179, 81, 8, 3.0f);
    Screenshot("vorn-tape-delay-view-xvfb");
}

TEST_F(ViewWindow, AnXdotoolClickChoosesTheStereoDelaysRightNote)
{
    ASSERT_NO_FATAL_FAILURE(Open(148, "Stereo Delay", 484, 295));
    ExpectClickSets(413, 92, 14, 3.0f);
    Screenshot("vorn-stereo-delay-view-xvfb");
}
