// The audio-unit view classes on Qt, offscreen: views made in a host's window,
// controls bound to parameters and properties, and the wrapped Noise Gate's
// editor shown as its unit's view and driven by events.
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "VORNv2/AUBypassEffect.h"
#include "VORNv2/AUCarbonViewBase.h"
#include "VORNv2/AUVPresets.h"
#include "VORNv2/CVORNPlugin.h"
#include "VORNv2/CVORNPluginView.h"
#include "VORNv2/VORNExports.h"

#include "Audio/AudioUnitCalls.h"
#include "Strennic/Tests/EditorIdleTicks.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr OSType kTest = FourCharCode("tEst");

// Three parameters: 0 a level 0 ... 100, 1 an indexed mode with texts, 2 a MIDI note; two factory presets.
class ParameterUnit : public AUEffectBase {
public:
    explicit ParameterUnit(ComponentInstance instance)
        : AUEffectBase(instance)
    {
        // The starting values differ from the default of 7 below, so a test can tell an untouched
        // parameter from one that was reset.
        Globals()->SetParameter(0, 25.0f);
        Globals()->SetParameter(1, 1.0f);
        Globals()->SetParameter(2, 60.0f);
    }
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        // The highest id is 2, which also keeps the index into names within its three entries.
        if (scope != kAudioUnitScope_Global || id > 2)
            return kAudioUnitErr_InvalidParameter;
        info = AudioUnitParameterInfo {};
        const char* names[] = { "Level", "Mode", "Note" };
        std::snprintf(info.name, sizeof info.name, "%s", names[id]);
        info.unit = id == 0 ? kAudioUnitParameterUnit_Percent
                            : (id == 1 ? kAudioUnitParameterUnit_Indexed : kAudioUnitParameterUnit_MIDINoteNumber);
        // The highest value decides how many choices the tests expect: 2 gives the mode three, 0
        // to 2, and 127 gives the note 128.
        info.maxValue = id == 0 ? 100.0f : (id == 1 ? 2.0f : 127.0f);
        info.defaultValue = 7.0f;
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        return noErr;
    }
    OSStatus GetParameterValueStrings(
        AudioUnitScope scope, AudioUnitParameterID id, std::vector<std::string>*& strings) override
    {
        if (id != 1)
            return AUEffectBase::GetParameterValueStrings(scope, id, strings);
        // The new list goes out through the reference and is not deleted here. Its order is the
        // order of the values, so "High" stands for 2.
        strings = new std::vector<std::string> { "Low", "Mid", "High" };
        return noErr;
    }
    OSStatus GetPresets(std::vector<AUPreset>*& presets) override
    {
        presets = new std::vector<AUPreset> { { 0, "Soft" }, { 1, "Hard" } };
        return noErr;
    }
    // Applies the preset; an answer other than 0 lets it become the current one.
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        // Preset 1 sets the level to 90 and any other number sets it to 10; both differ from the
        // starting 25, so the slider shows whether a preset was applied.
        Globals()->SetParameter(0, preset.presetNumber == 1 ? 90.0f : 10.0f);
        return kAudioUnitErr_InvalidProperty;
    }
};

// A view that builds nothing.
class EmptyView : public AUCarbonViewBase {
public:
    using AUCarbonViewBase::AUCarbonViewBase;
};

// Sends a press without a release. sendEvent returns after the target and its event filters have
// dealt with the event, so the result can be checked on the next line.
void Key(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
}

