/*
 * Plays a loop at a changed length by cutting it into slices and giving each slice a list of
 * instruction records that fills its share of the output. render performs the records in turn and
 * calls makeInstructionList when a list runs out; that finds the slice at the stream position and
 * chooses a list maker by comparing output length with source length. The records, m_current and
 * m_state persist between calls, so a record cut short by the end of a buffer carries on in the
 * next. configure must come first, as it creates the records and the slice positions.
 */
#include "Engine/Stretch/StretchSliceRenderer.h"

#include "Audio/StreamFormats.h"
#include "Engine/Stretch/CStretchFeederPrimitive.h"
#include "Engine/Stretch/CStretchFeederPrimitiveFloat.h"
#include "Engine/Stretch/StretchSampleMath.h"
#include "Zeltrix/CException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace loop {

namespace {

using Kind = CStretchFeederPrimitiveBase::Kind;

// A pass number beyond this would lose whole frames in double precision.
constexpr double kLargestSourcePosition = 4503599627370496.0; // 2^52
constexpr std::int64_t kLongestInstruction = std::numeric_limits<std::int32_t>::max();
// The back-and-forth region of the extended list ends this many frames before the slice end.
constexpr std::int64_t kTurnMargin = 20;

} // namespace

// Writes the records of one list in order and notes whether every read stays inside the audio.
struct StretchSliceRenderer::ListWriter {
    StretchSliceRenderer& renderer;
    std::size_t count = 0;
    bool fits = true;

    // Takes the next record of the pool, so rendering allocates nothing. The longest list, 27
    // turns in makeCrossfadeMiddleExtendedList, uses 58 records with its end marker; a new kind of
    // list must stay within kInstructionCount too.
    CStretchFeederPrimitiveBase& add(Kind kind, std::int64_t length)
    {
        CStretchFeederPrimitiveBase& record = *renderer.m_instructions[count++];
        record.m_kind = kind;
        record.m_length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 0, kLongestInstruction));
        record.m_done = 0;
        if (length < 0 || length > kLongestInstruction)
            fits = false;
        return record;
    }

    // Points a source at a frame of the audio (taken modulo its length) and tests the frames it will read.
    std::int64_t sourceIndex(std::int64_t frame, std::int64_t length, int direction)
    {
        const std::int64_t audioLength = renderer.m_audioLength;
        const std::int64_t channels = renderer.m_channels;
        const std::int64_t start = positiveModulo(frame, audioLength);
        // An empty read is not tested, as it touches nothing. Ten stereo frames backwards from
        // frame 10 fit (10 - 9 - 1 = 0), eleven do not. A read across the loop's end fails as
        // well, because only its start is wrapped.
        if (length > 0) {
            // A backward stereo read takes the right sample of the frame before.
            const bool inside
                = direction > 0 ? start + length <= audioLength : start - (length - 1) - (channels == 2 ? 1 : 0) >= 0;
            fits = fits && inside;
        }
        return start * channels;
    }

    void copy(Kind kind, std::int64_t length, std::int64_t from)
    {
        CStretchFeederPrimitiveBase& record = add(kind, length);
        record.setSrc1Index(sourceIndex(from, length, kind == Kind::kCopyReverse ? -1 : 1));
    }

    // Source 1 fades out, source 2 fades in. kCrossfadeReverse1 runs the incoming source backwards
    // and kCrossfadeReverse2 the outgoing one, and the range tests follow these directions.
    void crossfade(Kind kind, std::int64_t length, std::int64_t fadingOutFrom, std::int64_t fadingInFrom)
    {
        CStretchFeederPrimitiveBase& record = add(kind, length);
        record.setSrc1Index(sourceIndex(fadingOutFrom, length, kind == Kind::kCrossfadeReverse2 ? -1 : 1));
        record.setSrc2Index(sourceIndex(fadingInFrom, length, kind == Kind::kCrossfadeReverse1 ? -1 : 1));
    }

    // Ends the list; a list that would leave the audio plays silence for its whole length instead.
    void finish(std::int64_t frames)
    {
        add(Kind::kEndMarker, 0);
        if (!fits)
            renderer.makeSilenceList(frames);
    }
};

