// Any bytes given as a loop file parse cleanly (with warnings for damage read
// past) or fail with the layer's exception; the records the parser then
// answers are readable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CMemoryByteSource.h"
#include "Zeltrix/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    loop::CMemoryByteSource source(data, size);
    zeltrix::CSharedObjectRef<loop::CAIFFileParser> parser = new loop::CAIFFileParser();
    try {
        parser->parse(source, loop::IFileParser::kParseAll);
    } catch (const zeltrix::CException&) {
        return 0;
    }
    loop::FormatInfo format;
    if (parser->getFormatInfo(format)
        && (!format.isSupported() || parser->getStoredBitsPerSample() > format.mBitsPerChannel
            || parser->getStoredBitsPerSample() == 0))
        __builtin_trap(); // a parse that succeeds must answer a usable format, and a sample size that fits it
    for (const std::string& warning : parser->getWarnings())
        if (warning.empty())
            __builtin_trap();
    std::vector<loop::IFileParser::TransientStruct> transients;
    parser->getTransients(transients);
    parser->setSampleRateConversion(48000.0);
    parser->getSRConvertedTransients(transients);
    (void)parser->getSRConvertedSampleLengthInBytes();
    std::vector<loop::IFileParser::DescriptorStruct> descriptors;
    parser->getDescriptors(descriptors);
    (void)parser->getPassThroughChunks();
    return 0;
}
