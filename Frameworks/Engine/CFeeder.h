#pragma once
// The plain feeder: plays one section's converted sample data into a mixer
// track, looping or once, with the fades around switches, the record-preview
// mode and the track's shared tempo state. The stretching feeder derives from
// it. Rendering runs on the render thread and never allocates or blocks.
#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/CoreAudioTypes.h"
#include "Audio/StreamFormats.h"
#include "Document/DocumentTypes.h"
#include "Engine/IEngineTrack.h"
#include "Engine/IFeeder.h"
#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/IO/IFileData.h"
#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class CEngine;
class CEngineTrack;
struct STrackTempoState;

class CFeeder : public IFeeder {
public:
    // The integer is not used.
    CFeeder(const CAudioSectionRef& section, IEngineTrack* track, int unused = 0);
    // Takes the section, data, format, flags, positions and offsets of the given
    // feeder when it is a CFeeder; fresh fade windows and overload time stamp.
    explicit CFeeder(const IFeederRef& feeder);
    ~CFeeder() override;

    IEngineTrack* getTrack() override;
    bool getLoopingState() override;
    void setLoopingState(bool looping) override;
    bool getStretchingState() override;
    // Throws CParamException: only a stretching feeder may change its mode.
    void setStretchingState(bool stretching) override;
    void getBasicDescription(AudioStreamBasicDescription* outFormat) override;
    void setAdditionalAudioSection(const CAudioSectionRef& section) override;
    bool refersToAudioSection(const CAudioSectionRef& section) override;
    KVAudioSupplierProcPtr getSupplier() override;
    OSStatus audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers) override;
    void startFadeIn(double start, double end) override;
    void startFadeOut(double start, double end) override;
    double getFadeTime() override;
    // Render thread: paramErr, and the buffers untouched, for a channel count other than 1 or 2.
    OSStatus doFadeInsAndOuts(
        double sampleTime, unsigned long channels, unsigned long frames, float** buffers) noexcept override;
    // Resets the track's tempo state; the sample is not used.
    void setPlayheadToSample(double sample) override;
    void setCueFrameTime(double cueSampleTime, double cueBeat) override;
    void setInitialOffset(double offsetSamples, double offsetBeats) override;
    void setPitchShift(double ratio) override;
    void setSpeedMultiplier(double multiplier) override;
    double beatsToSamplesRelative(double beats) override;

    // Host time in nanoseconds; tests give a clock of their own.
    using Clock = std::uint64_t (*)(void* context) noexcept;
    // Control thread, before rendering: the clock that spaces disk-overload posts (null: the host's).
    void setClock(Clock clock, void* context) noexcept;

    virtual void forgetAudioSection(const CAudioSectionRef& section);
    virtual bool refersToNoAudioSections();
    // True when the first section plays that source.
    virtual bool refersToAudioSource(IAudioSourceRef source);
    // The first section, or none.
    const CAudioSectionRef& getAudioSection() const { return m_section; }
    // Format and length again from the parser, as the file itself describes them.
    virtual void resetAudioState();
    // Parser and data again from the own section's source, converted to the
    // engine's output rate; without a section a 512-frame silent format.
    virtual void reloadFromAudioSource();
    virtual void setTrackInputSampleRate(double rate);
    // Control side, for a feeder made to take the place of one that may be playing: it goes on
    // from where that one is. A plain feeder reads where the sample time puts it: nothing to take.
    virtual void takeOverFrom(const CFeeder& replaced);

    // Loads the sample data whole when it was set up for streaming while the engine rendered offline.
    void loadForPlayback();

    void setIsPreviewFeeder(bool isPreview);
    bool getIsPreviewFeeder() const { return m_isPreviewFeeder; }

    // Reads interleaved samples first to last (inclusive) of the converted data
    // into the output channels, starting destinationOffset interleaved samples in.
    // Data not loaded yet gives silence and a rate-limited "Disk Overload".
    void readSamplesIntoFloatBuffer(std::uint64_t first, std::uint64_t last, unsigned long channels, float** buffers,
        std::uint64_t destinationOffset);
    // Converts count interleaved samples (the first of them at interleaved index
    // firstIndex) into the output channels: 16-bit integers scaled by 1/32768,
    // floats copied; a mono file feeds every channel.
    void incomingToFloatBuffer(const void* source, std::uint64_t firstIndex, std::uint64_t count,
        unsigned long channels, float** buffers, std::uint64_t destinationOffset);
    // Applies the tempo state's pending change at its change time.
    void doChangeTempo();
    double samplesToBeatsRelative(double samples);
    double beatsToSamples(float tempo, double beats);
    double samplesToBeats(float tempo, double samples);

    // The render entry of every track: switches from the current feeder to the
    // cued one at the switch sample, with the fades, then lets the current feeder fill.
    static OSStatus feederAudioSupplierHelper(
        void* context, Float64 sampleTime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean* isSilence);

    // 1 when the processor has the vector unit the stretch kernels use; settled once per process.
    static std::int32_t m_hasAltiVec;

    // The layout the feeders read: 16-bit signed integers for files of at most
    // 16 bits per channel, else 32-bit floats, native-endian, at the given rate.
    static FormatInfo wantedOutputFormat(const FormatInfo& fileFormat, double rate);