StretchSliceRenderer::StretchSliceRenderer() = default;
StretchSliceRenderer::~StretchSliceRenderer() = default;

void StretchSliceRenderer::configure(const void* data, bool isFloat, std::uint32_t channelsPerFrame,
    std::uint32_t audioLength, double sampleRate, const std::vector<std::uint32_t>& transientPositions)
{
    m_data = data;
    m_channels = channelsPerFrame == 1 ? 1 : 2;
    m_audioLength = data ? audioLength : 0;
    m_sampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : kDefaultStreamFormat.mSampleRate;
    m_transients = sanitizeTransients(transientPositions, m_audioLength, m_sampleRate);
    m_instructions.clear();
    for (std::size_t i = 0; i < kInstructionCount; ++i) {
        std::unique_ptr<CStretchFeederPrimitiveBase> record;
        if (isFloat)
            record = std::make_unique<CStretchFeederPrimitiveFloat>();
        else
            record = std::make_unique<CStretchFeederPrimitive>();
        const std::uint64_t samples = static_cast<std::uint64_t>(m_audioLength) * m_channels;
        record->setSampleData(
            samples <= std::numeric_limits<std::uint32_t>::max() ? data : nullptr, static_cast<std::uint32_t>(samples));
        m_instructions.push_back(std::move(record));
    }
    clear();
}

