/*
 * Deletes each appended controller; the include supplies the complete type delete needs.
 */
#include "Harnix/Controllers/CCtrlList.h"

#include "Harnix/Controllers/CCTRLController.h"

CCtrlList::~CCtrlList()
{
    for (CCTRLController* controller : m_controllers)
        delete controller;
}
