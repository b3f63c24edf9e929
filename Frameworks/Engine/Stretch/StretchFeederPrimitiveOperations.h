#pragma once
// The instruction operations for one sample type; the 16-bit and the float
// record share them.
#include "Engine/Stretch/CStretchFeederPrimitiveBase.h"

#include <cstdint>

namespace loop {

template <typename Sample> class StretchFeederPrimitiveOperations : public CStretchFeederPrimitiveBase {
public:
    unsigned copy(unsigned long frames) override;
    unsigned copyReverse(unsigned long frames) override;
    unsigned silence(unsigned long frames) override;
    unsigned crossfade(unsigned long frames) override;
    unsigned crossfadeReverse1(unsigned long frames) override;
    unsigned crossfadeReverse2(unsigned long frames) override;
    unsigned fadeOut(unsigned long frames) override;
    unsigned fadeIn(unsigned long frames) override;
    unsigned resample(unsigned long frames) override;
    unsigned copyMono(unsigned long frames) override;
    unsigned copyReverseMono(unsigned long frames) override;
    unsigned crossfadeMono(unsigned long frames) override;
    unsigned crossfadeReverseMono1(unsigned long frames) override;
    unsigned crossfadeReverseMono2(unsigned long frames) override;
    unsigned fadeOutMono(unsigned long frames) override;
    unsigned fadeInMono(unsigned long frames) override;
    unsigned resampleMono(unsigned long frames) override;
    void copyMonoScalar(unsigned long frames) override;
    void crossfadeMonoScalar(unsigned long frames) override;
    void copyScalar(unsigned long frames) override;
    void crossfadeScalar(unsigned long frames) override;
    void setSrc1(const void* source) override;
    void setSrc2(const void* source) override;
    void setSampleData(const void* data, std::uint32_t sampleCount) override;

private:
    std::int64_t indexOf(const void* source) const;
    // Whether `frames` frames read from `index` in `direction` (+1 or -1) stay inside the data.
    template <int Channels> bool readable(std::int64_t index, int direction, unsigned long frames) const;
    unsigned silenceFor(unsigned long count);
    template <int Channels, int Direction> void copyFrames(unsigned long frames);
    // Plays `frames` frames forward from sample `index`, the bulk through the vector kernels; moves the
    // outputs on and leaves the sources and done alone.
    template <int Channels> void copyForwardFrom(std::int64_t index, unsigned long frames);
    template <int Channels, int Direction1, int Direction2> void crossfadeFrames(unsigned long frames);
    template <int Channels, int Direction> unsigned copyOperation(unsigned long frames);
    template <int Channels, int Direction1, int Direction2> unsigned crossfadeOperation(unsigned long frames);
    template <int Channels, bool FadeIn> unsigned fadeOperation(unsigned long frames);
    template <int Channels> unsigned resampleOperation(unsigned long frames);
    // Tells the mixer where the next forward read of a source starts, so that it is fetched ahead of it.
    void noteNextRead(std::int64_t index) const;

    const Sample* m_data = nullptr;
    std::uint32_t m_sampleCount = 0;
};

extern template class StretchFeederPrimitiveOperations<short>;
extern template class StretchFeederPrimitiveOperations<float>;

} // namespace loop