std::vector<std::uint32_t> StretchSliceRenderer::sanitizeTransients(
    std::vector<std::uint32_t> positions, std::uint32_t audioLength, double sampleRate)
{
    // At 44100 Hz the margin is 1323 frames: in a loop of 44100 frames, position 43000 lies beyond
    // 42777 and becomes 44100.
    const double nearEnd = static_cast<double>(audioLength) - 0.03 * sampleRate;
    for (std::uint32_t& position : positions) {
        if (position > nearEnd || position > audioLength)
            position = audioLength;
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // makeInstructionList searches from the second entry on and so needs at least one.
    if (positions.empty())
        positions.push_back(0);
    return positions;
}

void StretchSliceRenderer::checkTransients(const std::vector<std::uint32_t>& positions)
{
    if (positions.empty())
        throw zeltrix::CException(1, "CStretchFeeder::reloadFromAudioSource Our parser has no transients!");
    std::uint64_t sum = 0;
    for (const std::uint32_t position : positions)
        sum += position;
    if (sum == 0)
        throw zeltrix::CException(1, "CStretchFeeder::reloadFromAudioSource: Transients found, but they are all zero!");
}

void StretchSliceRenderer::clear()
{
    // With both slice bounds at zero, makeInstructionList starts the slice at the stream position
    // instead of the previous slice's end. The end marker in record 0 makes render ask for a list.
    m_state = State();
    m_current = 0;
    if (!m_instructions.empty()) {
        m_instructions[0]->m_kind = Kind::kEndMarker;
        m_instructions[0]->m_length = 0;
        m_instructions[0]->m_done = 0;
    }
}

void StretchSliceRenderer::setState(const State& state)
{
    m_state = state;
    // The records are not carried over, so the copy starts its next list where this one's slice ends.
    m_state.framesLeft = 0;
    m_current = 0;
}

std::size_t StretchSliceRenderer::instructionCount() const
{
    for (std::size_t i = 0; i < m_instructions.size(); ++i) {
        if (m_instructions[i]->m_kind == Kind::kEndMarker)
            return i + 1;
    }
    return m_instructions.size();
}

void StretchSliceRenderer::render(std::int64_t streamPosition, unsigned long frames, float* left, float* right,
    double stretchedLoopLength, bool tempoIsConstant, double pitchRatio)
{
    unsigned long produced = 0;
    unsigned long lists = 0;
    while (produced < frames) {
        const bool atEndMarker
            = m_current >= m_instructions.size() || m_instructions[m_current]->m_kind == Kind::kEndMarker;
        if (m_state.framesLeft <= 0 || atEndMarker) {
            // A list may last no frames when the stream has passed its slice, so more lists than
            // frames can be needed; the limit ends a long run of them and leaves the rest to the
            // zero fill below.
            if (m_instructions.empty() || ++lists > frames + kSpareListsPerCall)
                break;
            makeInstructionList(streamPosition + static_cast<std::int64_t>(produced), frames - produced,
                stretchedLoopLength, tempoIsConstant, pitchRatio);
            continue;
        }
        CStretchFeederPrimitiveBase& record = *m_instructions[m_current];
        record.m_leftOut = left + produced;
        record.m_rightOut = right + produced;
        const unsigned got = record.perform(frames - produced, m_channels);
        produced += got;
        m_state.framesLeft -= got;
        // An empty record, such as the last copy of a shortened slice, is passed at once since 0
        // >= 0.
        if (record.m_done >= record.m_length)
            ++m_current;
    }
    std::fill(left + produced, left + frames, 0.0f);
    std::fill(right + produced, right + frames, 0.0f);
}

void StretchSliceRenderer::makeInstructionList(std::int64_t streamPosition, unsigned long frames,
    double stretchedLoopLength, bool tempoIsConstant, double pitchRatio)
{
    m_current = 0;
    const double audioLength = m_audioLength;
    const double ratio = audioLength / stretchedLoopLength; // source frames per stream frame
    // outputSliceEnd is rounded down, so the position it names can still map into the old slice;
    // looking 1.5 frames ahead passes the boundary. With ratio 0.3 and a slice end of 1000, the
    // output end is 3333: 3333 * 0.3 = 999.9, but 3334.5 * 0.3 = 1000.35.
    const double ahead = (static_cast<double>(streamPosition) + 1.5) * ratio;
    const double fromStart = static_cast<double>(streamPosition) * ratio;
    // The negated comparisons also catch NaN. The silence is as long as the rest of the render
    // call, so the next call tries again with its own values.
    if (m_audioLength == 0 || !std::isfinite(ratio) || ratio <= 0.0 || !(std::fabs(ahead) < kLargestSourcePosition)
        || !(std::fabs(stretchedLoopLength) < kLargestSourcePosition)) {
        makeSilenceList(static_cast<std::int64_t>(frames));
        return;
    }
    const auto length = static_cast<std::int64_t>(m_audioLength);
    const auto pass = static_cast<std::int64_t>(std::floor(ahead / audioLength));
    const auto within = static_cast<std::int64_t>(ahead - static_cast<double>(pass) * audioLength);

    const auto count = static_cast<std::int32_t>(m_transients.size());
    // The search skips the first transient, so frames before it also fall to slice 0. With
    // transients 0, 1000 and 3000, frame 1000 gives index 1 and frame 3500 index 2, which ends
    // with the pass.
    const auto following
        = std::upper_bound(m_transients.begin() + 1, m_transients.end(), static_cast<std::uint32_t>(within));
    const std::int32_t index
        = following == m_transients.end() ? count - 1 : static_cast<std::int32_t>(following - m_transients.begin()) - 1;
    std::int32_t next = index + 1;

    // A slice starts where the last one ended, not at its transient, so the source is joined
    // without a gap between lists.
    std::int64_t sliceStart = m_state.sliceEnd;
    if (m_state.sliceStart == 0 && m_state.sliceEnd == 0)
        sliceStart = static_cast<std::int64_t>(std::floor(fromStart));
    auto endFor = [&](std::int32_t transient) {
        return transient < count ? pass * length + m_transients[transient] : (pass + 1) * length;
    };
    std::int64_t sliceEnd = endFor(next);
    // A slice shorter than 10 ms is merged with the next one, once.
    if (static_cast<double>(sliceEnd - sliceStart) < m_sampleRate * 10.0 / 1000.0) {
        ++next;
        if (next >= count)
            next = 0;
        sliceEnd = next == 0 ? (pass + 1) * length : endFor(next);
    }

    m_state.sliceIndex = index;
    m_state.nextSliceIndex = next;
    m_state.sliceStart = sliceStart;
    m_state.sliceEnd = sliceEnd;
    // Derived from the absolute slice end rather than by adding up lengths, so rounding does not
    // build up; the target of the next list takes up the difference.
    m_state.outputSliceEnd = static_cast<std::int64_t>(std::floor(static_cast<double>(sliceEnd) / ratio));
    m_state.listStart = streamPosition;
    const std::int64_t target = m_state.outputSliceEnd - m_state.listStart;
    const auto source = static_cast<double>(sliceEnd - sliceStart);

    // The order of the tests matters. For 1000 source frames at unchanged pitch, a target of 995
    // to 1005 is resampled if the tempo is constant, and exactly 1000 is copied otherwise. Of the
    // rest, up to 899 gets one long crossfade, 900 to 1499 a crossfade in the middle, and 1500 or
    // more the back-and-forth list.
    if (sliceEnd <= sliceStart) {
        makeSilenceList(static_cast<std::int64_t>(frames));
    } else if (target <= 0) {
        // The stream is already past this slice's end: the next list takes the following slice.
        makeSilenceList(0);
    } else if (0.9941 * source < target && target < 1.0059 * source && pitchRatio == 1.0 && tempoIsConstant) {
        makeResampleList(target, stretchedLoopLength);
    } else if (static_cast<double>(target) == source && pitchRatio == 1.0) {
        // A slice that keeps its length plays as it stands, whatever the tempo does elsewhere: a crossfade
        // of the slice with itself would change its level.
        makeCopyList(target);
    } else if (target < 0.9 * source) {
        makeCrossfadeAllList(target);
    } else if (target < 1.5 * source) {
        makeCrossfadeMiddleList(target);
    } else {
        makeCrossfadeMiddleExtendedList(target);
    }
}

void StretchSliceRenderer::makeSilenceList(std::int64_t frames)
{
    ListWriter list { *this };
    list.add(Kind::kSilence, std::min(frames, kLongestInstruction));
    list.add(Kind::kEndMarker, 0);
    m_state.framesLeft = std::min(frames, kLongestInstruction);
    m_current = 0;
}

void StretchSliceRenderer::makeResampleList(std::int64_t frames, double stretchedLoopLength)
{
    ListWriter list { *this };
    CStretchFeederPrimitiveBase& record = list.add(Kind::kResample, frames);
    record.m_resamplePosition = static_cast<double>(m_state.sliceStart);
    record.m_resampleStep = m_audioLength / stretchedLoopLength;
    record.m_wrapLength = m_audioLength * m_channels;
    record.setSrc1Index(0);
    m_state.framesLeft = frames;
    list.finish(frames);
}

void StretchSliceRenderer::makeCopyList(std::int64_t frames)
{
    ListWriter list { *this };
    list.copy(Kind::kCopy, frames, m_state.sliceStart);
    m_state.framesLeft = frames;
    list.finish(frames);
}

// Crossfades from the slice's beginning to its ending: with a slice from 1000 to 3000 and 1200
// frames to fill, frames 1000 to 2199 fade out while 1800 to 2999 fade in. A read that would pass
// the loop's end is moved back to finish there.
void StretchSliceRenderer::makeCrossfadeAllList(std::int64_t frames)
{
    const std::int64_t length = m_audioLength;
    std::int64_t fadingOut = positiveModulo(m_state.sliceStart, length);
    if (fadingOut + frames >= length)
        fadingOut = length - frames;
    std::int64_t fadingIn = positiveModulo(m_state.sliceEnd - frames, length);
    if (fadingIn + frames >= length)
        fadingIn = length - frames;
    ListWriter list { *this };
    list.crossfade(Kind::kCrossfade, frames, fadingOut, fadingIn);
    if (fadingOut < 0 || fadingIn < 0)
        list.fits = false;
    m_state.framesLeft = frames;
    list.finish(frames);
}

void StretchSliceRenderer::makeCrossfadeMiddleList(std::int64_t frames)
{
    const std::int64_t start = m_state.sliceStart;
    const std::int64_t end = m_state.sliceEnd;
    const std::int64_t source = end - start;
    const std::int64_t quarter = source / 4;
    // Slowing down repeats part of the middle; speeding up skips part of it.
    const std::int64_t gap = source < frames ? frames - source : 0;
    // With 1000 source frames from 0 and 1200 to fill: copy 0 to 749, fade from 750 to 999 into
    // 550 to 799, then copy 800 to 999 (750 + 250 + 200). With 950 to fill: copy 700, fade 250
    // from 700 into 750, and the last copy is empty.
    const std::int64_t head = source < frames ? source - quarter : frames - quarter;
    ListWriter list { *this };
    list.copy(Kind::kCopy, head, start);
    list.crossfade(Kind::kCrossfade, quarter, start + head, end - gap - quarter);
    list.copy(Kind::kCopy, gap, end - gap);
    m_state.framesLeft = frames;
    list.finish(frames);
}

void StretchSliceRenderer::makeCrossfadeMiddleExtendedList(std::int64_t frames)
{
    const std::int64_t start = m_state.sliceStart;
    const std::int64_t end = m_state.sliceEnd;
    const std::int64_t source = end - start;
    const std::int64_t quarter = source / 4;
    const double repeat = static_cast<double>(frames - source) / static_cast<double>(source);
    std::int64_t turns = static_cast<std::int64_t>(2.0 * repeat);
    std::int64_t segment = static_cast<std::int64_t>(static_cast<double>(source) * 0.5) - quarter;
    // An odd count makes the last turn lead forwards into the tail. For 1000 source and 2000
    // output frames, repeat is 1, turns goes from 2 to 3 and segment is 333 - 250 = 83.
    if (turns % 2 == 0) {
        turns += 1;
        segment
            = static_cast<std::int64_t>(static_cast<double>(source) * repeat / static_cast<double>(turns)) - quarter;
    }
    // 28 or more turns (about 15 times slower) play silence.
    if (4 * turns > 111) {
        makeSilenceList(frames);
        return;
    }
    // What the turns and their crossfades leave is split between head and tail, the tail taking an
    // odd frame. In the same example 2000 - 249 - 1000 = 751 gives 375 and 376.
    const std::int64_t head = (frames - turns * segment - (turns + 1) * quarter) / 2;
    const std::int64_t tail = frames - head - turns * segment - (turns + 1) * quarter;
    ListWriter list { *this };
    if (head < 0 || tail < 0 || segment < 0)
        list.fits = false;
    list.copy(Kind::kCopy, head, start);
    list.crossfade(Kind::kCrossfadeReverse1, quarter, start + head, end - kTurnMargin);
    // Each round plays a segment backwards and, except in the last, forwards again; a segment
    // begins where the fade before it stopped reading.
    for (std::int64_t turn = 1; turn <= turns && list.fits; turn += 2) {
        list.copy(Kind::kCopyReverse, segment, end - quarter - kTurnMargin);
        // In the last turn the forward read starts a quarter before end - tail, so after the fade
        // the tail copy joins on and finishes exactly at the slice end.
        const std::int64_t forwardFrom
            = turn == turns ? end - tail - quarter : end - segment - 2 * quarter - kTurnMargin;
        list.crossfade(Kind::kCrossfadeReverse2, quarter, end - quarter - segment - kTurnMargin, forwardFrom);
        if (turn < turns) {
            list.copy(Kind::kCopy, segment, end - segment - quarter - kTurnMargin);
            list.crossfade(Kind::kCrossfadeReverse1, quarter, end - quarter - kTurnMargin, end - kTurnMargin);
        }
    }
    list.copy(Kind::kCopy, tail, end - tail);
    m_state.framesLeft = frames;
    list.finish(frames);
}

} // namespace loop