// Takes the position in the target's own coordinates, without the classic title bar;
// CarbonEventHandler adds that when it translates the event.
void Mouse(QWidget* target, QEvent::Type type, QPointF at)
{
    // A release names the left button as the one that changed but no longer as held, as Qt reports
    // it; with the other types the button is held down.
    QMouseEvent event(type, at, target->mapToGlobal(at),
        type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Every test has its widgets application (made before the toolkit's) and the wrapper registered.
class Views : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        // The statics also leave one application for both fixtures, since GateView inherits this
        // function and runs it again.
        static int argc = 1;
        static char name[] = "VORNv2ViewTests";
        static char* argv[] = { name, nullptr };
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }
    void SetUp() override
    {
        VORNEnter();
        const ComponentDescription unit { kAudioUnitType_Effect, FourCharCode("parm"), kTest, 0, 0 };
        m_unitComponent = RegisterComponent(
            &unit, &ComponentEntryPoint<ParameterUnit>::Dispatch, registerComponentLocal, "parameters", nullptr);
        const ComponentDescription view { kAudioUnitType_View, FourCharCode("empt"), kTest, 0, 0 };
        m_viewComponent = RegisterComponent(
            &view, &ComponentEntryPoint<EmptyView>::Dispatch, registerComponentLocal, "empty", nullptr);
        // Instances can be opened only now that both components are registered.
        m_unit = OpenComponent(m_unitComponent);
        m_view = OpenComponent(m_viewComponent);
        m_window.resize(500, 400);
    }
    void TearDown() override
    {
        // The instances are closed before their components are unregistered, and the wrapper is
        // left last.
        CloseComponent(m_view);
        CloseComponent(m_unit);
        UnregisterComponent(m_viewComponent);
        UnregisterComponent(m_unitComponent);
        VORNExit();
    }
    AUCarbonViewBase& View()
    {
        // The storage is an untyped pointer to the ComponentBase part, so it is cast back to that
        // type first; going straight to the derived class could give a wrong address.
        return *static_cast<AUCarbonViewBase*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(m_view)));
    }
    ControlRef Create(Float32Point location = { 10, 20 }, Float32Point size = { 200, 100 })
    {
        ControlRef pane = nullptr;
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value; after a
        // failure the caller may get a null pane. The window serves as both the window and the
        // parent control.
        EXPECT_EQ(AudioUnitCarbonViewCreate(m_view, m_unit, &m_window, &m_window, &location, &size, &pane), noErr);
        return pane;
    }
    // A slider of 0 ... 100 for the level, at (20, 30) in the window.
    QSlider* AddLevelSlider()
    {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        // The geometry is in window coordinates here; AddCarbonControl moves the slider into the
        // pane and converts it.
        slider->setGeometry(20, 30, 120, 20);
        View().AddCarbonControl(AUCarbonViewControl::kTypeContinuous, AUVParameter(m_unit, 0, 0, 0), slider);
        return slider;
    }
    float Parameter(AudioUnitParameterID id)
    {
        // A read that fails leaves -1, which is below the values the tests expect, so it cannot
        // pass for a real one.
        AudioUnitParameterValue value = -1.0f;
        AudioUnitGetParameter(m_unit, id, kAudioUnitScope_Global, 0, &value);
        return value;
    }

    Component m_unitComponent = nullptr;
    Component m_viewComponent = nullptr;
    AudioUnit m_unit = nullptr;
    AudioUnitCarbonView m_view = nullptr;
    // Being a member, the window is destroyed after TearDown, so it still exists while the view is
    // closed.
    QWidget m_window;
};

} // namespace

TEST_F(Views, ACreateRequestNeedsItsWindowAndSizeAndAViewWithoutContentKeepsItsSize)
{
    const Float32Point location { 10, 20 }, size { 200, 100 };
    ControlRef pane = nullptr;
    // Each of the two requests lacks one thing, first the window and then the size, so each check
    // is tested by itself.
    EXPECT_EQ(AudioUnitCarbonViewCreate(m_view, m_unit, nullptr, &m_window, &location, &size, &pane), paramErr);
    EXPECT_EQ(AudioUnitCarbonViewCreate(m_view, m_unit, &m_window, &m_window, &location, nullptr, &pane), paramErr);
    EXPECT_EQ(pane, nullptr);
    EXPECT_TRUE(m_window.findChildren<QWidget*>().isEmpty()) << "no pane was made";
    EXPECT_EQ(CallComponent(nullptr, kAudioUnitCarbonViewCreateSelect, pane), badComponentInstance);

    pane = Create(location, size);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->geometry(), QRect(10, 20, 200, 100));
}

