#pragma once
// Our private tag chunks and the common metadata chunks of other tools. Each of
// our chunks starts with a 16-bit version; a version we do not know is ignored
// (nullopt), a chunk whose lengths do not add up throws zeltrix::CException.
// Everything is big-endian, except the WAVE chunks, which are little-endian.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/IFileParser.h"

namespace loop {

class CTagChunkCodec {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Input = std::span<const std::uint8_t>;

    static constexpr std::uint32_t kBasicChunkID = byteorder::fourCC("PLbt");
    static constexpr std::uint32_t kFileInfoChunkID = byteorder::fourCC("PLfi");
    static constexpr std::uint32_t kTimeSignatureChunkID = byteorder::fourCC("PLts");
    static constexpr std::uint32_t kInstrumentChunkID = byteorder::fourCC("PLin");
    static constexpr std::uint32_t kGenreChunkID = byteorder::fourCC("PLgn");
    static constexpr std::uint32_t kDescriptorsChunkID = byteorder::fourCC("PLds");
    static constexpr std::uint32_t kTransientsChunkID = byteorder::fourCC("PLtr");
    static constexpr std::uint32_t kTransientSettingsChunkID = byteorder::fourCC("PLtd");
    static constexpr std::uint16_t kVersion = 1;

    struct TransientSettings {
        std::int16_t mDivision = 0;
        float mPercentage = 50.0f;
    };

    // What a WAVE file's "acid" loop chunk says.
    struct WaveLoopInfo {
        bool mOneShot = false;
        bool mHasRootNote = false;
        std::uint16_t mRootNote = 60;
        std::uint32_t mNumberOfBeats = 0;
        std::uint16_t mMeterDenominator = 4;
        std::uint16_t mMeterNumerator = 4;
        float mTempo = 0.0f;
    };

    static bool isOurChunk(std::uint32_t id);

    static Bytes encodeBasic(const tagging::BasicTaggingChunk& chunk);
    static std::optional<tagging::BasicTaggingChunk> decodeBasic(Input data);
    static Bytes encodeFileInformation(const IFileParser::FileInformation& information);
    static std::optional<IFileParser::FileInformation> decodeFileInformation(Input data);
    static Bytes encodeTimeSignature(const IFileParser::TimeSignature& signature);
    static std::optional<IFileParser::TimeSignature> decodeTimeSignature(Input data);
    static Bytes encodeInstrument(const IFileParser::InstrumentStruct& instrument);
    static std::optional<IFileParser::InstrumentStruct> decodeInstrument(Input data);
    static Bytes encodeGenre(const IFileParser::GenreStruct& genre);
    static std::optional<IFileParser::GenreStruct> decodeGenre(Input data);
    static Bytes encodeDescriptors(const std::vector<IFileParser::DescriptorStruct>& descriptors);
    static std::optional<std::vector<IFileParser::DescriptorStruct>> decodeDescriptors(Input data);
    static Bytes encodeTransients(const std::vector<IFileParser::TransientStruct>& transients);
    static std::optional<std::vector<IFileParser::TransientStruct>> decodeTransients(Input data);
    static Bytes encodeTransientSettings(const TransientSettings& settings);
    static std::optional<TransientSettings> decodeTransientSettings(Input data);

    // A standard AIFF text chunk ("NAME", "AUTH", "(c) ", "ANNO"): plain text, no terminator needed.
    static std::string decodeText(Input data);
    // A WAVE "LIST" chunk of type "INFO" into the four texts; other lists give nullopt.
    static std::optional<IFileParser::FileInformation> decodeWaveInfoList(Input data);
    static std::optional<WaveLoopInfo> decodeWaveLoopChunk(Input data);

    // Copies at most 49 bytes of text into a 50-byte field and terminates it.
    static void copyTagText(char (&field)[IFileParser::kTagTextSize], std::string_view text);
};

} // namespace loop
