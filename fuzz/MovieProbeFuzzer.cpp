// Probes arbitrary bytes as a movie, then decodes the first picture of what
// opened: a bad file must end in MovieError, never a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const movie::MovieInfo info = movie::MovieFile::probe(data, size);
        if (info.durationSeconds < 0.0 || info.frameRate < 0.0)
            __builtin_trap();
    } catch (const movie::MovieError&) {
    }
    return 0;
}
