/*
 * Answers an output unit's start and stop selectors itself, refuses a null unit, and hands every
 * other component call to the base dispatcher.
 */
#include "Shared/AUOutputBase.h"

namespace {
enum : SInt16 { kOutputUnitStartSelect = 513, kOutputUnitStopSelect = 514 };
}

ComponentResult AUOutputBase::ComponentEntryDispatch(ComponentParameters* params, AUOutputBase* This)
{
    if (!This)
        return paramErr;
    switch (params->what) {
    case kOutputUnitStartSelect:
        return This->Start();
    case kOutputUnitStopSelect:
        return This->Stop();
    default:
        return AUBase::ComponentEntryDispatch(params, This);
    }
}
