/*
 * Looks up two registration functions by name once, at construction; a name that is not found
 * stays null, and the call that belongs to it then does nothing.
 */
#include "Engine/CEffectWrapperBinding.h"

namespace loop {

namespace {
template <class Call> Call lookUp(void* handle, const char* name)
{
    return reinterpret_cast<Call>(dlsym(handle, name));
}
} // namespace

CEffectWrapperBinding::CEffectWrapperBinding(void* lookupHandle)
    : m_enter(lookUp<RegistrationCall>(lookupHandle, "VORNEnter"))
    , m_exit(lookUp<RegistrationCall>(lookupHandle, "VORNExit"))
{
}

void CEffectWrapperBinding::enter() const
{
    if (m_enter)
        m_enter();
}

void CEffectWrapperBinding::exit() const
{
    if (m_exit)
        m_exit();
}

} // namespace loop
