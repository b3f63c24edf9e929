// The graphical editor base and its builders, driven offscreen by event records.
#include "Harnix/Tests/TestEditorShell.h"

#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Harnix/PlugIn/CHost.h"
#include "Strennic/Controls/GButton.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GRadioGroup.h"
#include "Strennic/Controls/GSliderLinear.h"
#include "Strennic/Controls/GSliderRadial.h"
#include "Strennic/Drawing/Rect.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "Strennic/Views/GPicture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace strennic_test;

namespace {

// Feeds synthetic event records and control messages to an editor shell in an offscreen window,
// then checks that controls, controllers, host events and painted pixels agree. A test opens its
// shell through the fixture, sends input with Send or Listen, and reads the result back from both
// sides: the control on screen and the controller behind it. User moves are counted in one fixture
// counter, which is read after the main-thread queue has been pumped. Changes made directly on a
// controller need an idle event before the controls show them, so the order of change, tick and
// check matters in the tests.
struct RecordingHost : CHost {
    long AutomationEvent(long index, long code) override
    {
        events.emplace_back(index, code);
        return 0;
    }
    long GetTimeInfo(long, long, TimeInfo&) override { return 0; }
    std::vector<std::pair<long, long>> events;
};

class EditorTest : public testing::Test {
protected:
    // The toolkit starts before anything else uses it. Pumping after the observer is registered
    // delivers what an earlier test may have left queued, and zeroing the counter afterwards keeps
    // those deliveries out of this test's count.
    void SetUp() override
    {
        StartToolkit();
        // The callback captures this, so the registration must not outlast the fixture; the token
        // is kept as a member for that reason.
        m_token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
            VORNUserMovedControlNotification, nullptr, [this](const foundation::Notification&) { ++m_moved; });
        Pump();
        m_moved = 0;
    }

    // Sets the shell up, opens it in the fixture's window and sends one idle event, so tests start
    // with the controls synced. The checks are EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value. The caller owns the shell and holds it as a local, so it
    // is destroyed before m_window.
    std::unique_ptr<TestEditorShell> OpenShell(const EditorDescription& editor = TestEditorShell::Editor())
    {
        auto shell = std::make_unique<TestEditorShell>(editor);
        EXPECT_EQ(shell->Setup(), 0);
        EXPECT_EQ(shell->OpenEditor(&m_window, 0), 1);
        Send(*shell, Idle());
        return shell;
    }

    // Pumps first so that queued notifications are counted. The result is the total since SetUp
    // and is not reset by reading, so a later call in the same test expects the earlier moves as
    // well.
    int MovedNotifications()
    {
        Pump();
        return m_moved;
    }
    static void Pump() { foundation::MainThread::pumped().pump(); }
    // Takes the record by value so that a temporary such as Idle() has an address to hand to Event
    // for the length of the call.
    static long Send(CFXGraphPlugIn& shell, GEventRecord record) { return shell.Event(&record); }

    GOffscreenWindow m_window;
    foundation::ObserverToken m_token;
    int m_moved = 0;
};

// Answers an empty rectangle at the origin for a null control, so a missing slot shows up as a
// failed comparison rather than a crash.
GGeoRect<long> Frame(GControl* control) { return control ? control->GetFrame() : GGeoRect<long> {}; }

} // namespace

