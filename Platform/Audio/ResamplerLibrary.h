#pragma once

#include <optional>
#include <string>

#include <soxr.h>

// The resampling library, mapped the first time a conversion in rate is set up: a program that never converts
// a rate never loads it, nor the threading runtime that comes with it. Every call into the library goes through
// the table, which is complete once loaded and never changes.
struct ResamplerLibrary {
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
    decltype(&soxr_runtime_spec) runtimeSpec = nullptr;
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_clear) clear = nullptr;
    decltype(&soxr_delete) destroy = nullptr;

    // The library, or nullptr when it cannot be loaded, with the reason in `error`. Loads on the first call;
    // later calls only read what it left. Not for a render thread's first call.
    static const ResamplerLibrary* Shared(std::string* error = nullptr);
    // Loads the library of that name, complete, or says in `error` why not (nothing stays loaded then).
    static std::optional<ResamplerLibrary> Load(const char* name, std::string& error);
};
