#pragma once
// The slice-by-slice core of the time-stretching feeder: cuts the loop at its
// transients, writes for each slice a short instruction list that lasts
// exactly the slice's share of the stretched loop, and plays the lists into
// the output buffers, resuming mid-instruction from call to call.
#include "Audio/StreamFormats.h"
#include "Engine/Stretch/CStretchFeederPrimitiveBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace loop {

class StretchSliceRenderer {
public:
    static constexpr std::size_t kInstructionCount = 128;
    // Lists beyond one per frame that a render call may make before the rest of the call is silence; only
    // lists that produce nothing can reach it.
    static constexpr unsigned long kSpareListsPerCall = 64;

    // The progress that a copied feeder takes over.
    struct State {
        std::int64_t sliceStart = 0; // source frames, counted across passes
        std::int64_t sliceEnd = 0;
        std::int64_t outputSliceEnd = 0;
        std::int64_t listStart = 0;
        std::int64_t framesLeft = 0;
        std::int32_t sliceIndex = 0;
        std::int32_t nextSliceIndex = 1;
    };

    StretchSliceRenderer();
    ~StretchSliceRenderer();
    StretchSliceRenderer(const StretchSliceRenderer&) = delete;
    StretchSliceRenderer& operator=(const StretchSliceRenderer&) = delete;

    // Control side: the loop's converted, interleaved sample data (it must stay put while rendering), its
    // format and its transient positions in frames; makes the instruction records and clears the state.
    void configure(const void* data, bool isFloat, std::uint32_t channelsPerFrame, std::uint32_t audioLength,
        double sampleRate, const std::vector<std::uint32_t>& transientPositions);
    // Sorted, distinct positions inside the audio, a position within 30 ms of the end counting as the end
    // itself, and never empty: without usable transients the loop is one slice from frame 0.
    static std::vector<std::uint32_t> sanitizeTransients(
        std::vector<std::uint32_t> positions, std::uint32_t audioLength, double sampleRate);
    // Throws zeltrix::CException for transients a loop cannot be stretched with: none, or all at zero.
    static void checkTransients(const std::vector<std::uint32_t>& positions);

    // Starts afresh: the next list begins at the stream position it is made for.
    void clear();
    const State& state() const { return m_state; }
    void setState(const State& state);

    // Plays `frames` stream frames from stream position `streamPosition` into the outputs, making lists as
    // slices run out, at `stretchedLoopLength` stream frames per pass of the loop. Render thread: no
    // allocation, no locks.
    void render(std::int64_t streamPosition, unsigned long frames, float* left, float* right,
        double stretchedLoopLength, bool tempoIsConstant, double pitchRatio);
    // Writes the list for the slice at `streamPosition`; `frames` is the length of a silence list.
    void makeInstructionList(std::int64_t streamPosition, unsigned long frames, double stretchedLoopLength,
        bool tempoIsConstant, double pitchRatio);

    // The current list, for inspection: its records up to and including the end marker.
    std::size_t instructionCount() const;
    const CStretchFeederPrimitiveBase& instruction(std::size_t index) const { return *m_instructions[index]; }
    std::size_t currentInstruction() const { return m_current; }
    const std::vector<std::uint32_t>& transients() const { return m_transients; }

private:
    struct ListWriter;

    void makeSilenceList(std::int64_t frames);
    void makeResampleList(std::int64_t frames, double stretchedLoopLength);
    void makeCopyList(std::int64_t frames);
    void makeCrossfadeAllList(std::int64_t frames);
    void makeCrossfadeMiddleList(std::int64_t frames);
    void makeCrossfadeMiddleExtendedList(std::int64_t frames);

    std::vector<std::unique_ptr<CStretchFeederPrimitiveBase>> m_instructions;
    std::vector<std::uint32_t> m_transients;
    const void* m_data = nullptr;
    std::uint32_t m_channels = 2;
    std::uint32_t m_audioLength = 0;
    double m_sampleRate = kDefaultStreamFormat.mSampleRate;
    State m_state;
    std::size_t m_current = 0;
};

} // namespace loop
