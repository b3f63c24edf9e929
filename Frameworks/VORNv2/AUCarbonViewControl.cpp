/*
 * Keeps one Qt widget and one audio-unit parameter in step, in both directions. Bind registers
 * with the parameter listener and connects the widget's signals; a move by the user then reaches
 * HandleEvent, and ControlToParameter reads the widget and sets the parameter. The other way,
 * ParameterToControl writes a value into the widget with m_updating raised, so that the signal
 * this causes is not taken for a user's move. Sliders work through a fraction of their range,
 * menus through one-based positions, text fields through formatted numbers.
 */
#include "VORNv2/AUCarbonViewControl.h"

#include "VORNv2/AUCarbonViewBase.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>

#include <cmath>
#include <cstdlib>

AUCarbonViewControl::AUCarbonViewControl(AUCarbonViewBase* view, AUParameterListenerRef listener, ControlType type,
    const AUVParameter& parameter, QWidget* control)
    : m_view(view)
    , m_listener(listener)
    , m_type(type)
    , m_parameter(parameter)
    , m_control(control)
{
}

AUCarbonViewControl::~AUCarbonViewControl()
{
    // The listener has been given this object's address in Bind, so the registration must go
    // before the object does.
    if (m_listener)
        AUListenerRemoveParameter(m_listener, this, &m_parameter);
}

void AUCarbonViewControl::Bind()
{
    if (m_listener)
        AUListenerAddParameter(m_listener, this, &m_parameter);
    if (!m_control)
        return;
    // The control's value-field changes.
    auto changed = [this] {
        HandleEvent(CarbonEvent { { CarbonEvent::kClassControl, CarbonEvent::kControlValueFieldChanged } });
    };
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        QObject::connect(slider, &QAbstractSlider::valueChanged, slider, changed);
    else if (auto* menu = qobject_cast<QComboBox*>(m_control.data()))
        QObject::connect(menu, &QComboBox::currentIndexChanged, menu, changed);
    // Value changes come through the signals above; sliders also need press and release for the
    // host's listener, and text fields need raw keys for the filter in HandleEvent.
    switch (m_type) {
    case kTypeContinuous:
        WantEventTypes(m_control,
            { { CarbonEvent::kClassControl, CarbonEvent::kControlClick },
                { CarbonEvent::kClassControl, CarbonEvent::kControlHit } });
        break;
    case kTypeText:
        WantEventTypes(m_control, { { CarbonEvent::kClassKeyboard, CarbonEvent::kRawKeyDown } });
        break;
    default:
        break;
    }
}

long AUCarbonViewControl::Minimum()
{
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        return slider->minimum();
    // Menus count from 1, as in SetValue and GetValue: five items span 1 to 5.
    return 1;
}

long AUCarbonViewControl::Maximum()
{
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        return slider->maximum();
    if (auto* menu = qobject_cast<QComboBox*>(m_control.data()))
        return menu->count();
    return 1;
}

// Menu values are one-based and Qt's indices zero-based: 1 selects index 0, and 0 gives index -1,
// which clears the selection.
void AUCarbonViewControl::SetValue(long value)
{
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        slider->setValue(static_cast<int>(value));
    else if (auto* menu = qobject_cast<QComboBox*>(m_control.data()))
        menu->setCurrentIndex(static_cast<int>(value - 1));
}

long AUCarbonViewControl::GetValue()
{
    if (auto* slider = qobject_cast<QAbstractSlider*>(m_control.data()))
        return slider->value();
    if (auto* menu = qobject_cast<QComboBox*>(m_control.data()))
        return menu->currentIndex() + 1;
    return 0;
}

void AUCarbonViewControl::SetValueFract(double fraction)
{
    const long minimum = Minimum();
    // For positions from zero up, adding 0.5 before the truncating cast rounds to the nearest
    // step: on a slider from 0 to 1000 a fraction of 0.3337 gives 334.2 and so 334.
    SetValue(static_cast<long>(fraction * double(Maximum() - minimum) + double(minimum) + 0.5));
}

double AUCarbonViewControl::GetValueFract()
{
    const long minimum = Minimum();
    const long maximum = Maximum();
    // A range of one position would divide by zero; it reads as 0.
    return maximum == minimum ? 0.0 : double(GetValue() - minimum) / double(maximum - minimum);
}

