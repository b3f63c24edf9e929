// Each tag-chunk reader, chosen by the first byte, takes any chunk body: it
// decodes, ignores an unknown version, or fails with the layer's exception.
// What decodes encodes and decodes again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Zeltrix/CException.h"

using Codec = loop::CTagChunkCodec;

namespace {

// The first decode may drop or normalise parts of the body, so the body is never compared with the
// encoded bytes. The comparison is between the first encoding and the encoding of what it decodes
// to, which needs no equality operator on the records.
template <class Decode, class Encode> void roundTrip(Codec::Input body, Decode decode, Encode encode)
{
    const auto first = decode(body);
    // An empty result means the body was ignored, so there is no record to encode.
    if (!first)
        return;
    const auto bytes = encode(*first);
    const auto second = decode(bytes);
    if (!second || encode(*second) != bytes)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no reader to choose, and size - 1 below would wrap round.
    if (size == 0)
        return 0;
    const Codec::Input body(data + 1, size - 1);
    try {
        // The remainder maps every byte value to a case: 27 gives 7, the transient settings.
        switch (data[0] % 10) {
        case 0:
            roundTrip(body, Codec::decodeBasic, Codec::encodeBasic);
            break;
        case 1:
            roundTrip(body, Codec::decodeFileInformation, Codec::encodeFileInformation);
            break;
        case 2:
            roundTrip(body, Codec::decodeTimeSignature, Codec::encodeTimeSignature);
            break;
        case 3:
            roundTrip(body, Codec::decodeInstrument, Codec::encodeInstrument);
            break;
        case 4:
            roundTrip(body, Codec::decodeGenre, Codec::encodeGenre);
            break;
        case 5:
            roundTrip(body, Codec::decodeDescriptors, Codec::encodeDescriptors);
            break;
        case 6:
            roundTrip(body, Codec::decodeTransients, Codec::encodeTransients);
            break;
        case 7:
            roundTrip(body, Codec::decodeTransientSettings, Codec::encodeTransientSettings);
            break;
        case 8:
            (void)Codec::decodeWaveInfoList(body);
            break;
        // Decoding only, with no round trip. The text reader gets the same body, but runs only if
        // the loop chunk reader did not throw.
        default:
            (void)Codec::decodeWaveLoopChunk(body);
            (void)Codec::decodeText(body);
            break;
        }
    } catch (const zeltrix::CException&) {
    }
    return 0;
}