protected:
    // Applies a pending tempo change that falls before the end of this block; one already
    // passed applies at the block's start. True when one was applied.
    bool applyPendingTempoChange(double sampleTime, unsigned long frames);
    // Re-anchors the tempo state at changeTime so that beats run on without a jump at the new tempo.
    void changeTempoAt(float newTempo, double changeTime);
    CEngine* getOwningEngine() const;
    // Takes the rate the owning engine feeds its tracks at now (the export rate while it
    // pulls manually); unchanged without an engine.
    void followEngineSampleRate();
    // Sets up the file data's conversion to the wanted format at the rate unless it already delivers it.
    void setUpConversion(double rate);
    static void writeSilence(unsigned long channels, float** buffers, std::uint64_t firstFrame, std::uint64_t frames);

    CAudioSectionRef m_section;
    std::vector<CAudioSectionRef> m_sections;
    IFileParserRef m_fileParser;
    IFileDataRef m_fileData;
    IEngineTrack* m_track = nullptr;
    FormatInfo m_format;
    std::int32_t m_numBeats = 0;
    bool m_looping = true;
    bool m_stretching = false;
    // Positions are 64-bit so that a long session does not wrap them.
    std::int64_t m_readPosition = 0;
    std::int32_t m_fadeLength = 0;
    double m_fadeInStart = -1.0;
    double m_fadeInEnd = -1.0;
    double m_fadeOutStart = -1.0;
    double m_fadeOutEnd = -1.0;
    std::int64_t m_length = 0;
    std::int64_t m_cueFrame = 0;
    double m_initialOffset = 0.0;
    double m_pitchRatio = 1.0;
    double m_cueBeat = 0.0;
    double m_initialOffsetBeats = 0.0;
    double m_engineSampleRate = kDefaultStreamFormat.mSampleRate;
    STrackTempoState* m_tempoState = nullptr;
    bool m_isPreviewFeeder = false;
    double m_speedMultiplier = 1.0;
    std::uint64_t m_lastDiskOverloadTime = 0;
    // The track as an engine track, when it is one (settled at construction).
    CEngineTrack* m_engineTrack = nullptr;
    // While the engine renders offline, samples not in memory stream from the file through this window
    // of the converted data: interleaved samples from m_streamFirst on, m_streamCount of them.
    std::unique_ptr<std::uint8_t[]> m_streamWindow;
    std::size_t m_streamWindowBytes = 0;
    std::uint64_t m_streamFirst = 0;
    std::uint64_t m_streamCount = 0;
    // Feeders of the engine's movie track stay quiet about disk overloads (settled at reload).
    bool m_isMovieTrackFeeder = false;

private:
    void initialiseFromTrack(IEngineTrack* track);
    bool postsDiskOverload();

    Clock m_clock = nullptr;
    void* m_clockContext = nullptr;
};

using CFeederRef = zeltrix::CSharedObjectRef<CFeeder>;

} // namespace loop
