// The interface functions of offline processing and of slaved mixers.
#include "Audio/Realtime.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/API/InterfaceCall.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/Track.h"

namespace {
// End of file: the processing has nothing more to deliver.
constexpr OSStatus kProcessingEnded = eofErr;
} // namespace

OSStatus KVMixerStartProcessing(KVMixer* mixer, const AudioStreamBasicDescription* format) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { mixer->StartProcessing(format); });
}

OSStatus KVMixerStopProcessing(KVMixer* mixer) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { mixer->StopProcessing(); });
}

// Reports three outcomes in one status: the error of a failed call, noErr while the mixer has more
// to deliver, and kProcessingEnded after the call whose Process returned false.
OSStatus KVMixerProcess(KVMixer* mixer, AudioBufferList* buffer, UInt32* packets, Float64* outtime) noexcept
{
    // Kept outside the lambda because the end of the processing is not a failure: it becomes a
    // status only after the call itself has succeeded.
    bool more = true;
    const OSStatus status = KVInterfaceCall([&] {
        KVRequireText(buffer != NULL, paramErr, "buffer != NULL", kKVInterfaceSource);
        KVRequireText(packets != NULL, paramErr, "packets != NULL", kKVInterfaceSource);
        // Process always gets a real variable to write to, so outtime may be NULL, and *outtime
        // stays as it was if Process throws.
        Float64 time = 0.0;
        more = mixer->Process(*buffer, *packets, time);
        if (outtime != NULL)
            *outtime = time;
    });
    if (status != noErr)
        return status;
    return more ? noErr : kProcessingEnded;
}

OSStatus KVMixerGetProcessingFormat(KVMixer* mixer, AudioStreamBasicDescription* format) noexcept
{
    return KVInterfaceCall([&] {
        KVRequireText(format != NULL, paramErr, "format != NULL", kKVInterfaceSource);
        *format = mixer->GetProcessingFormat();
    });
}

OSStatus KVMixerCreateSlaveTrack(KVMixer* mastermixer, KVMixer* slavemixer, UInt32 startchannel, UInt32 numchannels,
    Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] {
        KVRequireText(slavemixer != mastermixer, paramErr, "slavemixer != mastermixer", kKVInterfaceSource);
        // The sum is widened to 64 bits so that it cannot wrap: startchannel 4294967295 with
        // numchannels 2 would come out as 1 in 32 bits and pass, but here it is 4294967297 and is
        // refused.
        KVRequireText(slavemixer->GetMixFormat().mChannelsPerFrame >= UInt64(startchannel) + numchannels, paramErr,
            "slavemixer->GetMixFormat().mChannelsPerFrame >= (startchannel + numchannels)", kKVInterfaceSource);
        KVTrack* track = mastermixer->CreateTrack(features);
        {
            // A track that could not be fed would stay in the mix without an input.
            foundation::ScopeFailure destroyTrack([&] { mastermixer->DestroyTrack(track); });
            // The output is attached before the track is enabled, so the track is not switched on
            // without its input.
            slavemixer->AttachOutputToTrack(track, startchannel, numchannels);
            if (!startdisabled)
                track->SetEnabledImmediate(true);
        }
        if (outtrack != NULL)
            *outtrack = track;
    });
}