TEST_F(EditorTest, OpensOnAnOffscreenHostWithItsBackgroundFromTheImageTable)
{
    auto shell = OpenShell();
    GBaseView* root = shell->GetRootView();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsOpen());
    EXPECT_TRUE(root->IsVisible());
    const QImage& picture = root->GetPicture();
    // Fatal on purpose: the pixel reads below, up to (450, 210), are valid only if the picture
    // really is 458 by 219.
    ASSERT_EQ(picture.size(), QSize(458, 219));
    SaveScreenshot(picture, "harnix-test-editor");

    // Background pixels come from the table's image where no control covers them.
    const QImage& background = GImage::Create("fx_back_clipdistortion")->GetQImage();
    for (const QPoint p : { QPoint(2, 2), QPoint(450, 210), QPoint(260, 200) })
        EXPECT_EQ(picture.pixel(p), background.pixel(p)) << p.x() << "," << p.y();
    GView* picture5 = nullptr;
    ASSERT_TRUE(root->FindChild(CFXGraphPlugIn::kSlotBackground, &picture5));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(picture5->GetFrame(), (GGeoRect<long> { 0, 0, 458, 219 }));

    // Every row made its control in its slot, bound to its controller.
    EXPECT_EQ(shell->GetControl(TestEditorShell::kDriveFader)->GetControlUser(), TestEditorShell::kDrive);
    EXPECT_EQ(shell->GetControl(TestEditorShell::kToneKnob)->GetControlUser(), TestEditorShell::kTone);
    // The band slider serves two controllers, told apart by key: key 0 belongs to the low one and
    // key 1, asked for here, to the high one.
    EXPECT_EQ(shell->GetControl(TestEditorShell::kBandSlider)->GetControlUser(1), TestEditorShell::kHigh);
    EXPECT_EQ(shell->GetControl(TestEditorShell::kModeGroup)->GetControlUser(), TestEditorShell::kMode);
    EXPECT_NE(shell->GetControl(CFXGraphPlugIn::kSlotLogo), nullptr);
    // Slot 40 lies past the end of the control table; the lookup must answer null.
    EXPECT_EQ(shell->GetControl(40), nullptr);
    char toneText[64];
    CCTRLController* tone = shell->GetController(TestEditorShell::kTone);
    // The expected text comes from the controller's own formatter at its current position, so the
    // check holds whatever the default is. Both the knob and the value field in slot 13 must carry
    // it.
    tone->GetValueString(toneText, sizeof toneText, tone->GetFaderPosition());
    EXPECT_STREQ(shell->GetControl(TestEditorShell::kToneKnob)->GetControlValueText(), toneText);
    EXPECT_STREQ(shell->GetControl(13)->GetControlValueText(), toneText);
}

TEST_F(EditorTest, DraggingAKnobMovesItsControllerAndPostsMovedOncePerRealChange)
{
    auto shell = OpenShell();
    RecordingHost host;
    // Attached after opening, so the recorded events start with the drag and front() is the
    // gesture's first event.
    shell->SetHost(&host);
    CCTRLController* tone = shell->GetController(TestEditorShell::kTone);
    const long start = tone->GetFaderPosition();
    GControl* knob = shell->GetControl(TestEditorShell::kToneKnob);
    const long cx = knob->GetFrame().left + 35;
    const long cy = knob->GetFrame().top + 35;

    // The host sends the mouse's moves as further downs, then the release.
    int changes = 0;
    long last = start;
    Send(*shell, Down(cx, cy));
    // dy runs 4, 8, ... 40, which is ten rounds with two downs each. The position is compared
    // after the first down of a round; the second repeats the point. If repeats posted too, the
    // notification total would exceed the ten counted changes.
    for (int dy = 4; dy <= 40; dy += 4) {
        Send(*shell, Down(cx, cy - dy));
        changes += tone->GetFaderPosition() != last ? 1 : 0;
        last = tone->GetFaderPosition();
        Send(*shell, Down(cx, cy - dy)); // the same point again changes nothing
    }
    Send(*shell, Up(cx, cy - 40));
    EXPECT_GT(tone->GetFaderPosition(), start + 20);
    EXPECT_EQ(knob->GetControlPos(), tone->GetFaderPosition());
    // Ten means that every 4-pixel step moved the controller; a step too small to change the
    // position would lower the count.
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(MovedNotifications(), changes);
    // The gesture framed the drag, and every move reached the host as a change of controller 2.
    ASSERT_GE(host.events.size(), 2u);
    EXPECT_EQ(host.events.front(), (std::pair<long, long> { TestEditorShell::kTone, 0 }));
    EXPECT_EQ(host.events.back(), (std::pair<long, long> { TestEditorShell::kTone, 2 }));

    // The value field under the knob shows the new value after the sync.
    char text[64];
    tone->GetValueString(text, sizeof text, tone->GetFaderPosition());
    EXPECT_STREQ(shell->GetControl(13)->GetControlValueText(), text);
    SaveScreenshot(shell->GetRootView()->GetPicture(), "harnix-test-editor-after-drag");
}

