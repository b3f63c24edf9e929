#pragma once
// Renders a song faster than real time into files: the whole mix into one
// stereo AIFF file, each audible row into its own AIFF file (stereo, or two
// mono files "L" and "R"), or the mix into the sound track of a copy of the
// song's movie. The engine renders buffer by buffer on the calling thread
// (manual pull) while the sequencer's tick runs there too, so that sections,
// automation and tempo are cued exactly as in playback.
//
// Files are written beside their targets and put in place only when the
// whole export has succeeded: a failed or cancelled export leaves every
// earlier file as it was. Main thread; cancelExport from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Document/DocumentTypes.h"
#include "Engine/IEngine.h"
#include "Engine/IEngineRecorder.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/Formats/IFileWriter.h"

class ExportWriterThread;
class LoopModel;
class LoopRow;
class SequencerHost;
class VideoSource;
struct ExportProgress;

// The tags of the exported files.
struct ExportTagData {
    bool oneShot = false; // the flag: no beats and no key, file type 2
    std::int32_t key = 0;
    LoopTimeSignature timeSignature { 4, 4 };
    std::int32_t beats = 0;
};

class ExportManager : public foundation::Object {
public:
    // Result codes.
    enum : long {
        kExportDone = 0,
        kExportFailed = 1000000,
        kMovieFlattenFailed = 1000001,
        kMovieDestinationNotRemoved = 1000002,
        kMovieCopyFailed = 1000003,
        kMoviePermissionsFailed = 1000004,
        kMovieSaveFailed = 1000005,
        kMovieSoundTrackNotRemoved = 1000006,
        kMovieIsDVStream = 1000007,
        kExportCancelled = 1000008, // internal: the exports answer 0
        kExportWriterFailed = 1000009,
    };
    // Gain-reduction modes.
    enum : int { kGainReductionNone = 1, kGainReductionMinimum = 2, kGainReductionNormalize = 3 };

    static foundation::Ref<ExportManager> create();
    ~ExportManager() override;

    // The transport whose engine renders and whose sequencer cues (not owned; null: nothing exports).
    void setHost(SequencerHost* host) { m_host = host; }

    long doMixedExportTo(const std::filesystem::path& path, LoopModel* model, double startBeat, double lengthInBeats,
        int bitWidth, bool dualMono, const ExportTagData& tags);
    long doTrackExportTo(const std::filesystem::path& folder, LoopModel* model, double startBeat, double lengthInBeats,
        int bitWidth, bool dualMono, const ExportTagData& tags);
    long doQTExportFrom(VideoSource* movie, const std::filesystem::path& destination, LoopModel* model,
        double lengthInBeats, bool withMovieAudio, bool flattenMovie);
    // Why the last movie export failed, in the movie writer's words (the streams a QuickTime movie cannot
    // hold, a full disk ...); empty when it succeeded or the failure has no words beyond its code.
    const std::string& movieFailureReason() const { return m_movieFailureReason; }
    void cancelExport() { m_cancelManualPull.store(true); }
    bool exportIsInProgress() const { return m_exportInProgress.load(); }
    void setExportInProgress(bool inProgress) { m_exportInProgress.store(inProgress); }

    // Questions a host asks before an export.
    bool haveAllAudioSourcesOnline(LoopModel* model) const;
    double computeTracksExportLength(LoopModel* model, bool respectSelection) const;
    double computeMixExportLength(LoopModel* model, bool respectSelection) const;
    // Bytes free on the volume of the path (or of its folder); 0 when unknown.
    static double calcFreeDiskSpace(const std::filesystem::path& path, bool deleteLastComponent);
    bool haveDiskSpaceForMixExport(LoopModel* model, const std::filesystem::path& path, int bitWidth) const;
    bool haveDiskSpaceForTrackExport(LoopModel* model, const std::filesystem::path& folder, int bitWidth) const;
    bool haveDiskSpaceForQTExport(LoopModel* model, VideoSource* movie, const std::filesystem::path& path) const;
    double calcSpaceNeededForAudio(LoopModel* model, int bitWidth, bool allTracks) const;
    std::vector<std::filesystem::path> pathsForExportTo(
        const std::filesystem::path& folder, LoopModel* model, bool dualMono) const;
    // The row's name made safe as a file name (no separators, control
    // characters or leading dots), then "." + channel, then "." + extension.
    std::string fileNameForLoopRow(const LoopRow* row, const std::string& channel) const;
    static bool getQTFormatCanHaveAudio(const std::string& fileName);
    // Judged by content: a raw DV stream, whatever the name says.
    static bool getOriginalIsDVStream(const std::filesystem::path& path);

    static std::string leftChannelSuffix() { return "L"; }
    static std::string rightChannelSuffix() { return "R"; }
    const std::string& audioFileExtension() const { return m_audioFileExtension; }
    void setAudioFileExtension(const std::string& extension) { m_audioFileExtension = extension; }
    int gainReductionMode() const { return m_gainReductionMode; }
    // Modes 2 and 3 are not supported: refused with a parameter assertion, the mode unchanged.
    void setGainReductionMode(int mode);
    // Takes the mode from the user default LoopExportStyle; a stored 2 or 3 keeps the mode.
    void setUpExportGain();
    float computeAttenuationFromModel(LoopModel* model) const;
    float computeTrackAttenuation(LoopRow* row) const;

    // Whether the sequencer is ticked before the next buffer of a manual pull (positions in frames, the
    // buffer's frames those of the last one): as often as its timer ticks it in playback, so that no buffer
    // renders past what the last tick cued ahead.
    static bool sequencerTickDue(double position, double lastTick, double bufferFrames, double sampleRate);

private:
    class RenderSession;
    class ExportInProgress;
    struct MixLength;

    ExportManager();
    void setUpParser(int bitWidth, std::uint32_t channels);
    void setBasicChunkData(const ExportTagData& tags);
    void setUpMiddlemanForExport(LoopModel* model);
    void prerollMiddlemanForExport(LoopModel* model);
    void setUpMiddlemanForRealTime();
    // framesPerFile: what the mix delivered, to which every file is brought at the end (none: as written).
    long pullAudioManuallyFrom(
        double fromBeat, double toBeat, double sampleRate, LoopModel* model, const MixLength* framesPerFile = nullptr);
    // The whole render of the mix into one file, its recorder started at once or at the first beat.
    long renderMixInto(const loop::IFileWriterRef& file, LoopModel* model, const loop::IEngineRef& engine,
        double fromBeat, double toBeat, bool startAtOnce);
    void report(LoopModel* model, const ExportProgress& progress);
    // Rows that a track export writes, in order.
    std::vector<std::uint32_t> rowsToExport(LoopModel* model) const;
    std::vector<std::string> uniqueFileNames(LoopModel* model, const std::vector<std::uint32_t>& rows) const;

    SequencerHost* m_host = nullptr;
    std::string m_audioFileExtension = "aif";
    int m_gainReductionMode = kGainReductionNone;
    std::atomic<bool> m_cancelManualPull { false };
    std::atomic<bool> m_exportInProgress { false };
    loop::IFileParserRef m_parser;
    // The files' writer of the export under way.
    std::unique_ptr<ExportWriterThread> m_writer;
    // Bytes of one frame of the mix as a track export counts it.
    std::uint32_t m_mixFrameBytes = 1;
    std::string m_movieFailureReason;
};
