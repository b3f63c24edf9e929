#pragma once
// The effect wrapper library is bound weakly: its registration calls are looked
// up at run time, and when they are absent the engine runs without the wrapped
// effects.
#include <dlfcn.h>

namespace loop {

class CEffectWrapperBinding {
public:
    // Looks VORNEnter and VORNExit up through the given dlopen handle; by
    // default everything the process has loaded.
    explicit CEffectWrapperBinding(void* lookupHandle = RTLD_DEFAULT);

    bool isBound() const noexcept { return m_enter != nullptr || m_exit != nullptr; }
    // Registers the wrapped effects; does nothing when unbound.
    void enter() const;
    // Unregisters them; does nothing when unbound.
    void exit() const;

private:
    using RegistrationCall = void (*)();

    RegistrationCall m_enter = nullptr;
    RegistrationCall m_exit = nullptr;
};

} // namespace loop