TEST_F(EditorTest, AValueMessageThatRepeatsThePositionPostsNothingButStillSyncs)
{
    auto shell = OpenShell();
    CCTRLController* drive = shell->GetController(TestEditorShell::kDrive);
    // Opening and its idle tick may already have recorded syncs; clearing them leaves just the one
    // caused by the message below.
    shell->syncs.clear();
    GMessage same { TestEditorShell::kDriveFader, 0, drive->GetFaderPosition(), 0.0f, false };
    shell->Listen(same);
    EXPECT_EQ(MovedNotifications(), 0);
    EXPECT_EQ(shell->syncs, (std::vector<std::pair<int, int>> { { 0, TestEditorShell::kDriveFader } }));

    // The first field names the control's slot and the third carries the new position, here five
    // above the current one, so this message is a real change.
    GMessage moved { TestEditorShell::kDriveFader, 0, drive->GetFaderPosition() + 5, 0.0f, false };
    shell->Listen(moved);
    EXPECT_EQ(MovedNotifications(), 1);
    EXPECT_EQ(drive->GetFaderPosition(), moved.value);
    EXPECT_EQ(shell->GetLastMessage().value, moved.value);

    // Slots 0 to 7 carry value messages too; out-of-range slots are ignored.
    GMessage outside { 40, 0, 3, 0.0f, false };
    shell->Listen(outside);
    // Still 1, because the count is cumulative: the earlier move is in it and the message for slot
    // 40 added nothing.
    EXPECT_EQ(MovedNotifications(), 1);
}

TEST_F(EditorTest, ChangesMadeElsewhereShowInTheEditorAtTheNextIdleTick)
{
    auto shell = OpenShell();
    GControl* output = shell->GetControl(TestEditorShell::kOutputFader);
    // A deep copy, so that repainting the root view's picture cannot alter the image it is
    // compared with later.
    const QImage before = shell->GetRootView()->GetPicture().copy();
    shell->CtrlSetFaderPosition(TestEditorShell::kOutput, 100, 1);
    // Shows that the control lags behind its controller until a tick, and also that it did not
    // happen to start at 100, which would make the check after the tick worthless.
    EXPECT_NE(output->GetControlPos(), 100);
    // The result is dropped on purpose: this empties the area gathered so far, so the next call
    // reports just what the idle tick painted.
    m_window.TakeInvalidArea();

    Send(*shell, Idle());
    EXPECT_EQ(output->GetControlPos(), 100);
    char text[64];
    shell->GetController(TestEditorShell::kOutput)->GetValueString(text, sizeof text, 100);
    EXPECT_STREQ(shell->GetControl(15)->GetControlValueText(), text);
    // Only the fader and its field were painted again, and the fader's thumb moved.
    const GGeoRect<long> painted = m_window.TakeInvalidArea();
    // An intersection equal to the fader's frame means that the painted area contains the whole
    // frame. The width limit of 100, against an editor 458 wide, rules out a full repaint.
    EXPECT_TRUE(painted.Intersect(output->GetFrame()) == output->GetFrame());
    EXPECT_LT(painted.Width(), 100);
    EXPECT_NE(shell->GetRootView()->GetPicture(), before);
    // A move made through the controller interface is not a user's move, so it must not post the
    // notification.
    EXPECT_EQ(MovedNotifications(), 0);
    // One tick comes from OpenShell and one from this test.
    EXPECT_GE(shell->idleCount, 2);

    // A settings chunk restores values, which show at the next tick as well.
    CPROCPlugIn::SetFeature(1);
    // The first call, with a null buffer, answers the size in bytes; the second fills the buffer.
    // The chunk is taken while the output controller stands at 100.
    std::vector<char> chunk(static_cast<std::size_t>(shell->GetSettings(nullptr)));
    ASSERT_GT(shell->GetSettings(chunk.data()), 0);
    shell->CtrlSetFaderPosition(TestEditorShell::kOutput, 10, 1);
    // This tick brings the fader down to 10. Without it the control would still stand at 100 and
    // the last check would pass even if the restore never reached it.
    Send(*shell, Idle());
    ASSERT_EQ(shell->SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0), 1);
    Send(*shell, Idle());
    EXPECT_EQ(output->GetControlPos(), 100);
}

