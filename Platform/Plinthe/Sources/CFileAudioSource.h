#pragma once
// An audio source read from a loop file: its lengths, kind and root note come
// from the file's format and tags; the engine and the readers reach the file's
// parser and sample data through it. Any thread may ask; reloading swaps the
// whole state at once, and those who hold the former file keep it.
#include <filesystem>
#include <mutex>

#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class CFileAudioSource : public IAudioSource {
public:
    // Throws zeltrix::CException when the file is not a readable AIFF or WAVE file.
    explicit CFileAudioSource(const std::filesystem::path& path);
    ~CFileAudioSource() override;

    std::string getURL() const override;
    double getLengthInBeats() const override;
    double getLengthInSeconds() const override;
    std::int32_t getKind() const override;
    std::int32_t getMidiRootNote() const override;

    IFileRef getFile() const override;
    IFileDataRef getFileData() const override;
    FormatInfo getFormatInfo() const override;
    std::uint64_t getLengthInFrames() const override;
    void readAhead(std::uint64_t firstSample, std::uint64_t lastSample) override;
    void setPeaks(const CPeaksRef& peaks) override;
    CPeaksRef getPeaks() const override;

    const std::filesystem::path& getPath() const { return m_path; }
    // Beats per minute at the tagged length; the file's own tempo for untagged WAVE loops.
    double getTempo() const;
    // Bytes of the whole file when it was read.
    std::uint64_t getFileLengthInBytes() const;

    // Reads the file again after it changed on disk. Feeders that hold the
    // former file and data keep playing them until they reload.
    void reloadFile();
    // The file's size or modification time differs from what the source knows.
    bool hasChangedOnDisk() const;
    // Takes the file's present size and modification time as known (after our own save).
    void setModDate();

    // True for AIFF or AIFF-C (WAVE) files, judged by their first bytes, or by the
    // extension when the file cannot be read.
    static bool isFileAIFF(const std::filesystem::path& path);
    static bool isFileWAVE(const std::filesystem::path& path);
    // Either of the two, from one read of the file's first bytes.
    static bool isFileAIFFOrWAVE(const std::filesystem::path& path);
    // The name ends in ".aif", ".aiff" or ".aifc", in any case.
    static bool hasAIFFExtension(const std::filesystem::path& path);
    // The same judgement from the first twelve bytes already read (size: how many there are).
    enum class AudioFileKind { kNone, kAIFF, kWAVE };
    static AudioFileKind audioFileKind(const std::uint8_t* header, std::size_t size, const std::filesystem::path& path);

private:
    struct FileStamp {
        std::uint64_t mSize = 0;
        std::int64_t mModified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::filesystem::path& path);
    void load();
    double lengthInSecondsLocked() const;

    const std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    IFileRef m_file;
    FormatInfo m_format;
    std::uint64_t m_frames = 0;
    tagging::BasicTaggingChunk m_basic {};
    bool m_hasBasic = false;
    float m_taggedTempo = 0.0f;
    FileStamp m_stamp;
    mutable bool m_naturalBeatsKnown = false;
    mutable std::uint32_t m_naturalBeats = 0;
    CPeaksRef m_peaks;
};

using CFileAudioSourceRef = zeltrix::CSharedObjectRef<CFileAudioSource>;

} // namespace loop
