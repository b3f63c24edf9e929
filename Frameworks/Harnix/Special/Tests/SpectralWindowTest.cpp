// The noise reducer's and the spectral gate's editors in real windows on an X
// server of their own (Xvfb): a real pointer drag (xdotool) on a knob whose
// value the editor's graph shows moves its controller, and the graph follows.
#include "ShellEditorClient.h"
#include "StrennicTestSupport.h"
#include "XvfbServer.h"

#include "Harnix/CCTRLController.h"
#include "Harnix/Special/CDenoiseShell.h"
#include "Harnix/Special/CSpectralGateShell.h"
#include "Strennic/GBaseView.h"
#include "Strennic/GControl.h"
#include "Strennic/GGraphSG.h"
#include "Strennic/Host/GEditorWidget.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Each editor is opened in a real window and one of its knobs is dragged with the pointer. The
// drag has to travel from the X server through the widget to the knob, from there to the
// controller and on to the graph, and the test waits for each stage because the events arrive
// asynchronously. A row of this type supplies what differs between the editors. Controller and
// knob are separate numbers: the first finds the value in the shell, the second the control in the
// open editor.
struct Window {
    const char* title;
    std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
    QSize size;
    int controller;
    unsigned long knob;
    // The graph's position for the controller, once the editor is open.
    std::function<long(CFXGraphPlugIn&)> graphPosition;
};

} // namespace

TEST(SpectralWindows, ARealDragOnAKnobMovesItsControllerAndTheGraphFollows)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // The server must run and be selected before QApplication is constructed, because Qt connects
    // to its display there.
    uitest::XvfbServer display;
    ASSERT_TRUE(display.isRunning()) << display.error();
    strennic_test::UseDisplay(display.display());
    // QApplication keeps references to argc and argv, so both live in the test's scope and outlast
    // it.
    int argc = 1;
    char name[] = "HarnixSpectralWindowTest";
    char* argv[] = { name, nullptr };
    const Window windows[] = {
        { "Hushwell", [] { return std::make_unique<CDenoiseShell>(); }, QSize(328, 270), CDenoiseShell::kSlope, 13,
            [](CFXGraphPlugIn& shell) { return shell.GetControl(CDenoiseShell::kSlotGraph)->GetControlPos(2); } },
        { "Spectral Gate", [] { return std::make_unique<CSpectralGateShell>(); }, QSize(689, 220),
            CSpectralGateShell::kCenterFrequency, 23,
            [](CFXGraphPlugIn& shell) {
                return static_cast<CSpectralGateShell&>(shell).GetGraph()->GetControlPos(7);
            } },
    };
    QApplication application(argc, argv);
    strennic_test::StartToolkit();
    for (const Window& w : windows) {
        SCOPED_TRACE(w.title);
        // The shell is declared before the client and the widget that refer to it, so it is
        // destroyed after them.
        std::unique_ptr<CFXGraphPlugIn> shell = w.create();
        shell->SetIO(2, 2);
        shell->SetSamplerate(48000.0f);
        ASSERT_EQ(shell->Setup(), 0);
        ShellEditorClient client(*shell);
        GEditorWidget widget(client);
        widget.setWindowTitle(w.title);
        ASSERT_EQ(shell->OpenEditor(static_cast<GWindow*>(&widget), 0), 1);
        widget.Start();
        widget.move(40, 40);
        widget.show();
        // The native handle is null until the window has been created, and a drag sent before the
        // window is exposed could miss it.
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000));
        EXPECT_EQ(widget.size(), w.size);

        CCTRLController* controller = shell->GetController(w.controller);
        const long before = controller->GetFaderPosition();
        GControl* knob = shell->GetControl(w.knob);
        ASSERT_NE(knob, nullptr);
        const auto& frame = knob->GetFrame();
        // The pointer moves in screen coordinates, while the knob's frame is relative to the
        // editor.
        const QPoint centre
            = widget.mapToGlobal(QPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
        ASSERT_EQ(strennic_test::DragUp(centre), "");
        // More than ten steps rule out a mere click or jitter, and the knob must no longer be
        // busy, so the positions compared next are not still moving.
        EXPECT_TRUE(strennic_test::WaitFor(
            [&] { return controller->GetFaderPosition() > before + 10 && !knob->IsBusy(); }, 5000))
            << "position " << controller->GetFaderPosition() << " from " << before;
        EXPECT_EQ(knob->GetControlPos(), controller->GetFaderPosition());
        EXPECT_TRUE(
            strennic_test::WaitFor([&] { return w.graphPosition(*shell) == controller->GetFaderPosition(); }, 5000));
        // The condition is never true, so this waits out its 200 ms while the window catches up
        // before the screenshot; the result is ignored on purpose.
        strennic_test::WaitFor([] { return false; }, 200);
        std::string file = w.title;
        // Spaces are dropped for the file name: "Spectral Gate" gives "SpectralGate-window-xvfb".
        std::erase(file, ' ');
        strennic_test::SaveScreenshot(widget.grab().toImage(), file + "-window-xvfb");
        widget.Stop();
        shell->CloseEditor();
    }
}