TEST_F(EditorTest, GesturesReachTheHostOnlyFromControllerSlotsAndKindsThreeAndFourAreLogoAndPopup)
{
    auto shell = OpenShell();
    RecordingHost host;
    shell->SetHost(&host);
    // Each kind is sent once for the drive fader's slot and once for slot 5, which has no
    // controller. Of the eight messages four must arrive: kinds -12, -13, -14 and -15 become host
    // codes 0, 2, 6 and 7 for controller 1.
    for (long kind : { -12l, -13l, -14l, -15l }) {
        GMessage gesture { kind, TestEditorShell::kDriveFader, 0, 0.0f, false };
        shell->Listen(gesture);
        GMessage reserved { kind, 5, 0, 0.0f, false };
        shell->Listen(reserved);
    }
    EXPECT_EQ(host.events, (std::vector<std::pair<long, long>> { { 1, 0 }, { 1, 2 }, { 1, 6 }, { 1, 7 } }));

    // For these two kinds the second field does not matter, hence the arbitrary 99 and 42; the
    // popup's third field is the chosen item, 2.
    GMessage popup { 4, 99, 2, 0.0f, false };
    shell->Listen(popup);
    GMessage logo { 3, 42, 0, 0.0f, false };
    shell->Listen(logo);
    EXPECT_EQ(shell->popupItems, std::vector<long> { 2 });
    EXPECT_EQ(shell->logoClicks, 1);

    // A click on the logo hot area of effect 164 arrives as a logo click.
    Send(*shell, Down(258, 192));
    Send(*shell, Up(258, 192));
    // One click from the message sent by hand and one from the mouse.
    EXPECT_EQ(shell->logoClicks, 2);
}

TEST_F(EditorTest, ClosingKeepsTheRootViewAndAFailedOpenLeavesNone)
{
    auto shell = OpenShell();
    GBaseView* root = shell->GetRootView();
    EXPECT_EQ(shell->CloseEditor(), 1);
    EXPECT_FALSE(root->IsOpen());
    // A closed editor answers 0 to events, although its root view still exists.
    EXPECT_EQ(Send(*shell, Down(100, 100)), 0);
    EXPECT_EQ(shell->OpenEditor(&m_window, 0), 1);
    EXPECT_EQ(shell->GetRootView(), root);
    // Reopening reuses the view: created once, opened twice.
    EXPECT_EQ(shell->createCount, 1);
    EXPECT_EQ(shell->openCount, 2);

    Rect rect;
    EXPECT_EQ(shell->GetRect(&rect), 1);
    EXPECT_EQ(rect.right, 458);
    EXPECT_EQ(rect.bottom, 219);

    EditorDescription missing = TestEditorShell::Editor();
    missing.background = "fx_back_nowhere";
    auto broken = std::make_unique<TestEditorShell>(missing);
    broken->Setup();
    EXPECT_EQ(broken->OpenEditor(&m_window, 0), CFXGraphPlugIn::kErrResource);
    EXPECT_EQ(broken->GetRootView(), nullptr);
    EXPECT_EQ(broken->GetLastEditorError(), 3);
    EXPECT_EQ(broken->OpenEditor(&m_window, 0), CFXGraphPlugIn::kErrResource);
    // Unlike the reopened shell above, a failed open keeps no root view to reuse, so the second
    // attempt creates again and must fail with the same error.
    EXPECT_EQ(broken->createCount, 2);

    // A control id past the editor's table is refused instead of written past its end.
    EditorDescription tooFar = TestEditorShell::Editor();
    tooFar.rows.push_back({ .builder = EditorRow::Builder::VSlider, .controller = 1, .id = 40, .length = 100 });
    auto refused = std::make_unique<TestEditorShell>(tooFar);
    refused->Setup();
    EXPECT_EQ(refused->OpenEditor(&m_window, 0), CFXGraphPlugIn::kErrOther);
    EXPECT_EQ(refused->GetRootView(), nullptr);
}

