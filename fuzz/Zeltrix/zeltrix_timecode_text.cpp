// Feeds arbitrary text to the time-code parser at a rate chosen by the first
// byte. Whatever it accepts must print within the length limit and parse back
// to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Zeltrix/CString.h"
#include "Zeltrix/CTimeCode.h"

using zeltrix::CTimeCode;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const double kRates[] = { CTimeCode::k_rate_24, CTimeCode::k_rate_25, CTimeCode::k_rate_29_97,
        CTimeCode::k_rate_30, CTimeCode::k_rate_DECIMAL, CTimeCode::k_rate_UNKNOWN, 23.976, 60.0, 1.0 };
    const double rate = kRates[(data[0] & 0x7F) % (sizeof kRates / sizeof kRates[0])];
    const bool dropFrame = (data[0] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CTimeCode tc(rate, dropFrame);
    tc.setFromFrameNum(12345);
    const CTimeCode before = tc;
    const bool accepted = tc.setFromString(std::string_view(text));
    // Callers pass the same text as a shared string; any bytes it replaces
    // would not have parsed anyway, so the answer must not differ.
    CTimeCode shared(rate, dropFrame);
    shared.setFromFrameNum(12345);
    check(shared.setFromString(zeltrix::CSTR(text)) == accepted);
    if (!accepted) {
        check(tc == before);
        return 0;
    }
    check(shared == tc);

    char buffer[CTimeCode::k_maxSMPTEStringLength + 16];
    std::memset(buffer, 'x', sizeof buffer);
    tc.toStringBuffer(buffer);
    check(std::strlen(buffer) <= std::size_t(CTimeCode::k_maxSMPTEStringLength));

    CTimeCode again(rate, dropFrame);
    check(again.setFromString(std::string_view(buffer)));
    check(again.frameNumber() == tc.frameNumber());
    check(again.toString() == buffer);
    return 0;
}
