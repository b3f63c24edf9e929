// Drives an equalizer effect with arbitrary bytes: its layout and rate, then
// controller values of any bit pattern (NaN and infinities included), rate
// changes, resets and blocks of 0 to 4096 frames whose samples may be no
// numbers at all. A block of finite samples must come out finite, whatever
// came before it, and a block must never hang.
#include "FuzzByteReader.h"

#include "Harnix/EQ/Shells/C3BandEQShell.h"
#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Harnix/EQ/Shells/CHiPassShell.h"
#include "Harnix/EQ/Shells/CHiPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CHiShelfShell.h"
#include "Harnix/EQ/Shells/CLoPassShell.h"
#include "Harnix/EQ/Shells/CLoPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CLoShelfShell.h"
#include "Harnix/EQ/Shells/CParEQShell.h"
#include "Harnix/EQ/Shells/CVarnetEQShell.h"
#include "Harnix/Special/Shells/CVolumeShell.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Gives each shell's constructor the same function type, so that one table can hold them; a shell
// must be default-constructible and derive from CPROCFXPlugIn.
template <class Shell> std::unique_ptr<CPROCFXPlugIn> Make() { return std::make_unique<Shell>(); }

// The first input byte, modulo the table's length, picks the entry: 13 % 11 = 2 makes a
// CVarnetEQShell. Adding or reordering entries changes which effect a saved input drives.
constexpr std::unique_ptr<CPROCFXPlugIn> (*kEffects[])() = { &Make<CBroskEQShell>, &Make<C3BandEQShell>,
    &Make<CVarnetEQShell>, &Make<CParEQShell>, &Make<CLoPassShell>, &Make<CHiPassShell>, &Make<CLoShelfShell>,
    &Make<CHiShelfShell>, &Make<CLoPass_EQ_Shell>, &Make<CHiPass_EQ_Shell>, &Make<CVolumeShell> };

// The limit announced to the effect, the buffer length and the bound on block lengths must agree,
// so all three use this constant.
constexpr long kMaxBlock = 4096;

using Bytes = fuzzsupport::ByteReader;

// Takes one byte for a NaN or infinity and three for an ordinary sample. Past the end of the input
// it yields 0, since the reader supplies zeros.
float Sample(Bytes& bytes)
{
    const auto kind = bytes.read<std::uint8_t>();
    if (kind == 0xff)
        return std::numeric_limits<float>::quiet_NaN();
    if (kind == 0xfe)
        return std::numeric_limits<float>::infinity();
    // Within +-8, loud enough to drive every boost, never near overflow.
    return static_cast<float>(bytes.read<std::int16_t>()) / 4096.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    std::unique_ptr<CPROCFXPlugIn> effect = kEffects[bytes.read<std::uint8_t>() % std::size(kEffects)]();
    const int channels = 1 + (bytes.read<std::uint8_t>() & 1);
    effect->SetIO(channels, channels);
    effect->SetSamplerate(8000.0f + static_cast<float>(bytes.read<std::uint16_t>()) * 6.0f);
    effect->SetMaxProcessSize(kMaxBlock);
    // Layout, rate and block limit are set before Setup. Mono and stereo at 8000 to 401210 Hz must
    // be accepted, so a refusal counts as a failure.
    if (effect->Setup() != 0)
        std::abort();

    std::vector<std::vector<float>> input(channels, std::vector<float>(kMaxBlock));
    std::vector<std::vector<float>> output(channels, std::vector<float>(kMaxBlock));
    // The effect is handed twice as many inputs as channels; the second half repeats the first.
    std::vector<SDXfer> in(2 * channels), out(channels);
    long position = 0;
    for (int step = 0; step < 64 && !bytes.empty(); ++step) {
        // Remainders 3 and 4 both reach the default case, so blocks get two of the five choices.
        switch (bytes.read<std::uint8_t>() % 5) {
        // The modulus is the controller count plus one, so an index equal to the count is tried as
        // well.
        case 0: {
            // Any bit pattern as a value in the controller's unit.
            const long controller = bytes.read<std::uint8_t>() % (effect->GetNumControllers() + 1);
            float value = 0.0f;
            const std::uint32_t bits = bytes.read<std::uint32_t>();
            std::memcpy(&value, &bits, sizeof value);
            effect->CtrlSetValue(controller, value);
            break;
        }
        case 1:
            effect->SetSamplerate(8000.0f + static_cast<float>(bytes.read<std::uint16_t>()) * 6.0f);
            effect->ControllerChanged();
            break;
        case 2:
            effect->Reset(0);
            // The position counts frames since the last reset, so it restarts along with the
            // effect.
            position = 0;
            break;
        default: {
            // The modulus is 4097, so a full block of 4096 and an empty one both occur.
            const long frames = bytes.read<std::uint16_t>() % (kMaxBlock + 1);
            const bool finite = bytes.read<std::uint8_t>() & 1;
            for (int c = 0; c < channels; ++c) {
                for (long i = 0; i < frames; ++i) {
                    const float s = Sample(bytes);
                    // The sample is read before it is replaced, so the finite flag never shifts
                    // how the later bytes are interpreted.
                    input[c][i] = finite && !std::isfinite(s) ? 0.0f : s;
                }
                in[c].samples = input[c].data();
                in[c].frames = static_cast<std::int32_t>(frames);
                in[channels + c] = in[c];
                out[c].samples = output[c].data();
                out[c].frames = static_cast<std::int32_t>(frames);
            }
            effect->SetActProcessSize(frames);
            effect->SetProcessPosition(position);
            effect->Execute(in.data(), out.data());
            position += frames;
            // Looks only at the frames just processed; beyond them the buffer still holds older
            // output. Blocks fed non-finite samples go unchecked.
            if (finite)
                for (int c = 0; c < channels; ++c)
                    for (long i = 0; i < frames; ++i)
                        if (!std::isfinite(output[c][i]))
                            std::abort();
        }
        }
    }
    return 0;
}
