/*
 * Pulls the active inputs in index order and sums them into one output. SetConnection rebuilds the
 * active flags and their count, which Render reads without a lock. The first sounding input is
 * copied and later ones are added, so the output needs no clearing beforehand. Each pull is
 * recorded in its input's footprint, which later renders use to prefetch. A failed pull ends the
 * loop and its error is returned.
 */
#include "Mixer/Units/AUUnityMixer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Units/UnitBuffers.h"
#include "Mixer/VectorKernels/VectorKernels.h"

// The footprints come from calloc and go back through free, so no constructor or destructor runs
// for them; the type must allow that.
static_assert(std::is_trivially_copyable_v<AURenderFootprint> && std::is_trivially_destructible_v<AURenderFootprint>);

AUUnityMixer::AUUnityMixer(ComponentInstance instance)
    : AUBase(instance, kInputCount, 1)
    , mFootprints(static_cast<AURenderFootprint*>(std::calloc(kInputCount, sizeof(AURenderFootprint))))
{
    if (!mFootprints)
        throw std::bad_alloc();
    CreateElements();
    std::strcpy(GetUnitName(), "AUUnityMixer");
}

AUUnityMixer::~AUUnityMixer() = default;

OSStatus AUUnityMixer::SetConnection(const AudioUnitConnection& connection)
{
    OSStatus status = AUBase::SetConnection(connection);
    // Runs even when the connection fails, so the flags follow whatever state the inputs are left
    // in.
    RebuildInputFlags();
    return status;
}

void AUUnityMixer::RebuildInputFlags()
{
    // Inputs past the 130 the unit was made with (after a bus-count change) are never mixed.
    UInt32 inputs = std::min(Inputs().GetNumberOfElements(), kInputCount);
    UInt32 count = 0;
    // Covers all 130 slots, so flags of inputs that no longer exist are cleared too.
    for (UInt32 i = 0; i < kInputCount; ++i) {
        AUInputElement* input = i < inputs ? GetInput(i) : nullptr;
        bool active = input && input->IsActive();
        mInputActive[i].store(active, std::memory_order_relaxed);
        count += active ? 1 : 0;
    }
    // Pairs with the acquire load in Render: a render that sees this count also sees the flags
    // stored before it.
    mActiveInputCount.store(count, std::memory_order_release);
}

OSStatus AUUnityMixer::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    AudioBufferList* out = PreparedList(*output);
    if (!out)
        return failedErr;
    UInt32 channels = std::min(output->GetStreamFormat().mChannelsPerFrame, out->mNumberBuffers);
    if (!ListHoldsFrames(*out, channels, inNumberFrames))
        return kAudioUnitErr_TooManyFramesToProcess;

    // The active inputs in order, so that the footprints of the next two can be asked for ahead.
    std::array<UInt8, kInputCount> order;
    UInt32 count = 0;
    UInt32 remaining = mActiveInputCount.load(std::memory_order_acquire);
    // With only inputs 0 and 5 active, the scan ends after 5 instead of running to 129.
    for (UInt32 i = 0; i < kInputCount && count < remaining; ++i)
        if (mInputActive[i].load(std::memory_order_relaxed))
            order[count++] = UInt8(i);

    bool first = true;
    OSStatus status = noErr;
    for (UInt32 k = 0; k < count; ++k) {
        const UInt32 i = order[k];
        // With inputs 3, 7 and 9 active, the turn of 3 calls PrefetchRecord for 9 and Prefetch for
        // 7; the turn of 7 then calls Prefetch for 9.
        if (k + 2 < count)
            mFootprints[order[k + 2]].PrefetchRecord();
        if (k + 1 < count)
            mFootprints[order[k + 1]].Prefetch();
        AUInputElement* input = GetInput(i);
        if (!input) {
            status = kAudioUnitErr_InvalidElement;
            break;
        }
        // A copy for each input keeps one input's silence flag from reaching the next input or the
        // caller.
        AudioUnitRenderActionFlags flags = ioActionFlags;
        {
            // The recording lives only for this block, so the mixing below stays out of the
            // footprint.
            AURenderFootprint::Recording recording(mFootprints[i]);
            status = input->PullInput(flags, inTimeStamp, i, inNumberFrames);
        }
        if (status != noErr)
            break;
        if (flags & kAudioUnitRenderAction_OutputIsSilence)
            continue;
        AudioBufferList* in = PreparedList(*input);
        if (!in) {
            status = failedErr;
            break;
        }
        // An input with fewer channels than the output adds to its first channels only.
        UInt32 mixed = std::min(channels, in->mNumberBuffers);
        for (UInt32 c = 0; c < channels; ++c) {
            auto* to = static_cast<Float32*>(out->mBuffers[c].mData);
            const auto* from = c < mixed ? static_cast<const Float32*>(in->mBuffers[c].mData) : nullptr;
            UInt32 frames
                = from ? std::min<UInt32>(inNumberFrames, in->mBuffers[c].mDataByteSize / sizeof(Float32)) : 0;
            // A mono first input in a stereo mix fills channel 0 and zeroes channel 1; one holding
            // 300 of 512 frames has the last 212 zeroed. Later inputs can then add to every frame.
            if (first) {
                if (frames && from != to)
                    std::memmove(to, from, frames * sizeof(Float32));
                std::fill(to + frames, to + inNumberFrames, 0.0f);
            } else if (frames) {
                VectorMix(from, to, frames);
            }
        }
        first = false;
    }

    if (first) {
        // Also reached when a pull fails before any input has sounded: the output is cleared and
        // the error still returned.
        ZeroBufferList(*out);
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    } else {
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    }
    return status;
}
