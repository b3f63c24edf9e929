/*
 * Routes a block of audio to the Core overload that fits the effect: per channel or as a stereo
 * pair, with or without key signals. The key flag is tested first, then whether there are exactly
 * two inputs. Key buffers follow the audio channels in the input array, and a missing one is
 * replaced before Core runs. The Core defined here copies input to output.
 */
#include "Harnix/DSP/CBasicFX.h"

#include <cstring>

void CBasicFX::Core(float* in, long inStride, float* out, long outStride, long frames, float, long)
{
    if (in == out)
        return;
    if (inStride == 1 && outStride == 1) {
        // The count must be positive before it becomes a size_t, where a negative number would
        // turn huge. memmove also copes with overlapping buffers.
        if (frames > 0)
            std::memmove(out, in, static_cast<std::size_t>(frames) * sizeof(float));
        return;
    }
    for (long i = 0; i < frames; ++i)
        out[i * outStride] = in[i * inStride];
}

void CBasicFX::Dispatch_Processing(SDXfer* in, SDXfer* out)
{
    if (m_lKeyInput) {
        if (m_lNumInputs == 2)
            True_Stereo_Key_Processing(in, out);
        else
            Independent_Key_Processing(in, out);
    } else {
        Stereo_Or_Channel_Processing(in, out);
    }
}

void CBasicFX::Stereo_Or_Channel_Processing(SDXfer* in, SDXfer* out)
{
    if (m_lNumInputs == 2)
        True_Stereo_Processing(in, out);
    else
        Independent_Channel_Processing(in, out);
}

// Channels run one after another, each with its own frame count and its index as the last
// argument.
void CBasicFX::Independent_Channel_Processing(SDXfer* in, SDXfer* out)
{
    for (long c = 0; c < m_lNumInputs; ++c)
        Core(in[c].samples, in[c].stride, out[c].samples, out[c].stride, in[c].frames, 0.0f, c);
}

// Both channels go into one call, and the left input's frame count applies to both.
void CBasicFX::True_Stereo_Processing(SDXfer* in, SDXfer* out)
{
    Core(in[0].samples, in[0].stride, in[1].samples, in[1].stride, out[0].samples, out[0].stride, out[1].samples,
        out[1].stride, in[0].frames, 0.0f);
}

// Channel 0 falls back to its own audio. The others follow the first key: if that is missing they
// use their own audio, even with a key of their own, and if only theirs is missing they share the
// first. With 4 channels, channel 2 looks at in[6], then in[4].
const SDXfer& CBasicFX::ChannelKey(const SDXfer* in, long channels, long c)
{
    const SDXfer* key = &in[channels + c];
    if (c == 0) {
        if (!key->samples)
            key = &in[0];
    } else if (!in[channels].samples) {
        key = &in[c];
    } else if (!key->samples) {
        key = &in[channels];
    }
    return *key;
}

void CBasicFX::Independent_Key_Processing(SDXfer* in, SDXfer* out)
{
    for (long c = 0; c < m_lNumInputs; ++c) {
        const SDXfer& key = ChannelKey(in, m_lNumInputs, c);
        Core(
            in[c].samples, in[c].stride, out[c].samples, out[c].stride, key.samples, key.stride, in[c].frames, 0.0f, c);
    }
}

// Reads in[2] and in[3] as keys, so the input array needs four elements even when no key is
// connected.
void CBasicFX::True_Stereo_Key_Processing(SDXfer* in, SDXfer* out)
{
    const SDXfer* keyL = &in[2];
    const SDXfer* keyR = &in[3];
    // With neither key connected, each side is keyed by its own audio.
    if (!keyL->samples && !keyR->samples) {
        keyL = &in[0];
        keyR = &in[1];
    }
    if (!keyR->samples)
        keyR = &in[2];
    // With only a right key connected, the left channel listens to it too rather than to nothing.
    if (!keyL->samples)
        keyL = keyR;
    Core(in[0].samples, in[0].stride, in[1].samples, in[1].stride, out[0].samples, out[0].stride, out[1].samples,
        out[1].stride, keyL->samples, keyL->stride, keyR->samples, keyR->stride, in[0].frames, 0.0f);
}
