#pragma once
// The tags and the sample layout of one loop file. Parsing reads the file;
// setters change only the parser, until a writer stores them in a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Plinthe/Formats/BasicTaggingChunk.h"
#include "Plinthe/Formats/FormatInfo.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IFileParser : public zeltrix::CSharedObject {
public:
    // What parse() reads; any combination.
    enum : std::uint32_t {
        kFormatInfo = 1u << 0,
        kBasicTaggingInfo = 1u << 1,
        kTransients = 1u << 2,
        kFileInfo = 1u << 3,
        kTimeSignature = 1u << 4,
        kInstrument = 1u << 5,
        kGenre = 1u << 6,
        kDescriptors = 1u << 7,
        kTransientSettings = 1u << 8, // forced division and detection percentage
        kParseAll = 0xFFFFFFFFu,
    };

    static constexpr std::size_t kTagTextSize = 50; // 49 bytes of text and a terminator

    using FormatInfo = loop::FormatInfo;

    // One slice point of a loop; only the sample position matters for playback.
    struct TransientStruct {
        std::uint32_t mReserved0 = 0;
        std::uint32_t mVersion = 1;
        std::int16_t mType = 0; // 0 detected, 1 placed or moved by the user
        std::int16_t mPad = 0;
        std::uint32_t mSamplePosition = 0;
        std::uint32_t mReserved1 = 0;
        std::uint32_t mReserved2 = 0;
    };

    struct FileInformation {
        std::string mFileName;
        std::string mAuthor;
        std::string mCopyright;
        std::string mComment;
        bool operator==(const FileInformation&) const = default;
    };

    struct TimeSignature {
        std::int16_t mTop = 4;
        std::int16_t mBottom = 4;
    };

    struct InstrumentStruct {
        char mCategory[kTagTextSize] = {};
        char mInstrument[kTagTextSize] = {};
    };

    struct GenreStruct {
        char mGenre[kTagTextSize] = {};
    };

    struct DescriptorStruct {
        char mDescriptor[kTagTextSize] = {};
    };

    ~IFileParser() override = default;

    // Reads the requested parts of the file; parts set on this parser since
    // are kept. Idempotent; throws zeltrix::CException for a file whose audio
    // cannot be read. A damaged tag reads as absent and leaves a warning.
    virtual void parse(std::uint32_t parts) = 0;

    // Getters fill their argument and answer true when the file (or a setter)
    // supplied the record; otherwise they leave it untouched and answer false.
    virtual bool getFormatInfo(FormatInfo& format) const = 0;
    virtual void setFormatInfo(const FormatInfo& format) = 0;
    virtual std::uint64_t getSampleLengthInBytes() const = 0;
    virtual std::uint64_t getSampleOffset() const = 0;

    virtual bool getBasicTaggingChunk(tagging::BasicTaggingChunk& chunk) const = 0;
    virtual void setBasicTaggingChunk(const tagging::BasicTaggingChunk& chunk) = 0;
    virtual bool getFileInformation(FileInformation& information) const = 0;
    virtual void setFileInformation(const FileInformation& information) = 0;
    virtual bool getTimeSignature(TimeSignature& signature) const = 0;
    virtual void setTimeSignature(const TimeSignature& signature) = 0;
    virtual bool getInstrument(InstrumentStruct& instrument) const = 0;
    virtual void setInstrument(const InstrumentStruct& instrument) = 0;
    virtual bool getGenre(GenreStruct& genre) const = 0;
    virtual void setGenre(const GenreStruct& genre) = 0;
    virtual bool getDescriptors(std::vector<DescriptorStruct>& descriptors) const = 0;
    virtual void setDescriptors(const std::vector<DescriptorStruct>& descriptors) = 0;
    virtual bool getTransients(std::vector<TransientStruct>& transients) const = 0;
    virtual void setTransients(const std::vector<TransientStruct>& transients) = 0;

    // Beats of the loop as tagged (0 when untagged).
    virtual std::uint32_t getNumberOfBeats() const = 0;
    virtual void setNumberOfBeats(std::uint32_t beats) = 0;
    // The tagged number of beats, or an estimate from the audio for an untagged file.
    virtual std::uint32_t getNaturalNumberOfBeats() = 0;
    // Whether getNaturalNumberOfBeats answers without reading the audio (tagged, or found before).
    virtual bool knowsNaturalNumberOfBeats() const { return true; }

    // 0 for free detection, otherwise a slice on every 1/n note.
    virtual std::int16_t getForceDivisionsAt() const = 0;
    virtual void setForceDivisionsAt(std::int16_t division) = 0;
    // Detection sensitivity, 0 to 100 percent.
    virtual float getTransientDetectionPercentage() const = 0;
    virtual void setTransientDetectionPercentage(float percentage) = 0;
    // Finds the transients in the audio with the current division and sensitivity.
    virtual void deriveTransients() = 0;

    // The rate at which the engine plays the file, for the converted lengths and positions.
    virtual void setSampleRateConversion(double rate) = 0;
    virtual std::uint64_t getSRConvertedSampleLengthInBytes() const = 0;
    virtual bool getSRConvertedTransients(std::vector<TransientStruct>& transients) const = 0;

    // Damage the last parse of each part found but read past: a damaged tag reads
    // as absent, a cut-off chunk after whole sound data is ignored. For the user to see.
    virtual std::vector<std::string> getWarnings() const = 0;
};

using IFileParserRef = zeltrix::CSharedObjectRef<IFileParser>;

static_assert(sizeof(IFileParser::TransientStruct) == 24);
static_assert(offsetof(IFileParser::TransientStruct, mVersion) == 4);
static_assert(offsetof(IFileParser::TransientStruct, mType) == 8);
static_assert(offsetof(IFileParser::TransientStruct, mSamplePosition) == 12);
static_assert(sizeof(IFileParser::InstrumentStruct) == 100);

} // namespace loop
