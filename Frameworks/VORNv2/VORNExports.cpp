/*
 * Passes the exported entry points on to CVORNPlugin's static functions; the diagnostic calls drop
 * whatever they are given.
 */
#include "VORNv2/VORNExports.h"

#include "VORNv2/CVORNPlugin.h"

void VORNEnter() { CVORNPlugin::Enter(); }

void VORNExit() { CVORNPlugin::Exit(); }

ComponentResult VORNDispatch(ComponentParameters* params, void* storage)
{
    return CVORNPlugin::Dispatch(params, storage);
}

void dbgTRACE(const char*, ...) { }
void dbgTRACE_IF(const char*, ...) { }
void dbgASSERT(const char*, ...) { }