TEST_F(Views, ControlsFollowTheirParametersAndSetThem)
{
    Create();
    QSlider* slider = AddLevelSlider();
    auto* menu = new QComboBox;
    for (const char* item : { "Low", "Mid", "High" })
        menu->addItem(item);
    menu->setGeometry(20, 60, 80, 20);
    View().AddCarbonControl(AUCarbonViewControl::kTypeDiscrete, AUVParameter(m_unit, 1, 0, 0), menu);
    auto* field = new QLineEdit;
    field->setGeometry(20, 90, 60, 20);
    // The field shares parameter 0 with the slider, so a change made through one can be followed
    // in the other.
    View().AddCarbonControl(AUCarbonViewControl::kTypeText, AUVParameter(m_unit, 0, 0, 0), field);
    ASSERT_EQ(View().GetControlCount(), 3u);
    EXPECT_EQ(slider->parentWidget(), View().GetCarbonPane());
    // The slider's (20, 30) in the window less the pane's origin (10, 20) leaves (10, 10).
    EXPECT_EQ(slider->pos(), QPoint(10, 10)) << "window coordinates become the pane's";

    // Brings the controls to the unit's values: 25 for the level, 1 for the mode and "25.0" in the
    // text field.
    View().Update(true);
    EXPECT_EQ(slider->value(), 25);
    EXPECT_EQ(menu->currentIndex(), 1);
    EXPECT_EQ(field->text().toStdString(), "25.0");

    // A fraction of 0.504 of 0 ... 100 is 50.9, truncated.
    View().GetControl(0)->SetValueFract(0.504);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_FLOAT_EQ(Parameter(0), 50.0f);
    menu->setCurrentIndex(2);
    EXPECT_FLOAT_EQ(Parameter(1), 2.0f);

    // The numeric key filter: digits, sign and point pass, letters are swallowed, return commits.
    field->clear();
    // Qt's digit keys have consecutive codes, so '5' becomes Key_0 + 5; the point is no digit and
    // needs its own key.
    for (char c : std::string("12.5"))
        Key(field, c == '.' ? Qt::Key_Period : Qt::Key_0 + (c - '0'), QString(c));
    Key(field, Qt::Key_A, "a");
    EXPECT_EQ(field->text().toStdString(), "12.5");
    Key(field, Qt::Key_Return, "\r");
    EXPECT_FLOAT_EQ(Parameter(0), 12.5f);
    field->setText("none");
    // Enter has a key code of its own, apart from Return, so this covers the second way to commit.
    Key(field, Qt::Key_Enter, "\r");
    EXPECT_FLOAT_EQ(Parameter(0), 7.0f) << "a text without a number sets the default";

    // A change made elsewhere reaches the controls through the listener.
    AudioUnitParameter level { m_unit, 0, kAudioUnitScope_Global, 0 };
    // No sending listener is named, so none is left out when the change is announced.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &level, 80.0f, 0), noErr);
    // The announcement arrives later and not within the call, hence the wait. Both controls of
    // parameter 0 must follow.
    EXPECT_TRUE(strennic_test::WaitFor([&] { return slider->value() == 80 && field->text() == "80.0"; }));
}

