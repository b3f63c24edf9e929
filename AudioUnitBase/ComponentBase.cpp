/*
 * Answers the basic component selectors and turns exceptions into status codes.
 */
#include "AudioUnitBase/ComponentBase.h"

#include <new>

ComponentResult ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This)
{
    if (!This)
        return paramErr;
    switch (params->what) {
    case kComponentVersionSelect:
        return This->Version();
    case kComponentCanDoSelect: {
        auto* args = ComponentArguments<ComponentCanDoArgs>(params);
        if (!args)
            return paramErr;
        return args->selector >= kComponentVersionSelect && args->selector <= kComponentOpenSelect;
    }
    case kComponentCloseSelect:
        // Runs the derived destructor through the virtual one; the instance must not be used
        // afterwards.
        delete This;
        return noErr;
    default:
        return badComponentSelector;
    }
}

ComponentResult ComponentBase::StatusOfCurrentException() noexcept
{
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type. Call
        // this only from inside a catch block: with no current exception, the program terminates.
        throw;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr status) {
        return status;
    } catch (...) {
        return failedErr;
    }
}
