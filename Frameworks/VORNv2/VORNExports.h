#pragma once
// What the wrapper library offers its callers by name: registering and
// unregistering the wrapped effects, their component entry, and three
// diagnostic calls that do nothing.
#include "Audio/Components.h"

#define VORN_EXPORT __attribute__((visibility("default")))

extern "C" {
VORN_EXPORT void VORNEnter();
VORN_EXPORT void VORNExit();
VORN_EXPORT ComponentResult VORNDispatch(ComponentParameters* params, void* storage);
VORN_EXPORT void dbgTRACE(const char* format, ...);
VORN_EXPORT void dbgTRACE_IF(const char* format, ...);
VORN_EXPORT void dbgASSERT(const char* format, ...);
}
