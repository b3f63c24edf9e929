#pragma once
// One step of a slice's instruction list: reads one or two runs of the loop's
// sample data, forward or backward, and writes float frames to two outputs,
// copying, crossfading, fading or resampling. A record keeps its progress and
// its source pointers, so one instruction can be continued over several calls.
#include <cstdint>

namespace loop {

class CStretchFeederPrimitiveBase {
public:
    enum Kind : std::uint32_t {
        kEndMarker = 0,
        kSilence = 1,
        kCopy = 2,
        kCopyReverse = 3,
        kCrossfade = 4,
        kCrossfadeReverse1 = 5, // source 2 read backward
        kCrossfadeReverse2 = 6, // source 1 read backward
        kFadeIn = 7,
        kFadeOut = 8,
        kResample = 9,
    };

    virtual ~CStretchFeederPrimitiveBase();

    // Each takes the most frames the caller can accept and answers the frames produced.
    virtual unsigned copy(unsigned long frames) = 0;
    virtual unsigned copyReverse(unsigned long frames) = 0;
    virtual unsigned silence(unsigned long frames) = 0;
    virtual unsigned crossfade(unsigned long frames) = 0;
    virtual unsigned crossfadeReverse1(unsigned long frames) = 0;
    virtual unsigned crossfadeReverse2(unsigned long frames) = 0;
    virtual unsigned fadeOut(unsigned long frames) = 0;
    virtual unsigned fadeIn(unsigned long frames) = 0;
    virtual unsigned resample(unsigned long frames) = 0;
    virtual unsigned copyMono(unsigned long frames) = 0;
    virtual unsigned copyReverseMono(unsigned long frames) = 0;
    virtual unsigned crossfadeMono(unsigned long frames) = 0;
    virtual unsigned crossfadeReverseMono1(unsigned long frames) = 0;
    virtual unsigned crossfadeReverseMono2(unsigned long frames) = 0;
    virtual unsigned fadeOutMono(unsigned long frames) = 0;
    virtual unsigned fadeInMono(unsigned long frames) = 0;
    virtual unsigned resampleMono(unsigned long frames) = 0;
    // Produce exactly `frames` frames from the current pointers and done, moving the pointers but not done.
    virtual void copyMonoScalar(unsigned long frames) = 0;
    virtual void crossfadeMonoScalar(unsigned long frames) = 0;
    virtual void copyScalar(unsigned long frames) = 0;
    virtual void crossfadeScalar(unsigned long frames) = 0;
    virtual void setSrc1(const void* source) = 0;
    virtual void setSrc2(const void* source) = 0;
    // The interleaved sample data every source must stay inside, in samples; a read that would leave it
    // renders silence instead, and without data every instruction renders silence.
    virtual void setSampleData(const void* data, std::uint32_t sampleCount) = 0;
    // Sets a source as an interleaved sample index into the data; indices outside it are allowed and read
    // as silence.
    void setSrc1Index(std::int64_t sampleIndex) { m_src1 = sampleIndex; }
    void setSrc2Index(std::int64_t sampleIndex) { m_src2 = sampleIndex; }
    std::int64_t src1Index() const { return m_src1; }
    std::int64_t src2Index() const { return m_src2; }

    // Carries out the record's kind with the mono or the stereo operation and answers the frames produced.
    unsigned perform(unsigned long frames, std::uint32_t channelsPerFrame);

    std::uint32_t m_kind = kEndMarker;
    float* m_leftOut = nullptr;
    float* m_rightOut = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_done = 0;
    double m_resamplePosition = 0.0;
    double m_resampleStep = 0.0;
    std::uint32_t m_wrapLength = 0; // interleaved samples: audio length × channels per frame

protected:
    // The sources as interleaved sample indices into the data, so that they may move anywhere without
    // forming a pointer outside it.
    std::int64_t m_src1 = 0;
    std::int64_t m_src2 = 0;

    // Frames this call produces: the rest of the instruction, at most what the caller accepts.
    unsigned long framesThisCall(unsigned long frames) const;
};

} // namespace loop
