#include "Movie/MovieCodecs.h"

#include <dlfcn.h>
#include <string>

#include "Movie/MovieError.h"

namespace movie {

namespace {

// Loads the module once; the handle is kept for the life of the process.
struct LoadedModule {
    MovieCodecs* codecs = nullptr;
    std::string failure;

    LoadedModule()
    {
        // Beside this library, as the build and the installation place it: an
        // absolute path, so that dlopen searches nothing.
        Dl_info self {};
        if (::dladdr(reinterpret_cast<void*>(&MovieCodecs::shared), &self) == 0 || !self.dli_fname) {
            failure = "the movie layer cannot find its own library";
            return;
        }
        const std::filesystem::path module = std::filesystem::absolute(
            std::filesystem::path(self.dli_fname).parent_path() / TESSARYN_MOVIE_CODECS_MODULE);
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            failure = error ? error : module.string();
            return;
        }
        auto* entry = reinterpret_cast<MovieCodecs* (*)()>(::dlsym(handle, "tessarynMovieCodecs"));
        codecs = entry ? entry() : nullptr;
        if (!codecs)
            failure = module.string() + " has no movie codecs";
    }
};

} // namespace

MovieCodecs& MovieCodecs::shared()
{
    static const LoadedModule loaded;
    if (!loaded.codecs)
        throw MovieError(MovieError::Kind::kUnsupported, "The movie codecs could not be loaded: " + loaded.failure);
    return *loaded.codecs;
}

} // namespace movie
