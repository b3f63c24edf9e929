#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// Finds the records of the image table by name.
class GResManager {
public:
    // Returns 1 and stores the record into *out when name is in the table; returns 0 and leaves
    // *out untouched otherwise (also for a null name or a null out pointer).
    static int Get(const char* name, const GResFormat** out);

    // The process-wide instance, created on first use; lookups do not need it.
    static GResManager* Instance();

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
};

} // namespace QIV
