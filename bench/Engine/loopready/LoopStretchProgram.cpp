// A loop selected in a process of its own, for the loop-ready benchmark:
//   tessaryn-loop-stretch ready FILE     selects the loop once and prints, when its first stretched buffer is
//                                        ready, the monotonic clock ("ready_ns"), the process's processor time
//                                        so far ("cpu_s") and the road's own time ("road_s"); given OUT as
//                                        well, it then goes on to write the pass it started, as `stretch` does;
//   tessaryn-loop-stretch stretch IN OUT stretches the loop to 100 BPM for one pass into a 16-bit WAV file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include <link.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "LoopRoad.h"
#include "Zeltrix/CResidentMemory.h"

namespace {

// Made to run before the program's static constructors, which take from the heap too. A page faulted in alone
// costs many times what it costs made resident with others in one call, so the heap is grown at once by about
// what the engine and the media manager take from it and made resident, and so is the program's own writable
// data. The engine's helper threads take their little memory from the same heap instead of each reserving
// and trimming one of its own: the work is done on one thread.
__attribute__((constructor(101))) void prepareMemory()
{
    mallopt(M_ARENA_MAX, 1);
    // Blocks of up to a megabyte (the written file's piece among them) come from the heap too.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    constexpr int kHeapBytes = 1 << 20;
    constexpr int kPieces = 16; // each below the size that malloc maps by itself
    mallopt(M_TOP_PAD, kHeapBytes);
    void* pieces[kPieces];
    for (void*& piece : pieces)
        piece = std::malloc(kHeapBytes / kPieces);
    for (void* piece : pieces)
        std::free(piece);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::size_t heap = mallinfo2().arena;
    zeltrix::CResidentMemory::populate(reinterpret_cast<void*>(top - heap), heap);
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The part made read-only after relocation is refused, which costs nothing.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type == PT_LOAD && (header.p_flags & PF_W))
                    zeltrix::CResidentMemory::populate(
                        reinterpret_cast<void*>(info->dlpi_addr + header.p_vaddr), header.p_memsz);
            }
            return 1; // the program itself comes first
        },
        nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "ready") == 0) {
        try {
            loopready::Road road;
            const loopready::RoadTimes times = road.select(argv[2]);
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            const double cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6
                + double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
            std::printf("ready_ns=%lld cpu_s=%.6f road_s=%.6f stretched=%d\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, cpu, times.wall,
                times.stretched ? 1 : 0);
            if (!times.stretched)
                return 1;
            std::fflush(stdout);
            if (argc == 4) {
                const std::string failure = loopready::writeStretched(road, argv[3]);
                if (!failure.empty()) {
                    std::fprintf(stderr, "%s\n", failure.c_str());
                    return 1;
                }
            }
            return 0;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            return 1;
        }
    }
    if (argc == 4 && std::strcmp(argv[1], "stretch") == 0) {
        try {
            loopready::Road road;
            const std::string failure = loopready::stretchToFile(road, argv[2], argv[3]);
            if (!failure.empty()) {
                std::fprintf(stderr, "%s\n", failure.c_str());
                return 1;
            }
            // The file is written and closed: what is left (the engine, its threads, the media manager's
            // caches) is memory and threads that end with the process, without a teardown of each.
            std::_Exit(0);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: %s ready FILE [OUT.wav] | stretch IN OUT.wav\n", argv[0]);
    return 2;
}
