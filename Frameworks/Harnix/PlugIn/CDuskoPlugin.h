#pragma once
// One running effect as a host drives it: created by effect ID, set up for
// one or two channels, processed block by block, its controllers reached as
// faders, its settings as a chunk and its editor through plain calls. Without
// an effect (an ID the registry does not build) every call does nothing.
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/SDXfer.h"
#include "Strennic/Core/GEventRecord.h"

#include <cstdint>

class CHost;
class CPROCFXPlugIn;
struct MidiRegion;

class CDuskoPlugin {
public:
    // An event for the effect's editor, as a host hands it over.
    struct TEvent {
        std::int32_t what;
        std::int32_t message;
        std::int32_t when;
        std::int32_t h;
        std::int32_t v;
        std::int32_t modifiers;
    };

    explicit CDuskoPlugin(int id);
    ~CDuskoPlugin();
    CDuskoPlugin(const CDuskoPlugin&) = delete;
    CDuskoPlugin& operator=(const CDuskoPlugin&) = delete;

    bool HasEffect() const { return m_pEffect != nullptr; }
    long SupportsIOConfig(long channels);
    long SetSamplerate(float rate);
    // Every controller is handed to the kernel again, at the start of the next block.
    void TickleControllerChange();
    bool Setup(long channels);
    long Reset();
    void SetProcessPosition(long position);
    // Descriptor arrays: the inputs (main channels, then the key channels) and the outputs.
    void Execute(CACDCBuffer* inputs, CACDCBuffer* outputs);
    // Plain buffers of the set-up channel count, the block's sample time and length.
    void Execute(float** inputs, float** outputs, long position, long frames);
    void SendMidiEvents(MidiRegion* events);
    double GetTailTime();

    bool OpenEditor(void* window, long flag);
    void CloseEditor();
    long GetRect(void* rect);
    long SetRect(void* rect);
    long Event(TEvent* event);
    // The platform record an event becomes: the low 16 bits of kind and modifiers, the position as (v, h).
    static GEventRecord MakeEventRecord(const TEvent& event);

    // Controllers including the empty slot 0: the faders are 1 ... NumFaders() - 1.
    long NumFaders();
    // Texts in buffers of the calling thread that its next call overwrites.
    const char* GetFaderName(long fader);
    const char* GetFaderUnitString(long fader);
    long GetFaderValueString(long fader, char* buffer, int length, long position);
    long GetFaderRange(long fader);
    void SetFaderPosition(long fader, long position, bool notify);
    long GetFaderPosition(long fader);
    long GetFaderValue(long fader, float& value);
    long SetFaderValue(long fader, float value);
    long ResetFaderValues();
    long MapFaderPosToValue(long fader, long position, float& value);
    long MapValueToFaderPos(long fader, float value, long& position);
    long GetSettings(void* buffer);
    long SetSettings(void* chunk, long length);
    void SetHost(CHost* host);

    float GetSamplerate() const { return m_fSampleRate; }

private:
    static constexpr int kTextSize = 128;
    using TextGetter = long (CPROCFXPlugIn::*)(long, char*, int);
    // The effect's text for the fader into the caller's buffer of kTextSize characters.
    const char* FaderText(long fader, TextGetter getter, char* buffer);

    CPROCFXPlugIn* m_pEffect = nullptr;
    float m_fSampleRate = harnix::kDefaultRate;
};
