#pragma once
// A control of an audio-unit view bound to a property of the unit rather than
// to a parameter: a change of the control's value calls HandleControlChange.
#include "VORNv2/CarbonEventHandler.h"

#include <QPointer>
#include <QWidget>

class AUCarbonViewBase;

class AUPropertyControl : public CarbonEventHandler {
public:
    explicit AUPropertyControl(AUCarbonViewBase* view)
        : m_view(view)
    {
    }

    virtual void HandleControlChange() = 0;
    bool HandleEvent(const CarbonEvent& event) override;

    QWidget* GetControl() const { return m_control; }

protected:
    // Takes the control and tells HandleControlChange of each change of its value.
    void SetControl(QWidget* control);

    AUCarbonViewBase* m_view;
    QPointer<QWidget> m_control;
};
