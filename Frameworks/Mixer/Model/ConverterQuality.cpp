/*
 * Translates a mixer quality into a converter algorithm and sets it on an AudioConverter. The
 * translation comes first, so an unknown quality throws before the converter is touched.
 */
#include "Mixer/Model/ConverterQuality.h"

#include "Mixer/Model/Error.h"
#include "Mixer/Model/RequireText.h"

UInt32 KVConverterAlgorithmForQuality(KVMixerSRCQuality quality)
{
    switch (quality) {
    case 0:
        return kAudioUnitSRCAlgorithm_MediumQuality;
    case 1:
    case 2:
        return kAudioUnitSRCAlgorithm_Polyphase;
    default:
        // Throws for every quality not listed above; the return after it only completes the
        // function.
        KVRequireText(false, paramErr, "false", "Model/Mixer");
        return 0;
    }
}

void KVSetConverterQuality(AudioConverterRef converter, KVMixerSRCQuality quality, const char* source)
{
    UInt32 srctype = KVConverterAlgorithmForQuality(quality);
    // The error carries the caller's source name, so it points to the user of the converter and
    // not to this helper.
    if (OSStatus status = ::AudioConverterSetProperty(
            converter, kAudioConverterSampleRateConverterAlgorithm, sizeof(srctype), &srctype);
        status != noErr)
        throw KVError(status,
            "::AudioConverterSetProperty(mConverter, kAudioConverterSampleRateConverterAlgorithm, sizeof(srctype), "
            "&srctype)",
            source, __LINE__);
}
