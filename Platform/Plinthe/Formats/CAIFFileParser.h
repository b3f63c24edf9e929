#pragma once
// The parser of loop files: AIFF and AIFF-C (integer and float samples in
// either byte order) and WAVE (PCM, float, extensible), with our tag chunks and
// the common metadata chunks of other tools. Thread-safe: the engine may parse
// while the tagging side reads and sets tags.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Plinthe/Formats/CChunkWalker.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/Formats/IFileParser.h"

namespace loop {

class IFileData;

class CAIFFileParser : public IFileParser {
public:
    // The sensitivity of transient detection until a loop's own is set.
    static constexpr float kDefaultDetectionPercentage = 50.0f;

    // When dates of stored files are fixed up on reading (kept for the song archive).
    static bool gFixupDates;

    // A parser of no file: it only holds a format and tags for a writer.
    CAIFFileParser();
    explicit CAIFFileParser(const std::filesystem::path& path);
    // A parser of the file open at the bytes (named path): every read of the file goes there,
    // never to whatever file has the name by then.
    CAIFFileParser(const std::filesystem::path& path, std::shared_ptr<const CByteSource> bytes);
    // A parser of the file behind the file data; of no file when it has none.
    explicit CAIFFileParser(const zeltrix::CSharedObjectRef<IFileData>& data);
    ~CAIFFileParser() override;

    void parse(std::uint32_t parts) override;
    // Parses bytes already in hand instead of the file (checks and fuzzing).
    void parse(const CByteSource& source, std::uint32_t parts);

    bool getFormatInfo(FormatInfo& format) const override;
    void setFormatInfo(const FormatInfo& format) override;
    std::uint64_t getSampleLengthInBytes() const override;
    std::uint64_t getSampleOffset() const override;

    bool getBasicTaggingChunk(tagging::BasicTaggingChunk& chunk) const override;
    void setBasicTaggingChunk(const tagging::BasicTaggingChunk& chunk) override;
    bool getFileInformation(FileInformation& information) const override;
    void setFileInformation(const FileInformation& information) override;
    bool getTimeSignature(TimeSignature& signature) const override;
    void setTimeSignature(const TimeSignature& signature) override;
    bool getInstrument(InstrumentStruct& instrument) const override;
    void setInstrument(const InstrumentStruct& instrument) override;
    bool getGenre(GenreStruct& genre) const override;
    void setGenre(const GenreStruct& genre) override;
    bool getDescriptors(std::vector<DescriptorStruct>& descriptors) const override;
    void setDescriptors(const std::vector<DescriptorStruct>& descriptors) override;
    bool getTransients(std::vector<TransientStruct>& transients) const override;
    void setTransients(const std::vector<TransientStruct>& transients) override;

    std::uint32_t getNumberOfBeats() const override;
    void setNumberOfBeats(std::uint32_t beats) override;
    std::uint32_t getNaturalNumberOfBeats() override;
    bool knowsNaturalNumberOfBeats() const override;

    std::int16_t getForceDivisionsAt() const override;
    void setForceDivisionsAt(std::int16_t division) override;
    float getTransientDetectionPercentage() const override;
    void setTransientDetectionPercentage(float percentage) override;
    void deriveTransients() override;

    void setSampleRateConversion(double rate) override;
    std::uint64_t getSRConvertedSampleLengthInBytes() const override;
    bool getSRConvertedTransients(std::vector<TransientStruct>& transients) const override;
    std::vector<std::string> getWarnings() const override;

    // For the writer and the sources.
    const std::filesystem::path& getPath() const { return m_path; }
    // The bytes of the parser's file: those it was made with, else the file at its path opened
    // now. Throws zeltrix::CException for a parser of no file or a file that cannot be opened.
    std::shared_ptr<const CByteSource> openBytes() const;
    CChunkWalker::EContainer getContainer() const;
    // Chunks of an AIFF source that a rewrite copies through unchanged.
    std::vector<SChunk> getPassThroughChunks() const;
    // The sample size the file declares: 12 for 12-bit samples, which the format
    // holds in 16-bit words; the format's width for a parser of no file.
    std::uint32_t getStoredBitsPerSample() const;
    // Tempo the file states (WAVE loop chunk), 0 when none.
    float getTaggedTempo() const;
    // The whole sound as mono floats (the channels' average).
    // The samples mixed to one channel; none for a parser without a file.
    struct MonoSamples {
        // A heap block that starts on a large page where it holds one or more (see readMonoSamples); the
        // samples lie in it from `data` on.
        std::unique_ptr<void, void (*)(void*)> block { nullptr, std::free };
        float* data = nullptr;
        std::size_t frames = 0;
    };
    MonoSamples readMonoSamples() const;
    std::uint64_t sampleFramesLocked() const;
    // The onsets at the sensitivity, from the cache at the default one, else found in the samples.
    std::vector<std::uint32_t> onsetsLocked(const MonoSamples& mono, float sensitivity);

private:
    void parseLocked(const CByteSource& source, std::uint32_t parts);
    void readFormat(const CChunkWalker& walker);
    void readTags(const CChunkWalker& walker, std::uint32_t parts);
    bool wants(std::uint32_t parts, std::uint32_t part) const { return (parts & part) && !(m_edited & part); }
    // Chunks read by every parse (the container, the WAVE loop chunk) file their warnings here.
    static constexpr std::uint32_t kAlwaysRead = 0;
    void warn(std::uint32_t part, const std::string& message);
    void markEdited(std::uint32_t part) { m_edited |= part; }
    // Every tag record is read and written whole under the lock; a write marks its part edited.
    template <class T> bool getTag(const std::optional<T>& tag, T& copy) const
    {
        std::lock_guard lock(m_mutex);
        if (!tag)
            return false;
        copy = *tag;
        return true;
    }
    template <class T> void setTag(std::optional<T>& tag, const T& value, std::uint32_t part)
    {
        std::lock_guard lock(m_mutex);
        tag = value;
        markEdited(part);
    }
    std::uint32_t numberOfBeatsLocked() const;

    std::filesystem::path m_path;
    // Null: the file is opened at its path for each read.
    std::shared_ptr<const CByteSource> m_bytes;
    mutable std::mutex m_mutex;
    std::uint32_t m_edited = 0; // parts set through setters, which parsing keeps

    CChunkWalker::EContainer m_container = CChunkWalker::kUnknown;
    std::vector<SChunk> m_passThrough;
    std::optional<FormatInfo> m_format;
    std::uint32_t m_storedBitsPerSample = 0; // 0: the format's own width
    std::uint64_t m_sampleOffset = 0;
    std::uint64_t m_sampleLengthInBytes = 0;
    double m_conversionRate = 0.0;

    std::optional<tagging::BasicTaggingChunk> m_basic;
    std::optional<FileInformation> m_fileInformation;
    std::optional<TimeSignature> m_timeSignature;
    std::optional<InstrumentStruct> m_instrument;
    std::optional<GenreStruct> m_genre;
    std::optional<std::vector<DescriptorStruct>> m_descriptors;
    std::optional<std::vector<TransientStruct>> m_transients;
    std::int16_t m_division = 0;
    float m_percentage = kDefaultDetectionPercentage;
    float m_taggedTempo = 0.0f;
    std::uint32_t m_estimatedBeats = 0;
    // The onsets at the default sensitivity, found once for the file's audio: an untagged loop's beats are
    // estimated from them and its transients usually are them.
    std::optional<std::vector<std::uint32_t>> m_defaultOnsets;
    std::vector<std::pair<std::uint32_t, std::string>> m_warnings; // part and message
};

} // namespace loop
