// The export as a program of its own, so that it can be timed as a whole
// process beside sox: tessaryn-export-mix SECONDS OUTPUT FILE...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExport.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS OUTPUT.aiff FILE...\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    std::vector<std::filesystem::path> files(argv + 3, argv + argc);
    const std::string failure = exportbench::exportMix(files, seconds, argv[2]);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
