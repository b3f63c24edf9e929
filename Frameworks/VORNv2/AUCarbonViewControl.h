#pragma once
// A control of an audio-unit view bound to one parameter: a slider, a pop-up
// menu of the parameter's values or a numeric text field. It follows the
// parameter through the view's listener and sets it when the user moves it.
#include "VORNv2/AUVParameter.h"
#include "VORNv2/CarbonEventHandler.h"

#include <QPointer>
#include <QWidget>

#include <string>

class AUCarbonViewBase;

class AUCarbonViewControl : public CarbonEventHandler {
public:
    enum ControlType { kTypeContinuous = 0, kTypeDiscrete = 1, kTypeText = 2 };

    // The control is a QAbstractSlider, a QComboBox or a QLineEdit according to the type.
    AUCarbonViewControl(AUCarbonViewBase* view, AUParameterListenerRef listener, ControlType type,
        const AUVParameter& parameter, QWidget* control);
    ~AUCarbonViewControl() override;

    virtual void Bind();
    virtual void ParameterToControl(AudioUnitParameterValue value);
    virtual void ControlToParameter();
    virtual void SetValueFract(double fraction);
    virtual double GetValueFract();
    virtual void SetTextValue(const std::string& text);
    virtual std::string GetTextValue();
    virtual void SetValue(long value);
    virtual long GetValue();
    bool HandleEvent(const CarbonEvent& event) override;

    // Whether the numeric key filter of text fields lets the character through.
    static bool NumericKeyPasses(UInt8 character);

    ControlType GetType() const { return m_type; }
    const AUVParameter& GetParameter() const { return m_parameter; }
    QWidget* GetCarbonControl() const { return m_control; }

private:
    long Minimum();
    long Maximum();

    AUCarbonViewBase* m_view;
    AUParameterListenerRef m_listener;
    ControlType m_type;
    AUVParameter m_parameter;
    QPointer<QWidget> m_control;
    bool m_updating = false;
};
