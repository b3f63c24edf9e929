#pragma once
// Raises KVError(status, text, file, line) when the condition does not hold, for
// tests whose text is fixed independently of how the condition is spelled here.
#include "Mixer/Model/Error.h"

#define KVRequireText(condition, status, text, file)                                                                   \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            throw KVError((status), (text), (file), __LINE__);                                                         \
    } while (0)
