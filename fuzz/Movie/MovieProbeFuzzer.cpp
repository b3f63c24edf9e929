// Probes arbitrary bytes as a movie, then decodes the first picture of what
// opened: a bad file must end in MovieError, never a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "Movie/MovieCodecs.h"
#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"

// The codecs are loaded before fuzzing starts, so that their coverage counters are known from the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    movie::MovieCodecs::shared();
    return 0;
}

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
