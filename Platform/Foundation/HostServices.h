#pragma once
// What the application answers about itself to the frameworks it hosts: the
// process's one Configuration and one MiddleMan. The application fills it at
// start-up and empties it before it lets them go; a test fills it with its own.
// Any thread may ask.
#include "Foundation/Object.h"

namespace foundation {

class HostServices {
public:
    // Null while the host has none. The answer is not held for the caller:
    // the host keeps the object alive while it is registered.
    static Object* configuration();
    static Object* middleMan();

    // The registry holds what it is given until it is replaced or cleared.
    static void setConfiguration(Object* configuration);
    static void setMiddleMan(Object* middleMan);
    static void clear();
};

} // namespace foundation
