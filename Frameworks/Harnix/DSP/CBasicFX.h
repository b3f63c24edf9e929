#pragma once
// Base of every DSP kernel: dispatches a block of channel descriptors to one of
// four channel layouts, each of which calls a sample-level Core.
#include "Harnix/DSP/SDXfer.h"

#include <cstdint>

class CPROCFXPlugIn;

class CBasicFX {
public:
    // What a kernel's setup and process calls return besides 0: the inputs or outputs it cannot work
    // with, and an argument it clamped into range. A kernel with more codes adds them beside these.
    enum : long { kErrInputs = -1001, kErrOutputs = -1002, kClamped = 1005 };

    CBasicFX() = default;
    virtual ~CBasicFX() = default;
    CBasicFX(const CBasicFX&) = delete;
    CBasicFX& operator=(const CBasicFX&) = delete;

    virtual void SetBypass() { m_lBypass = 1; }
    virtual void SetBypass(bool bypass) { m_lBypass = bypass ? 1 : 0; }
    virtual void ClrBypass() { m_lBypass = 0; }
    virtual long GetBypass() { return m_lBypass; }
    virtual void MyHost(CPROCFXPlugIn* host) { m_pHost = host; }
    virtual void SetTempo(float tempo)
    {
        m_fPrevTempo = m_fTempo;
        m_fTempo = tempo;
    }
    virtual float GetTempo() { return m_fTempo; }

    virtual long OnProcess(SDXfer* in, SDXfer* out) { return 0; }
    virtual void Independent_Channel_Processing(SDXfer* in, SDXfer* out);
    virtual void True_Stereo_Processing(SDXfer* in, SDXfer* out);
    virtual void Independent_Key_Processing(SDXfer* in, SDXfer* out);
    // The key Independent_Key_Processing gives channel c of so many: its own key input, else the first one
    // (for a further channel), else the channel itself.
    static const SDXfer& ChannelKey(const SDXfer* in, long channels, long c);
    virtual void True_Stereo_Key_Processing(SDXfer* in, SDXfer* out);
    // The usual choice among the four: the key cores while a key input is selected, the stereo
    // ones for a two-channel kernel.
    void Dispatch_Processing(SDXfer* in, SDXfer* out);
    // The same choice without a key: the stereo core for a two-channel kernel, else each channel's own.
    void Stereo_Or_Channel_Processing(SDXfer* in, SDXfer* out);

    // Mono core; the default copies input to output.
    virtual void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel);
    // Mono core with key.
    virtual void Core(float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames,
        float, long channel)
    {
    }
    // Stereo core.
    virtual void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float)
    {
    }
    // Stereo core with keys.
    virtual void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float)
    {
    }
    virtual void Core(long, SDXfer*) { }
    virtual void Core(SDXfer*, SDXfer*) { }
    virtual void Core(SDXfer*, SDXfer*, SDXfer*) { }

    long Process(SDXfer* in, SDXfer* out, long position)
    {
        m_lProcessPosition = static_cast<std::int32_t>(position);
        return OnProcess(in, out);
    }

    CPROCFXPlugIn* GetHost() const { return m_pHost; }
    float GetPreviousTempo() const { return m_fPrevTempo; }
    long GetProcessPosition() const { return m_lProcessPosition; }
    long GetNumInputs() const { return m_lNumInputs; }
    long GetNumOutputs() const { return m_lNumOutputs; }

protected:
    CPROCFXPlugIn* m_pHost = nullptr;
    std::int32_t m_lNumInputs = 0;
    std::int32_t m_lNumOutputs = 0;
    std::int32_t m_lKeyInput = 0;
    float m_fTempo = 120.0f;
    float m_fPrevTempo = 120.0f;
    std::int32_t m_lProcessPosition = 0;
    std::int32_t m_lBypass = 0;
};
