/*
 * Shows a check box in the view and writes its state to the edited unit's bypass property.
 */
#include "VORNv2/AUBypassEffect.h"

#include "Audio/AudioUnitCalls.h"

#include <QCheckBox>

AUBypassEffect::AUBypassEffect(AUCarbonViewBase* view, Float32Point location, int, int)
    : AUPropertyControl(view)
{
    auto* box = new QCheckBox("bypass effect");
    box->setChecked(false);
    // Placed in window coordinates, since EmbedControl converts to pane coordinates.
    box->setGeometry(QRect(QPoint(static_cast<int>(location.x), static_cast<int>(location.y)), box->sizeHint()));
    SetControl(box);
    view->EmbedControl(box);
}

// Sends 1 when checked, and 0 when unchecked or when the check box is gone.
void AUBypassEffect::HandleControlChange()
{
    auto* box = qobject_cast<QCheckBox*>(m_control.data());
    const UInt32 bypass = box && box->isChecked() ? 1 : 0;
    AudioUnitSetProperty(
        m_view->GetEditAudioUnit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, sizeof bypass);
}