TEST_F(Views, MouseEventsInASliderReachTheHostsListener)
{
    Create();
    QSlider* slider = AddLevelSlider();
    std::vector<AudioUnitCarbonViewEventID> events;
    // The lambda captures nothing, so that it converts to a plain function pointer; the list of
    // events reaches it through the user pointer instead.
    auto listener = [](void* user, AudioUnitCarbonView, const AudioUnitParameter* parameter,
                        AudioUnitCarbonViewEventID event, const void*) {
        if (parameter && parameter->mParameterID == 0)
            static_cast<std::vector<AudioUnitCarbonViewEventID>*>(user)->push_back(event);
    };
    ASSERT_EQ(AudioUnitCarbonViewSetEventListener(m_view, listener, &events), noErr);
    // The middle of the 120 by 20 slider. The release comes at the same point, so no drag lies
    // between the two.
    Mouse(slider, QEvent::MouseButtonPress, { 60, 10 });
    Mouse(slider, QEvent::MouseButtonRelease, { 60, 10 });
    // Comparing the whole list also checks the order and that no event came twice.
    EXPECT_EQ(events,
        (std::vector<AudioUnitCarbonViewEventID> {
            kAudioUnitCarbonViewEvent_MouseDownInControl, kAudioUnitCarbonViewEvent_MouseUpInControl }));
}

TEST_F(Views, PresetsAndBypassSetTheirProperties)
{
    Create();
    QSlider* slider = AddLevelSlider();
    // The same numbers and names as the unit's GetPresets answers.
    const std::vector<AUPreset> presets { { 0, "Soft" }, { 1, "Hard" } };
    AUVPresets choice(&View(), presets, { 20, 120 }, 90, 100);
    auto* menu = qobject_cast<QComboBox*>(choice.GetControl());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->count(), 2);
    menu->setCurrentIndex(1);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it itself.
    emit menu->activated(1);
    AUPreset current {};
    UInt32 size = sizeof current;
    ASSERT_EQ(
        AudioUnitGetProperty(m_unit, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &current, &size),
        noErr);
    EXPECT_EQ(current.presetNumber, 1);
    // The unit's NewFactoryPresetSet put the level at 90 for preset 1, and the slider has to show
    // it without an Update call here.
    EXPECT_EQ(slider->value(), 90) << "the controls follow the preset";

    AUBypassEffect bypass(&View(), { 20, 150 }, 120);
    auto* box = qobject_cast<QCheckBox*>(bypass.GetControl());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "bypass effect");
    box->setChecked(true);
    UInt32 bypassed = 0;
    // The size is both given and returned by the call, so it is set anew for the smaller value.
    size = sizeof bypassed;
    AudioUnitGetProperty(m_unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypassed, &size);
    EXPECT_EQ(bypassed, 1u);
}

TEST(ViewParameter, NamesItsUnitAndCountsIndexedValues)
{
    struct Case {
        UInt32 unit;
        const char* name;
    };
    // Some units share a name: 3 and 16 both give "%", 14 and 17 both give "Gain".
    for (const Case& c : { Case { 2, "T/F" }, Case { 3, "%" }, Case { 16, "%" }, Case { 4, "Secs" },
             Case { 5, "Samps" }, Case { 6, "Degr." }, Case { 15, "Degr." }, Case { 8, "Hz" }, Case { 9, "Cents" },
             Case { 20, "Cents" }, Case { 10, "S-T" }, Case { 11, "MIDI" }, Case { 13, "dB" }, Case { 14, "Gain" },
             Case { 17, "Gain" }, Case { 18, "L/R" }, Case { 19, "Mtrs" } })
        EXPECT_STREQ(AUVParameter::UnitName(c.unit), c.name) << c.unit;
    // A unit without a name gives null and not an empty text, so whoever shows the name must check
    // for it.
    for (UInt32 none : { 0u, 1u, 7u, 21u, 24u })
        EXPECT_EQ(AUVParameter::UnitName(none), nullptr) << none;
}

TEST_F(Views, IndexedAndMidiParametersCountTheirValues)
{
    const AUVParameter mode(m_unit, 1, 0, 0);
    EXPECT_EQ(mode.GetName(), "Mode");
    EXPECT_TRUE(mode.ValuesHaveStrings());
    // Both ends count: 0 to 2 makes three values, and 0 to 127 below makes 128.
    EXPECT_EQ(mode.GetNumIndexedParams(), 3u);
    EXPECT_EQ(mode.GetUnitName(), nullptr);
    const AUVParameter note(m_unit, 2, 0, 0);
    EXPECT_EQ(note.GetNumIndexedParams(), 128u);
    EXPECT_STREQ(note.GetUnitName(), "MIDI");
    const AUVParameter level(m_unit, 0, 0, 0);
    EXPECT_STREQ(level.GetUnitName(), "%");
    EXPECT_FALSE(level.IsIndexedParam());
}

