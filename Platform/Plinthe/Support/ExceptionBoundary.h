#pragma once
// Where interface-level code calls into the object core: the core's own
// exception leaves as the platform exception, so the core needs nothing above it.
#include <utility>

#include "Zeltrix/CException.h"

namespace loop {

// Raises the platform exception named "ZeltrixException" whose reason is the message.
[[noreturn]] void raisePlatformException(const zeltrix::CException& exception);

// Runs an operation on inner objects; an inner exception leaves as the
// platform exception with its message unchanged.
template <class Body> decltype(auto) guarded(Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (const zeltrix::CException& exception) {
        raisePlatformException(exception);
    }
}

} // namespace loop
