/*
 * Renders an effect by pulling the input and then either passing its buffers on, when bypassed, or
 * running a kernel over each channel. The kernel list is what the methods share: MaintainKernels
 * fits it to the output format at Initialize and after a channel count change, and
 * ProcessBufferLists refuses buffers whose layout does not match it. Initialize therefore has to
 * come before the first processed render. The silence flag travels with the audio, being read
 * after the pull and rewritten from what the kernels report.
 */
#include "AudioUnitBase/AUEffectBase.h"

#include <cstring>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"

AUEffectBase::AUEffectBase(ComponentInstance instance)
    : AUBase(instance, 1, 1)
{
}

AUEffectBase::~AUEffectBase() = default;

OSStatus AUEffectBase::Initialize()
{
    // NewKernel is virtual. Called from the constructor it would reach only this class's version,
    // which returns null, so the kernels are made here instead.
    MaintainKernels();
    return noErr;
}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement)
{
    // Scope and element are ignored: any reset clears every kernel. Entries are null where
    // NewKernel supplied nothing.
    for (auto& kernel : m_kernelList)
        if (kernel)
            kernel->Reset();
    return noErr;
}

// Render paths ask these too: without an output there is no rate and no channel rather than an exception.
Float64 AUEffectBase::GetSampleRate() noexcept
{
    AUOutputElement* output = GetOutput(0);
    return output ? output->GetStreamFormat().mSampleRate : 0.0;
}

UInt32 AUEffectBase::GetNumberOfChannels() noexcept
{
    AUOutputElement* output = GetOutput(0);
    return output ? output->GetStreamFormat().mChannelsPerFrame : 0;
}

void AUEffectBase::MaintainKernels()
{
    UInt32 channels = GetNumberOfChannels();
    // A null result is stored too, so the list still reaches the channel count and the loop ends.
    // Kernels are added and dropped at the end, so kernel i stays with channel i: going from 2
    // channels to 1 drops kernel 1 and keeps kernel 0.
    while (m_kernelList.size() < channels)
        m_kernelList.push_back(NewKernel());
    while (m_kernelList.size() > channels)
        m_kernelList.pop_back();
}

