// Feeds arbitrary bytes to an effect's settings-chunk reader: a refused chunk
// must leave every controller where it was, an accepted one every controller in range.
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Tests/TestGainDelayShell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TestGainDelayShell* shell = [] {
        auto* s = new TestGainDelayShell;
        s->SetIO(2, 2);
        s->Setup();
        return s;
    }();
    std::vector<long> before;
    for (long i = 1; i < shell->GetNumControllers(); ++i)
        before.push_back(shell->CtrlGetFaderPosition(i));

    // An exact-size copy so the sanitizer sees any read beyond the given length.
    std::vector<std::uint8_t> chunk(data, data + size);
    const long accepted = shell->SetSettings(chunk.empty() ? nullptr : chunk.data(), static_cast<long>(size), 0);

    for (long i = 1; i < shell->GetNumControllers(); ++i) {
        const long position = shell->CtrlGetFaderPosition(i);
        if (!accepted && position != before[static_cast<std::size_t>(i - 1)])
            std::abort();
        if (position < 0 || position > shell->CtrlGetRange(i))
            std::abort();
    }
    return 0;
}
