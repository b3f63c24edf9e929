/*
 * Turns the changes of a button or a pop-up menu into calls of HandleControlChange by passing the
 * widget's signal through HandleEvent.
 */
#include "VORNv2/AUPropertyControl.h"

#include <QAbstractButton>
#include <QComboBox>

void AUPropertyControl::SetControl(QWidget* control)
{
    m_control = control;
    auto changed = [this] {
        HandleEvent(CarbonEvent { { CarbonEvent::kClassControl, CarbonEvent::kControlValueFieldChanged } });
    };
    // Qt emits activated for a user's choice but not for setCurrentIndex, so selecting a menu
    // entry from code calls nothing back.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QObject::connect(button, &QAbstractButton::toggled, button, changed);
    else if (auto* menu = qobject_cast<QComboBox*>(control))
        QObject::connect(menu, &QComboBox::activated, menu, changed);
}

bool AUPropertyControl::HandleEvent(const CarbonEvent& event)
{
    if (event.type != CarbonEvent::Type { CarbonEvent::kClassControl, CarbonEvent::kControlValueFieldChanged })
        return false;
    HandleControlChange();
    return true;
}
