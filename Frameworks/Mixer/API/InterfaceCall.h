#pragma once
// The common shape of every interface function: the body tests its arguments
// and calls the inner objects; whatever it throws becomes the answered status.
#include "Mixer/Model/Error.h"

#include <new>

// The source tag of the argument tests of the interface.
inline constexpr const char* kKVInterfaceSource = "API/MixerAPI";

// Runs the body: 0 when it returns, a KVError's own status, -108 when memory ran
// out, -1 for anything else (no exception leaves the interface).
template <typename Body> OSStatus KVInterfaceCall(Body&& body) noexcept
{
    try {
        body();
        return 0;
    } catch (const KVError& error) {
        return error.Status();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return failedErr;
    }
}

// The shape of every getter: -50 when out is NULL, else stores what get answers.
template <typename T, typename Get> OSStatus KVInterfaceGet(T* out, Get&& get) noexcept
{
    return KVInterfaceCall([&] {
        if (out == NULL)
            throw KVError(paramErr, "out != NULL", kKVInterfaceSource, __LINE__);
        *out = get();
    });
}