namespace {

// The wrapped gate with its view component, opened in a window.
class GateView : public Views {
protected:
    void SetUp() override
    {
        // The base goes first, because its VORNEnter registers the wrapped effects that are looked
        // up next.
        Views::SetUp();
        const ComponentDescription gate { kAudioUnitType_Effect, 179, CVORNPlugin::kManufacturer, 0, 0 };
        m_gate = OpenComponent(FindNextComponent(nullptr, &gate));
        // When an ASSERT fails here, the test body is skipped but TearDown still runs.
        ASSERT_EQ(AudioUnitInitialize(m_gate), noErr);
        ComponentDescription view {};
        UInt32 size = sizeof view;
        // The view is found as a host finds it, by asking the unit which component shows it.
        ASSERT_EQ(AudioUnitGetProperty(
                      m_gate, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &view, &size),
            noErr);
        m_gateView = OpenComponent(FindNextComponent(nullptr, &view));
        ASSERT_NE(m_gateView, nullptr);
        m_plugin = CVORNPlugin::FromAudioUnit(m_gate);
    }
    void TearDown() override
    {
        // The view goes before the gate, so that its destructor can still reach the unit and close
        // an editor that is open.
        CloseComponent(m_gateView);
        CloseComponent(m_gate);
        Views::TearDown();
    }
    float GateParameter(AudioUnitParameterID id)
    {
        AudioUnitParameterValue value = -1.0f;
        AudioUnitGetParameter(m_gate, id, kAudioUnitScope_Global, 0, &value);
        return value;
    }
    static CarbonEvent MouseEvent(UInt32 kind, Float32 x, Float32 y)
    {
        // The position is in window coordinates, so callers add the title bar's height themselves;
        // the character stays 0.
        return CarbonEvent { { CarbonEvent::kClassMouse, kind }, x, y };
    }

    AudioUnit m_gate = nullptr;
    AudioUnitCarbonView m_gateView = nullptr;
    CVORNPlugin* m_plugin = nullptr;
};

} // namespace

TEST_F(GateView, TheEditorOpensAsTheUnitsViewAndTheViewTakesItsSize)
{
    ASSERT_NE(m_plugin, nullptr);
    // The fractions are dropped: the editor lands at (5, 3), and its 379 by 257 pixels end at 384
    // and 260.
    const Float32Point location { 5.9f, 3.2f }, size { 100, 100 };
    ControlRef pane = nullptr;
    ASSERT_EQ(AudioUnitCarbonViewCreate(m_gateView, m_gate, &m_window, &m_window, &location, &size, &pane), noErr);
    ASSERT_TRUE(m_plugin->IsEditorOpen());
    const Rect rect = m_plugin->GetRect();
    EXPECT_EQ((std::vector<int> { rect.top, rect.left, rect.bottom, rect.right }),
        (std::vector<int> { 3, 5, 257 + 3, 379 + 5 }));
    // The editor's size replaces the 100 by 100 that was asked for.
    EXPECT_EQ(pane->size(), QSize(379, 257));
    EXPECT_TRUE(m_plugin->HasEditorEventHandler());
    // Read before the event loop has run, while the timer still has its first interval.
    EXPECT_EQ(m_plugin->GetIdleTimer()->interval(), 100);
    EXPECT_TRUE(strennic_test::WaitFor([&] { return m_plugin->GetIdleTimer()->interval() == 60; }))
        << "then every 0.06 s";
    const strennic_test::EditorIdleTicks ticks;
    m_window.show();
    EXPECT_TRUE(strennic_test::WaitFor([&] { return ticks.count() >= 4; })) << "the editor draws on its idle ticks";
    strennic_test::SaveScreenshot(m_window.grab().toImage(), "vorn-noise-gate-view");

    // Closing the window takes the handler and the timer away, once.
    m_window.close();
    // No wait is needed: close() sends its Qt event at once, and the filter passes it on before
    // close() returns.
    EXPECT_FALSE(m_plugin->IsEditorOpen());
    EXPECT_FALSE(m_plugin->HasEditorEventHandler());
    EXPECT_EQ(m_plugin->GetIdleTimer(), nullptr);
    // Closing a closed editor must do nothing, as the view's destructor calls this once more in
    // TearDown.
    m_plugin->CloseEditor();
}

