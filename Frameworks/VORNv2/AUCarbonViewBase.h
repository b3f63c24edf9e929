#pragma once
// Base of an audio-unit view component: the host asks it to make its
// interface in a window, embedded in a parent control, at a location and
// size; the view makes a pane there, builds its controls in CreateUI and keeps
// them in step with the unit's parameters through a parameter listener.
// Windows and controls are Qt widgets.
#include "AudioUnitBase/ComponentBase.h"
#include "VORNv2/AUCarbonViewControl.h"
#include "VORNv2/AUVParameter.h"
#include "VORNv2/CarbonEventHandler.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QObject;

using WindowRef = QWidget*;
using ControlRef = QWidget*;
using AudioUnitCarbonView = ComponentInstance;
using AudioUnitCarbonViewEventID = SInt32;
using AudioUnitCarbonViewEventListener = void (*)(void* inUserData, AudioUnitCarbonView inView,
    const AudioUnitParameter* inParameter, AudioUnitCarbonViewEventID inEvent, const void* inEventParam);

struct Float32Point {
    Float32 x;
    Float32 y;
};

enum : SInt16 { kAudioUnitCarbonViewCreateSelect = 769, kAudioUnitCarbonViewSetEventListenerSelect = 770 };
enum : AudioUnitCarbonViewEventID {
    kAudioUnitCarbonViewEvent_MouseDownInControl = 0,
    kAudioUnitCarbonViewEvent_MouseUpInControl = 1,
};

struct AudioUnitCarbonViewCreateArgs {
    AudioUnit inEditAudioUnit;
    WindowRef inWindow;
    ControlRef inParentControl;
    const Float32Point* inLocation;
    const Float32Point* inSize;
    ControlRef* outControl;
};
struct AudioUnitCarbonViewSetEventListenerArgs {
    AudioUnitCarbonViewEventListener inCallback;
    void* inUserData;
};

// The host's two calls on a view component.
OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window, ControlRef parent,
    const Float32Point* location, const Float32Point* size, ControlRef* outControl);
OSStatus AudioUnitCarbonViewSetEventListener(
    AudioUnitCarbonView view, AudioUnitCarbonViewEventListener callback, void* userData);

class AUCarbonViewBase : public ComponentBase, public CarbonEventHandler {
public:
    explicit AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval = 0.1f);
    ~AUCarbonViewBase() override;

    // Create and set-event-listener, then what every component serves.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* This);

    OSStatus CreateCarbonView(AudioUnit unit, WindowRef window, ControlRef parentControl, const Float32Point& location,
        const Float32Point& size, ControlRef& outControl);
    // Builds the view's interface; the content's extent goes into the bottom-right point.
    virtual OSStatus CreateUI(Float32 xOffset, Float32 yOffset) { return noErr; }

    // Puts a control (placed in window coordinates) into the pane and grows the content to hold it.
    OSStatus EmbedControl(ControlRef control);
    void AddCarbonControl(AUCarbonViewControl::ControlType type, const AUVParameter& parameter, ControlRef control);
    void AddControl(AUCarbonViewControl* control);
    void RemoveControl(AUCarbonViewControl* control);
    // true: every control from its parameter; false: every parameter's listeners of its current value.
    void Update(bool toControls);
    bool HandleEvent(const CarbonEvent& event) override;
    // The parameter listener's procedure; the control is brought up to date on the main thread.
    static void ParameterListener(
        void* view, void* control, const AudioUnitParameter* parameter, AudioUnitParameterValue value);
    // Tells the host's listener of a mouse event in a control.
    void TellListener(const AUVParameter& parameter, AudioUnitCarbonViewEventID event, const void* eventParam);

    AudioUnit GetEditAudioUnit() const { return m_editAudioUnit; }
    WindowRef GetCarbonWindow() const { return m_carbonWindow; }
    ControlRef GetCarbonPane() const { return m_carbonPane; }
    AUParameterListenerRef GetParameterListener() const { return m_parameterListener; }
    std::size_t GetControlCount() const { return m_controls.size(); }
    AUCarbonViewControl* GetControl(std::size_t index) const { return m_controls[index].get(); }

protected:
    struct BottomRight {
        SInt16 v = 0;
        SInt16 h = 0;
    };

    AudioUnit m_editAudioUnit = nullptr;
    AUParameterListenerRef m_parameterListener = nullptr;
    AudioUnitCarbonViewEventListener m_eventListener = nullptr;
    void* m_eventListenerUserData = nullptr;
    QPointer<QWidget> m_carbonWindow;
    QPointer<QWidget> m_carbonPane;
    BottomRight m_bottomRight;
    Float32 m_xOffset = 0.0f;
    Float32 m_yOffset = 0.0f;
    std::vector<std::unique_ptr<AUCarbonViewControl>> m_controls;

private:
    // Listener calls come from the listener thread; they reach the controls through this object's thread.
    std::unique_ptr<QObject> m_mainThread;
};
