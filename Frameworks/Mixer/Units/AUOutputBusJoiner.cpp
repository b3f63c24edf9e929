/*
 * Joins the inputs into one output list by pointing output buffers at input buffers. SetConnection
 * records which inputs have a source, and Render reads those flags while it walks the output
 * channels, pulling each active input and zeroing channels without one. The output therefore stays
 * valid only as long as the inputs' buffers do.
 */
#include "Mixer/Units/AUOutputBusJoiner.h"

#include <algorithm>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Units/UnitBuffers.h"

AUOutputBusJoiner::AUOutputBusJoiner(ComponentInstance instance)
    : AUBase(instance, kInputCount, 1)
{
    CreateElements();
}

AUOutputBusJoiner::~AUOutputBusJoiner() = default;

OSStatus AUOutputBusJoiner::SetConnection(const AudioUnitConnection& connection)
{
    OSStatus status = AUBase::SetConnection(connection);
    // Every flag is refreshed, whatever input changed and whatever status the base class gave.
    for (UInt32 i = 0; i < kInputCount; ++i) {
        AUInputElement* input = GetInput(i);
        mInputActive[i].store(input && input->IsActive());
    }
    return status;
}

OSStatus AUOutputBusJoiner::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    AudioBufferList* out = PreparedList(*output);
    if (!out)
        return failedErr;
    bool allSilent = true;
    OSStatus status = noErr;
    UInt32 ch = 0;
    // Here ch is both the output channel and the input number. A stereo input 0 fills channels 0
    // and 1 and moves ch to 2, so input 1 is not pulled.
    while (ch < out->mNumberBuffers) {
        if (ch >= kInputCount || !mInputActive[ch].load()) {
            ZeroBuffer(out->mBuffers[ch]);
            ++ch;
            continue;
        }
        AUInputElement* input = GetInput(ch);
        if (!input) {
            status = kAudioUnitErr_InvalidElement;
            break;
        }
        // Each input gets its own copy, so one input's silence flag does not reach the next.
        AudioUnitRenderActionFlags flags = ioActionFlags;
        status = input->PullInput(flags, inTimeStamp, ch, inNumberFrames);
        if (status != noErr)
            break;
        AudioBufferList* in = PreparedList(*input);
        if (!in) {
            status = failedErr;
            break;
        }
        bool silent = flags & kAudioUnitRenderAction_OutputIsSilence;
        UInt32 n = input->GetStreamFormat().mChannelsPerFrame;
        // A bus whose channels run past the output's last one places only those that fit.
        UInt32 placed = std::min(n, out->mNumberBuffers - ch);
        for (UInt32 k = 0; k < placed; ++k) {
            if (silent || k >= in->mNumberBuffers)
                ZeroBuffer(out->mBuffers[ch + k]);
            else
                out->mBuffers[ch + k] = in->mBuffers[k];
        }
        if (!silent)
            allSilent = false;
        // At least 1, or a format with zero channels would keep the loop in place forever.
        ch += std::max<UInt32>(n, 1);
    }
    if (allSilent)
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    else
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return status;
}
