/*
 * Hosts an audio unit's editor in a Qt pane behind a component-style interface. Calls are packed
 * into argument structs and unpacked by ComponentEntryDispatch, which creates the pane and lets
 * CreateUI fill it. Controls are embedded in the pane and owned by the view. Parameter changes
 * arrive through a listener and are queued to the thread that built the view before they touch a
 * control.
 */
#include "VORNv2/AUCarbonViewBase.h"

#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {
// Drops the fraction towards zero, so 10.9 becomes 10, and goes through 32 bits before narrowing.
SInt16 Short(Float32 value) { return static_cast<SInt16>(static_cast<SInt32>(value)); }
} // namespace

// The field order must match AudioUnitCarbonViewCreateArgs, which ComponentEntryDispatch reads
// back for the same selector.
OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window, ControlRef parent,
    const Float32Point* location, const Float32Point* size, ControlRef* outControl)
{
    AudioUnitCarbonViewCreateArgs args { unit, window, parent, location, size, outControl };
    return CallComponent(view, kAudioUnitCarbonViewCreateSelect, args);
}

OSStatus AudioUnitCarbonViewSetEventListener(
    AudioUnitCarbonView view, AudioUnitCarbonViewEventListener callback, void* userData)
{
    AudioUnitCarbonViewSetEventListenerArgs args { callback, userData };
    return CallComponent(view, kAudioUnitCarbonViewSetEventListenerSelect, args);
}

AUCarbonViewBase::AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval)
    : ComponentBase(instance)
    , m_mainThread(std::make_unique<QObject>())
{
    // Passing this as user data is what gives ParameterListener its view argument.
    AUListenerCreate(&ParameterListener, this, nullptr, nullptr, notificationInterval, &m_parameterListener);
}

AUCarbonViewBase::~AUCarbonViewBase()
{
    RemoveEventHandler();
    // Controls were given the parameter listener when made, so they are destroyed before it is
    // disposed.
    m_controls.clear();
    if (m_parameterListener)
        AUListenerDispose(m_parameterListener);
    delete m_carbonPane.data();
}

ComponentResult AUCarbonViewBase::ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* This)
{
    if (!This)
        return paramErr;
    switch (params->what) {
    case kAudioUnitCarbonViewCreateSelect: {
        auto* args = ComponentArguments<AudioUnitCarbonViewCreateArgs>(params);
        // Every pointer is checked here because the call below dereferences location, size and the
        // output control.
        if (!args || !args->inEditAudioUnit || !args->inWindow || !args->inParentControl || !args->inLocation
            || !args->inSize || !args->outControl)
            return paramErr;
        return This->CreateCarbonView(args->inEditAudioUnit, args->inWindow, args->inParentControl, *args->inLocation,
            *args->inSize, *args->outControl);
    }
    case kAudioUnitCarbonViewSetEventListenerSelect: {
        auto* args = ComponentArguments<AudioUnitCarbonViewSetEventListenerArgs>(params);
        if (!args)
            return paramErr;
        // A null callback is accepted and switches notifications off, as TellListener tests for
        // it.
        This->m_eventListener = args->inCallback;
        This->m_eventListenerUserData = args->inUserData;
        return noErr;
    }
    default:
        return ComponentBase::ComponentEntryDispatch(params, This);
    }
}

// Creates the pane, subscribes to its events and has CreateUI fill it. The pane is then resized to
// fit the embedded controls, if there were any, and the status of CreateUI is returned.
OSStatus AUCarbonViewBase::CreateCarbonView(AudioUnit unit, WindowRef window, ControlRef parentControl,
    const Float32Point& location, const Float32Point& size, ControlRef& outControl)
{
    m_editAudioUnit = unit;
    m_carbonWindow = window;
    QWidget* pane = new (std::nothrow) QWidget(parentControl);
    if (!pane)
        return memFullErr;
    // Must be set before CreateUI runs, because EmbedControl refuses controls while there is no
    // pane.
    m_carbonPane = pane;
    pane->setGeometry(Short(location.x), Short(location.y), Short(size.x), Short(size.y));
    outControl = pane;
    WantEventTypes(pane, { { CarbonEvent::kClassControl, CarbonEvent::kControlClick } });
    WantEventTypes(window->window(), { { CarbonEvent::kClassWindow, CarbonEvent::kWindowClosed } });
    pane->show();

    // Cleared first, since EmbedControl only ever enlarges it; an old extent would otherwise keep
    // the pane too big.
    m_bottomRight = {};
    m_xOffset = location.x;
    m_yOffset = location.y;
    const OSStatus status = CreateUI(m_xOffset, m_yOffset);
    // Measured from the pane's own origin, the whole-pixel location, so the content is never clipped.
    if (m_bottomRight.h != 0 && m_bottomRight.v != 0 && m_carbonPane)
        m_carbonPane->resize(m_bottomRight.h - Short(m_xOffset), m_bottomRight.v - Short(m_yOffset));
    return status;
}