TEST_F(EditorTest, KeyboardWheelPopupRadioGroupAndValueFieldMoveTheirControllers)
{
    auto shell = OpenShell();
    // Tab walks the controls; the first is the drive fader, and the arrows move it by one step.
    Send(*shell, Key('\t'));
    EXPECT_EQ(shell->GetRootView()->GetFocus(), shell->GetControl(TestEditorShell::kDriveFader));
    const long drive = shell->GetController(TestEditorShell::kDrive)->GetFaderPosition();
    Send(*shell, Key(GEventRecord::kUpArrowChar));
    EXPECT_EQ(shell->GetController(TestEditorShell::kDrive)->GetFaderPosition(), drive + 1);

    // The wheel over the output fader.
    GControl* output = shell->GetControl(TestEditorShell::kOutputFader);
    const long out = shell->GetController(TestEditorShell::kOutput)->GetFaderPosition();
    Send(*shell, Wheel(output->GetFrame().left + 12, output->GetFrame().top + 60, 2));
    // Two wheel steps at three positions each: the controller rises by 6, in a single move.
    EXPECT_EQ(shell->GetController(TestEditorShell::kOutput)->GetFaderPosition(), out + 2 * 3);

    // The popup opens on a click and a click on its third entry chooses it.
    auto* popup = dynamic_cast<GPopUpMenu*>(shell->GetControl(TestEditorShell::kModePopup));
    ASSERT_NE(popup, nullptr);
    const GGeoRect<long> field = popup->GetFrame();
    Send(*shell, Down(field.left + 10, field.top + 5));
    Send(*shell, Up(field.left + 10, field.top + 5));
    // Fatal because the clicks below are aimed using the overlay's rectangle, which has a use only
    // while the list is open.
    ASSERT_TRUE(popup->IsOpen());
    SaveScreenshot(shell->GetRootView()->GetPicture(), "harnix-test-editor-popup");
    const GGeoRect<long> list = popup->GetOverlayRect();
    // Steps over 2 pixels at the top of the list and two full rows, then 8 pixels into the third
    // row, whose index is 2.
    const long third = list.top + 2 + 2 * GPopUpMenu::kRowHeight + 8;
    Send(*shell, Down(list.left + 10, third));
    Send(*shell, Up(list.left + 10, third));
    EXPECT_FALSE(popup->IsOpen());
    EXPECT_EQ(shell->GetController(TestEditorShell::kMode)->GetFaderPosition(), 2);
    // The radio group bound to the same controller follows at the sync.
    auto* group = dynamic_cast<GRadioGroup*>(shell->GetControl(TestEditorShell::kModeGroup));
    EXPECT_EQ(group->GetControlPos(), 2);
    // Position 1 on a button means selected; the group's own position is the index of the selected
    // button.
    EXPECT_EQ(group->GetButton(2)->GetControlPos(), 1);

    // A click on the first radio button selects entry 0.
    GControl* first = shell->GetControl(27);
    Send(*shell, Down(first->GetFrame().left + 5, first->GetFrame().top + 5));
    Send(*shell, Up(first->GetFrame().left + 5, first->GetFrame().top + 5));
    EXPECT_EQ(shell->GetController(TestEditorShell::kMode)->GetFaderPosition(), 0);
    EXPECT_EQ(popup->GetControlPos(), 0);

    // Typing into the value field sets the controller through its own text parser.
    auto* mix = dynamic_cast<GEdit*>(shell->GetControl(TestEditorShell::kMixEdit));
    Send(*shell, Down(mix->GetFrame().left + 5, mix->GetFrame().top + 5));
    Send(*shell, Up(mix->GetFrame().left + 5, mix->GetFrame().top + 5));
    for (char c : std::string("25"))
        Send(*shell, Key(c));
    // The digits are held in the field while it is being edited; Return is what commits them to
    // the controller.
    EXPECT_TRUE(mix->IsEditing());
    Send(*shell, Key(GEventRecord::kReturnChar));
    float value = 0.0f;
    shell->GetController(TestEditorShell::kMix)->GetValue(value);
    EXPECT_FLOAT_EQ(value, 25.0f);
    // Text that is no number leaves the value alone.
    for (char c : std::string("abc"))
        Send(*shell, Key(c));
    Send(*shell, Key(GEventRecord::kReturnChar));
    shell->GetController(TestEditorShell::kMix)->GetValue(value);
    EXPECT_FLOAT_EQ(value, 25.0f);
    // One each for the arrow key, the wheel, the popup choice, the radio button and the typed 25;
    // the rejected text adds none.
    EXPECT_EQ(MovedNotifications(), 5);
}

