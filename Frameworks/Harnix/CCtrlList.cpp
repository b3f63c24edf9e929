/*
 * Destroying the list also deletes the controllers it still holds.
 */
#include "Harnix/CCtrlList.h"

#include "Harnix/CCTRLController.h"

CCtrlList::~CCtrlList()
{
    for (CCTRLController* controller : m_controllers)
        delete controller;
}