OSStatus AUCarbonViewBase::EmbedControl(ControlRef control)
{
    if (!control || !m_carbonPane)
        return paramErr;
    // Controls are placed in window coordinates; in the pane they sit relative to it.
    const QRect inWindow = control->geometry();
    // Tracks the furthest edges in window coordinates. A control at x = 30 with width 50 gives 80,
    // so a pane at x = 10 becomes 70 wide.
    m_bottomRight.v = std::max<SInt16>(m_bottomRight.v, static_cast<SInt16>(inWindow.y() + inWindow.height()));
    m_bottomRight.h = std::max<SInt16>(m_bottomRight.h, static_cast<SInt16>(inWindow.x() + inWindow.width()));
    control->setParent(m_carbonPane);
    // Window x = 30 in a pane at x = 10 becomes 20. The geometry was read before setParent, so it
    // is still the window position.
    control->move(inWindow.topLeft() - m_carbonPane->pos());
    control->show();
    return noErr;
}

// Places the control, then links it to its parameter. m_controls takes ownership of the link
// object.
void AUCarbonViewBase::AddCarbonControl(
    AUCarbonViewControl::ControlType type, const AUVParameter& parameter, ControlRef control)
{
    EmbedControl(control);
    auto made = std::make_unique<AUCarbonViewControl>(this, m_parameterListener, type, parameter, control);
    made->Bind();
    m_controls.push_back(std::move(made));
}

void AUCarbonViewBase::AddControl(AUCarbonViewControl* control)
{
    // A second unique_ptr to the same control would delete it twice, so one already held is
    // skipped.
    const bool present = std::any_of(
        m_controls.begin(), m_controls.end(), [control](const auto& held) { return held.get() == control; });
    if (!present)
        m_controls.emplace_back(control);
}

// Erasing the entry also deletes the control, so the caller's pointer is invalid afterwards. An
// unknown pointer changes nothing.
void AUCarbonViewBase::RemoveControl(AUCarbonViewControl* control)
{
    std::erase_if(m_controls, [control](const auto& held) { return held.get() == control; });
}

// With toControls the current parameter values are written into the controls; otherwise each
// parameter is announced as changed, with its control as the sender.
void AUCarbonViewBase::Update(bool toControls)
{
    for (const auto& control : m_controls) {
        if (toControls)
            control->ParameterToControl(control->GetParameter().GetValue());
        else
            AUParameterListenerNotify(m_parameterListener, control.get(), &control->GetParameter());
    }
}

bool AUCarbonViewBase::HandleEvent(const CarbonEvent& event)
{
    if (event.type == CarbonEvent::Type { CarbonEvent::kClassControl, CarbonEvent::kControlClick }) {
        // A click on the pane takes the keyboard focus from whichever widget has it. The event
        // counts as handled even if none had.
        if (m_carbonWindow)
            if (QWidget* focus = m_carbonWindow->window()->focusWidget())
                focus->clearFocus();
        return true;
    }
    if (event.type == CarbonEvent::Type { CarbonEvent::kClassWindow, CarbonEvent::kWindowClosed })
        std::printf("caught window-closed\n");
    // A closed window is only logged and still reported as unhandled.
    return false;
}

void AUCarbonViewBase::ParameterListener(
    void* view, void* control, const AudioUnitParameter*, AudioUnitParameterValue value)
{
    auto* self = static_cast<AUCarbonViewBase*>(view);
    // The queued call runs in the thread of m_mainThread, and Qt discards it if that object is
    // destroyed first. The control pointer is only compared with the held ones until a match
    // proves it alive.
    QMetaObject::invokeMethod(
        self->m_mainThread.get(),
        [self, control, value] {
            // The control may have gone while the call waited.
            for (const auto& held : self->m_controls)
                if (held.get() == control)
                    held->ParameterToControl(value);
        },
        Qt::QueuedConnection);
}

// Passes the event on with the user data stored beside the callback; without a callback it does
// nothing.
void AUCarbonViewBase::TellListener(
    const AUVParameter& parameter, AudioUnitCarbonViewEventID event, const void* eventParam)
{
    if (m_eventListener)
        m_eventListener(m_eventListenerUserData, GetComponentInstance(), &parameter, event, eventParam);
}
