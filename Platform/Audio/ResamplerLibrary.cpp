/*
 * Maps the resampling library at run time and fills a table of its functions. Load either returns
 * a complete table or closes the library and reports why; Shared does this once and hands every
 * caller the same result.
 */
#include "Audio/ResamplerLibrary.h"

#include <type_traits>

#include <dlfcn.h>

std::optional<ResamplerLibrary> ResamplerLibrary::Load(const char* name, std::string& error)
{
    // Binding everything now makes an unresolved dependency fail here rather than in a later call.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error = reason ? reason : std::string("the resampling library ") + name + " cannot be loaded";
        return std::nullopt;
    }
    error.clear();
    ResamplerLibrary f;
    const auto resolve = [&](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, symbol));
        // Keeps the first missing symbol as the reason; the later ones do not overwrite it.
        if (!function && error.empty())
            error = std::string(name) + " has no " + symbol;
    };
    resolve(f.ioSpec, "soxr_io_spec");
    resolve(f.qualitySpec, "soxr_quality_spec");
    resolve(f.runtimeSpec, "soxr_runtime_spec");
    resolve(f.create, "soxr_create");
    resolve(f.process, "soxr_process");
    resolve(f.clear, "soxr_clear");
    resolve(f.destroy, "soxr_delete");
    if (!error.empty()) {
        ::dlclose(handle);
        return std::nullopt;
    }
    return f;
}

const ResamplerLibrary* ResamplerLibrary::Shared(std::string* error)
{
    // Kept loaded for the life of the process: resamplers outlive any one caller.
    static std::string failure;
    // Initialized once even with several threads calling. A failure is kept as well, so later
    // calls report the same reason without another attempt.
    static const std::optional<ResamplerLibrary> loaded = Load(TESSARYN_RESAMPLER_LIBRARY, failure);
    if (!loaded && error)
        *error = failure;
    return loaded ? &*loaded : nullptr;
}