OSStatus AUEffectBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
    const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat)
{
    // The base class goes first because MaintainKernels takes its count from the output element,
    // not from newFormat. A refused format leaves the kernels alone.
    OSStatus status = AUBase::ChangeStreamFormat(scope, element, prevFormat, newFormat);
    if (status != noErr)
        return status;
    if (prevFormat.mChannelsPerFrame != newFormat.mChannelsPerFrame)
        MaintainKernels();
    if (m_paramsDependOnSampleRate && prevFormat.mSampleRate != newFormat.mSampleRate)
        PropertyChanged(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
    return noErr;
}

OSStatus AUEffectBase::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    // The element number plays no part in bypass. In any scope but the global one the request goes
    // to the base class.
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        UInt32 value = m_bypassEffect ? 1 : 0;
        // Copied as bytes, so outData needs room for a UInt32 but no particular alignment.
        std::memcpy(outData, &value, sizeof(value));
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AUEffectBase::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    if (id == kAudioUnitProperty_BypassEffect && scope == kAudioUnitScope_Global) {
        // Longer data is accepted, but only the first four bytes are read, and any nonzero value
        // turns bypass on.
        if (inDataSize < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 value;
        std::memcpy(&value, inData, sizeof(value));
        bool bypass = value != 0;
        // Kernels do not run while bypassed, so what they hold would be stale by the time
        // processing resumes. Clearing happens only on the change from off to on; setting bypass
        // again while it is on resets nothing.
        if (bypass && !m_bypassEffect)
            Reset(kAudioUnitScope_Global, 0);
        m_bypassEffect = bypass;
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus AUEffectBase::PassInputThrough(AUInputElement& input, AUOutputElement& output)
{
    AUBufferList& in = input.GetBufferList();
    if (!in.IsValid())
        return failedErr;
    // No samples move. The output list ends up pointing at the input's memory, so that memory must
    // stay valid until the output has been read.
    return output.GetBufferList().CopyBufferListFrom(in.GetBufferList());
}

OSStatus AUEffectBase::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUInputElement* input = GetInput(0);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    if (!input->IsActive())
        return kAudioUnitErr_NoConnection;
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    // Pulled before the bypass test because both paths need the input. The flags left by this call
    // tell ProcessBufferLists whether the input is silent.
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    if (m_bypassEffect)
        return PassInputThrough(*input, *output);
    AUBufferList& in = input->GetBufferList();
    AUBufferList& out = output->GetBufferList();
    if (!in.IsValid() || !out.IsValid())
        return failedErr;
    return ProcessBufferLists(ioActionFlags, in.GetBufferList(), out.GetBufferList(), inNumberFrames);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
    AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    // Must be read before the next line sets the same bit. From there the output counts as silent
    // until a kernel reports otherwise.
    bool inputSilent = ioActionFlags & kAudioUnitRenderAction_OutputIsSilence;
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    if (inBuffer.mNumberBuffers != outBuffer.mNumberBuffers || inBuffer.mNumberBuffers == 0)
        return kAudioUnitErr_FormatNotSupported;
    UInt32 kernels = GetNumberOfKernels();
    // Every kernel must take its channel's layout before any of them runs: one refusal leaves the
    // output as it was. inAt(i) and outAt(i) are kernel i's first samples, `stride` apart.
    auto runKernels = [&](auto inAt, auto outAt, UInt32 stride) -> OSStatus {
        // A separate pass from the one below, so that a refusal by the last kernel comes before
        // the first has written anything.
        for (UInt32 i = 0; i < kernels; ++i)
            if (m_kernelList[i] && !m_kernelList[i]->Handles(inAt(i), outAt(i), stride))
                return kAudioUnitErr_FormatNotSupported;
        for (UInt32 i = 0; i < kernels; ++i) {
            AUKernelBase* kernel = m_kernelList[i].get();
            if (!kernel)
                continue;
            // A fresh copy for each kernel, so one kernel's answer does not become the next one's
            // input. A single audible channel is enough to clear the flag for the whole output.
            bool silence = inputSilent;
            kernel->Process(inAt(i), outAt(i), inFramesToProcess, stride, silence);
            if (!silence)
                ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
        }
        return noErr;
    };
    // One buffer holds all channels interleaved, with mono as the case of one. For stereo the
    // stride is 2, so kernel 1 starts at sample 1 and goes on to samples 3 and 5.
    if (inBuffer.mNumberBuffers == 1) {
        const AudioBuffer& in = inBuffer.mBuffers[0];
        AudioBuffer& out = outBuffer.mBuffers[0];
        if (in.mNumberChannels != out.mNumberChannels || in.mNumberChannels != kernels)
            return kAudioUnitErr_FormatNotSupported;
        // Kernels read and write whole frames: neither buffer may be shorter than the request.
        UInt64 bytes = UInt64(inFramesToProcess) * kernels * sizeof(Float32);
        // 512 stereo frames need 512 * 2 * 4 = 4096 bytes on both sides.
        if (in.mDataByteSize < bytes || out.mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;
        const OSStatus status = runKernels([&](UInt32 i) { return static_cast<const Float32*>(in.mData) + i; },
            [&](UInt32 i) { return static_cast<Float32*>(out.mData) + i; }, kernels);
        if (status != noErr)
            return status;
        // The cast loses nothing, since the check above kept bytes within a 32-bit buffer size.
        // The output now reports only the frames that were rendered.
        out.mDataByteSize = UInt32(bytes);
        return noErr;
    }
    // With several buffers each one belongs to a single kernel, so the samples are adjacent and
    // the stride is 1.
    if (inBuffer.mNumberBuffers != kernels)
        return kAudioUnitErr_FormatNotSupported;
    UInt32 bytes = inFramesToProcess * sizeof(Float32);
    // All channels are measured before any kernel runs, so a short buffer in the last one leaves
    // the others unwritten.
    for (UInt32 i = 0; i < kernels; ++i)
        if (inBuffer.mBuffers[i].mDataByteSize < bytes || outBuffer.mBuffers[i].mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;
    const OSStatus status
        = runKernels([&](UInt32 i) { return static_cast<const Float32*>(inBuffer.mBuffers[i].mData); },
            [&](UInt32 i) { return static_cast<Float32*>(outBuffer.mBuffers[i].mData); }, 1);
    if (status != noErr)
        return status;
    // Sizes change only after success. Rendering 100 frames into a 2048-byte buffer leaves it
    // reporting 400 bytes.
    for (UInt32 i = 0; i < kernels; ++i)
        outBuffer.mBuffers[i].mDataByteSize = bytes;
    return noErr;
}
