#pragma once
// An audio source read from a loop file: its lengths, kind and root note come
// from the file's format and tags; the engine and the readers reach the file's
// parser and sample data through it.
#include <atomic>
#include <filesystem>
#include <mutex>

#include "Plinthe/CPeaks.h"
#include "Plinthe/IAudioSource.h"
#include "Plinthe/IFile.h"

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

    IFileRef getFile() const { return m_file; }
    IFileDataRef getFileData() const { return m_file->getFileDataRef(); }
    const std::filesystem::path& getPath() const { return m_path; }
    std::uint32_t getNumberOfChannels() const { return m_format.mChannelsPerFrame; }
    double getFramesPerSecond() const { return m_format.mSampleRate; }
    std::uint64_t getLengthInFrames() const { return m_frames; }
    const FormatInfo& getFormatInfo() const { return m_format; }
    // Beats per minute at the tagged length; the file's own tempo for untagged WAVE loops.
    double getTempo() const;

    // Reads the file again after it changed on disk; only while no other thread
    // uses the source (after a save, with the preview stopped).
    void reloadFile();
    // Loads a range of interleaved samples of the source's own format ahead of playback.
    void readAhead(std::uint64_t firstSample, std::uint64_t lastSample);

    // The waveform overview drawn for the source, once made.
    void setPeaks(const CPeaksRef& peaks);
    CPeaksRef getPeaks() const;

    // The loop file behind any audio source; empty for sources without a file.
    static IFileRef fileOf(const IAudioSource* source);

    // True for AIFF or AIFF-C (WAVE) files, judged by their first bytes, or by the
    // extension when the file cannot be read.
    static bool isFileAIFF(const std::filesystem::path& path);
    static bool isFileWAVE(const std::filesystem::path& path);

private:
    void load();

    std::filesystem::path m_path;
    IFileRef m_file;
    FormatInfo m_format;
    std::uint64_t m_frames = 0;
    tagging::BasicTaggingChunk m_basic {};
    bool m_hasBasic = false;
    float m_taggedTempo = 0.0f;
    mutable std::once_flag m_beatsOnce;
    mutable std::uint32_t m_naturalBeats = 0;
    mutable std::mutex m_peaksMutex;
    CPeaksRef m_peaks;
};

using CFileAudioSourceRef = zeltrix::CSharedObjectRef<CFileAudioSource>;

} // namespace loop