TEST_F(GateView, MouseEventsReachTheEditorInsideItsFrameAndThroughoutADrag)
{
    // Opened on the plugin directly, without the view; at offset (0, 0) the editor's coordinates
    // are those of the window's content.
    ASSERT_EQ(m_plugin->OpenEditor(&m_window, 0, 0), noErr);
    // The monitor button stands at (341, 133) in the editor; window coordinates count the title bar.
    const float titleBar = CarbonEvent::kTitleBarHeight;
    // 138 less the title bar's 16 is 122, which is above the button's top at 133.
    EXPECT_FALSE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseDown, 346, 138)))
        << "without the title bar the click lands above the button";
    EXPECT_EQ(GateParameter(10), 0.0f);
    // Now 154 less 16 gives 138, so the click is 5 pixels inside the button in both directions.
    EXPECT_TRUE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseDown, 346, 138 + titleBar)));
    m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseUp, 346, 138 + titleBar));
    EXPECT_EQ(GateParameter(10), 1.0f);

    // Outside the frame nothing reaches the editor, unless a drag began inside.
    EXPECT_FALSE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseDown, 500, 100)));
    EXPECT_FALSE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseUp, 500, 100)));
    const float before = GateParameter(3);
    EXPECT_TRUE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseDown, 104, 140 + titleBar)));
    // The pointer goes 200 pixels up, from 140 to 60 above the top of the frame, so the drag
    // leaves the editor.
    m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseDragged, 104, -60 + titleBar));
    EXPECT_TRUE(m_plugin->HandleEvent(MouseEvent(CarbonEvent::kMouseUp, 104, -60 + titleBar)))
        << "the end of a drag outside the frame reaches the editor";
    EXPECT_GT(GateParameter(3), before) << "the reduction fader went up with the drag";

    // Qt's own events take the same road.
    const float threshold = GateParameter(1);
    m_window.show();
    // childAt finds visible widgets only, so the window has to be shown first.
    ASSERT_TRUE(strennic_test::WaitFor([&] { return m_window.childAt(30, 100) != nullptr; }));
    QWidget* surface = m_window.childAt(30, 100);
    ASSERT_NE(surface, nullptr);
    // These positions belong to the surface and carry no title bar; the event filter adds it on
    // the way to the plugin.
    Mouse(surface, QEvent::MouseButtonPress, { 30, 60 });
    Mouse(surface, QEvent::MouseMove, { 30, 200 });
    Mouse(surface, QEvent::MouseButtonRelease, { 30, 200 });
    EXPECT_NE(GateParameter(1), threshold);
    m_plugin->CloseEditor();
    EXPECT_FALSE(m_plugin->IsEditorOpen());
}

TEST_F(GateView, TheViewListIsTheGatesViewComponent)
{
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(
                  m_gate, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size, nullptr),
        noErr);
    // The property is a list of descriptions, so the size of one means that the gate has exactly
    // one view.
    EXPECT_EQ(size, sizeof(ComponentDescription));
    std::string name;
    // The view was opened in SetUp from the unit's own list, so its name shows that the list led
    // to the gate's view.
    GetComponentInfo(GetComponentInstanceComponent(m_gateView), nullptr, &name, nullptr);
    EXPECT_EQ(name, "Zorbek: Noise Gate");
}