TEST_F(EditorTest, FindsTheControllerUnderAPointAndWidensClickAreas)
{
    auto shell = OpenShell();
    GControl* band = shell->GetControl(TestEditorShell::kBandSlider);
    auto* slider = dynamic_cast<GSliderLinear*>(band);
    const GGeoPoint<float> upper = slider->ThumbPoint(0);
    const GGeoPoint<float> lower = slider->ThumbPoint(1);
    // Thumb points are relative to the slider's frame, so its left and top are added to get editor
    // coordinates.
    EXPECT_EQ(shell->GetFXIDFromPoint(band->GetFrame().left + long(upper.x), band->GetFrame().top + long(upper.y)),
        TestEditorShell::kLow);
    EXPECT_EQ(shell->GetFXIDFromPoint(band->GetFrame().left + long(lower.x), band->GetFrame().top + long(lower.y)),
        TestEditorShell::kHigh);
    // No control lies under this point, and 0 stands for no controller, since real ones are
    // numbered from 1.
    EXPECT_EQ(shell->GetFXIDFromPoint(450, 5), 0);

    // The sign picks the edge: 10 moves the right edge out by ten, -6 moves the top edge up by
    // six. The left and bottom edges stay on the control's frame.
    GResizeClickRect(shell->GetControlTable(), 10, -6, TestEditorShell::kDriveFader);
    const GGeoRect<long> f = Frame(shell->GetControl(TestEditorShell::kDriveFader));
    EXPECT_EQ(shell->GetControl(TestEditorShell::kDriveFader)->GetClickRect(),
        (GGeoRect<long> { f.left, f.top - 6, f.right + 10, f.bottom }));
    EXPECT_EQ(GetFXlibVersion(), 87);

    // GSync moves the controller of a message with the silent-but-notifying mode.
    GMessage message { TestEditorShell::kDriveFader, 0, 77, 0.0f, false };
    GSync(shell.get(), message, shell->GetControlTable(), shell->GetSlotCount(), false);
    EXPECT_EQ(shell->GetController(TestEditorShell::kDrive)->GetFaderPosition(), 77);
    message.value = 12;
    GSync(shell.get(), message, shell->GetControlTable(), shell->GetSlotCount(), true);
    // With the last argument true the controller is left alone: it stays at 77 although the
    // message now says 12.
    EXPECT_EQ(shell->GetController(TestEditorShell::kDrive)->GetFaderPosition(), 77);
    EXPECT_EQ(shell->SyncController(), 1);
    // Each call answers nonzero while there is still something to sync, so the loop drains the
    // rest; a further call must keep answering 0.
    while (shell->SyncController()) { }
    EXPECT_EQ(shell->SyncController(), 0);
}
