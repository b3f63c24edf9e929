#pragma once
// An audio source: a loop, a one-shot or a third kind of sound. Sources read
// from a file answer their loop file, sample data and format; sources made in
// memory and offline placeholders answer empty references and zero lengths.
// The accessors may lock: the render thread uses the file data it was given
// instead.
#include <cstdint>

#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/IO/IFile.h"
#include "Plinthe/Peaks/CPeaks.h"
#include "Plinthe/Sources/IMediaSource.h"

namespace loop {

class IAudioSource : public IMediaSource {
public:
    // Values of getKind().
    enum : std::int32_t { kKindLoop = 0, kKindOneShot = 1, kKindOther = 2 };

    ~IAudioSource() override = default;

    virtual double getLengthInBeats() const = 0;
    virtual double getLengthInSeconds() const = 0;
    // 0 loop, 1 one-shot, 2 a third kind.
    virtual std::int32_t getKind() const = 0;
    // MIDI note number of the recorded key; 60 when the file does not say.
    virtual std::int32_t getMidiRootNote() const { return 60; }

    // The loop file with its parser and sample data; empty without a file.
    virtual IFileRef getFile() const { return {}; }
    virtual IFileDataRef getFileData() const { return {}; }
    // The stream description of the source's own samples (rate 0 without audio).
    virtual FormatInfo getFormatInfo() const { return {}; }
    virtual std::uint64_t getLengthInFrames() const { return 0; }
    std::uint32_t getNumberOfChannels() const { return getFormatInfo().mChannelsPerFrame; }
    double getFramesPerSecond() const { return getFormatInfo().mSampleRate; }

    // Loads interleaved samples of the source's own format, first to last
    // inclusive, into the sample data set up for playback; sources without a
    // file have nothing to load.
    virtual void readAhead(std::uint64_t /*firstSample*/, std::uint64_t /*lastSample*/) { }

    // The waveform overview of the source, once made; sources without audio keep none.
    virtual void setPeaks(const CPeaksRef& /*peaks*/) { }
    virtual CPeaksRef getPeaks() const { return {}; }
};

using IAudioSourceRef = zeltrix::CSharedObjectRef<IAudioSource>;

} // namespace loop