void AUCarbonViewControl::SetTextValue(const std::string& text)
{
    if (auto* field = qobject_cast<QLineEdit*>(m_control.data()))
        field->setText(QString::fromStdString(text));
}

std::string AUCarbonViewControl::GetTextValue()
{
    if (auto* field = qobject_cast<QLineEdit*>(m_control.data()))
        return field->text().toStdString();
    return {};
}

void AUCarbonViewControl::ParameterToControl(AudioUnitParameterValue value)
{
    // Qt emits the change signal while the widget is being set. HandleEvent ignores it as long as
    // this flag is up, so a value rounded to the widget's steps is not written back.
    m_updating = true;
    switch (m_type) {
    case kTypeContinuous:
        SetValueFract(AUParameterValueToLinear(value, &m_parameter));
        break;
    case kTypeDiscrete:
        // Value texts sit in a one-based menu, hence the extra 1: with a minimum of 0, value 2
        // selects position 3.
        SetValue(static_cast<long>(value) - static_cast<long>(m_parameter.ParamInfo().minValue)
            + (m_parameter.ValuesHaveStrings() ? 1 : 0));
        break;
    case kTypeText: {
        char text[32];
        AUParameterFormatValue(value, &m_parameter, text, 3);
        SetTextValue(text);
        break;
    }
    }
    m_updating = false;
}

void AUCarbonViewControl::ControlToParameter()
{
    AudioUnitParameterValue value = 0.0f;
    switch (m_type) {
    case kTypeContinuous:
        value = AUParameterValueFromLinear(static_cast<Float32>(GetValueFract()), &m_parameter);
        break;
    case kTypeDiscrete:
        value = static_cast<AudioUnitParameterValue>(GetValue());
        // Undoes the one-based menu position: 3 with a minimum of 0 gives 3 + 0 - 1 = 2.
        if (m_parameter.ValuesHaveStrings())
            value += m_parameter.ParamInfo().minValue - 1.0f;
        break;
    case kTypeText: {
        const std::string text = GetTextValue().substr(0, 31);
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "12 Hz" gives 12; text with no
        // number at its start, or one that is infinite or NaN, gives the parameter's default.
        value = end == text.c_str() || !std::isfinite(parsed) ? m_parameter.ParamInfo().defaultValue
                                                              : static_cast<AudioUnitParameterValue>(parsed);
        if (m_parameter.IsIndexedParam())
            value = std::trunc(value);
        break;
    }
    }
    m_parameter.SetValue(m_listener, this, value);
}

bool AUCarbonViewControl::NumericKeyPasses(UInt8 character)
{
    // Backspace (8), tab (9) and delete (127) pass as well, so that the field can still be edited
    // and left.
    return (character >= '0' && character <= '9') || character == '+' || character == '-' || character == '.'
        || character == 8 || character == 9 || (character >= 28 && character <= 31) || character == 127;
}

bool AUCarbonViewControl::HandleEvent(const CarbonEvent& event)
{
    switch (event.type.eventClass) {
    case CarbonEvent::kClassControl:
        if (event.type.kind == CarbonEvent::kControlHit || event.type.kind == CarbonEvent::kControlClick) {
            m_view->TellListener(m_parameter,
                event.type.kind == CarbonEvent::kControlHit ? kAudioUnitCarbonViewEvent_MouseUpInControl
                                                            : kAudioUnitCarbonViewEvent_MouseDownInControl,
                nullptr);
            return false;
        }
        if (event.type.kind == CarbonEvent::kControlValueFieldChanged) {
            if (!m_updating)
                ControlToParameter();
            return true;
        }
        return false;
    case CarbonEvent::kClassKeyboard:
        if (m_type != kTypeText)
            return false;
        // Typing alone leaves the parameter as it is; a carriage return (13) commits the text.
        if (event.character == 13 || event.character == 3) {
            if (auto* field = qobject_cast<QLineEdit*>(m_control.data()))
                field->selectAll();
            ControlToParameter();
            return true;
        }
        // True counts the key as handled and keeps it from the field: "x" is swallowed, "7" goes
        // through.
        return !NumericKeyPasses(event.character);
    default:
        return false;
    }
}
