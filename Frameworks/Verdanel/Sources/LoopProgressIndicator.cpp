/*
 * Passes each heart beat on to the themed indicator, or drops it while held.
 */
#include "Verdanel/LoopProgressIndicator.h"

LoopProgressIndicator::LoopProgressIndicator(QWidget* parent)
    : NSDrvProgressIndicator(parent)
{
}

void LoopProgressIndicator::heartBeat()
{
    if (m_heartBeatEnabled)
        NSDrvProgressIndicator::heartBeat();
}
