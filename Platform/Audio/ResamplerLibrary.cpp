#include "Audio/ResamplerLibrary.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    ResamplerLibrary functions;
    bool complete = false;
    std::string error;
};

Loaded load()
{
    Loaded loaded;
    void* handle = ::dlopen(TESSARYN_RESAMPLER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        loaded.error = reason ? reason : "the resampling library " TESSARYN_RESAMPLER_LIBRARY " cannot be loaded";
        return loaded;
    }
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function && loaded.error.empty())
            loaded.error = std::string("the resampling library has no ") + name;
    };
    ResamplerLibrary& f = loaded.functions;
    resolve(f.ioSpec, "soxr_io_spec");
    resolve(f.qualitySpec, "soxr_quality_spec");
    resolve(f.runtimeSpec, "soxr_runtime_spec");
    resolve(f.create, "soxr_create");
    resolve(f.process, "soxr_process");
    resolve(f.clear, "soxr_clear");
    resolve(f.destroy, "soxr_delete");
    loaded.complete = loaded.error.empty();
    if (!loaded.complete)
        ::dlclose(handle);
    return loaded;
}

} // namespace

const ResamplerLibrary* ResamplerLibrary::Shared(std::string* error)
{
    // Kept loaded for the life of the process: resamplers outlive any one caller.
    static const Loaded loaded = load();
    if (!loaded.complete && error)
        *error = loaded.error;
    return loaded.complete ? &loaded.functions : nullptr;
}
