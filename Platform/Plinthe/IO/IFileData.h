#pragma once
// The sample data of a loop file, converted to the layout a reader asks for.
// The first four operations keep their order: set up the conversion, report
// it, test whether a range is loaded, and hand out the data. Positions are
// interleaved sample indices (frame × channels), the last one inclusive.
// isLoaded and getData without loading are safe on the render thread: they
// take no lock and never allocate.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "Plinthe/Formats/FormatInfo.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IFileData : public zeltrix::CSharedObject {
public:
    ~IFileData() override = default;

    // Converts length frames of source-format samples starting at byte
    // startOffset of the file into the destination format (rate, width,
    // channels and byte order as its flags say). reserved is 0. A length beyond
    // the file is cut to what the file holds. Throws for unsupported formats.
    virtual void setReadSetup(const FormatInfo& source, std::uint32_t length, std::uint32_t reserved,
        std::uint64_t startOffset, const FormatInfo& destination)
        = 0;
    // The setup in force; false when there is none.
    virtual bool getReadSetup(
        FormatInfo& source, std::uint32_t& length, std::uint64_t& startOffset, FormatInfo& destination) const = 0;
    virtual bool isLoaded(std::uint64_t first, std::uint64_t last) const noexcept = 0;
    // A pointer to the sample at first, valid until the next setup change;
    // lastAvailable is the last index available from first on without a gap.
    // loadNow loads the range first (never on the render thread). Null when
    // nothing at first is available.
    virtual const void* getData(std::uint64_t first, std::uint64_t last, std::uint64_t& lastAvailable, bool loadNow)
        = 0;

    void setReadSetup(
        const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset, const FormatInfo& destination)
    {
        setReadSetup(source, length, 0, startOffset, destination);
    }

    // Loads a range now (the background readers call this).
    virtual void load(std::uint64_t first, std::uint64_t last) = 0;
    // Interleaved samples of the current setup; 0 without one.
    virtual std::uint64_t getSampleCount() const noexcept = 0;
    // The file behind the data; empty for data of no file.
    virtual const std::filesystem::path& getPath() const = 0;

    // Makes a setup current as setReadSetup does, but loads nothing that needs no rate conversion: for
    // readers that stream the samples with readSamples (offline rendering). Setting the same setup up
    // later with setReadSetup loads it as that would.
    virtual void prepareReadSetup(
        const FormatInfo& source, std::uint32_t length, std::uint64_t startOffset, const FormatInfo& destination)
    {
        setReadSetup(source, length, startOffset, destination);
    }
    // Copies interleaved samples first to last of the current setup, in its layout, into destination:
    // from memory where they are loaded, otherwise read and converted from the file without keeping
    // them. Answers how many samples were copied (fewer past the end). Never on the render thread.
    virtual std::uint64_t readSamples(std::uint64_t first, std::uint64_t last, void* destination);
};

inline std::uint64_t IFileData::readSamples(std::uint64_t first, std::uint64_t last, void* destination)
{
    FormatInfo source, layout;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    std::uint64_t available = 0;
    const void* data = getReadSetup(source, length, offset, layout) ? getData(first, last, available, true) : nullptr;
    if (!data || available < first)
        return 0;
    const std::uint64_t count = std::min(available, last) - first + 1;
    std::memcpy(destination, data, static_cast<std::size_t>(count * layout.bytesPerSample()));
    return count;
}

using IFileDataRef = zeltrix::CSharedObjectRef<IFileData>;

} // namespace loop
