#pragma once
// An effect that processes audio: set-up order, the per-block Execute with the
// hand-over of controller changes to the kernel, the optional mute fade,
// controller operations by number, the factory preset and the settings chunk.
#include "Harnix/DSP/InputGuard.h"
#include "Harnix/DSP/SDXfer.h"
#include "Harnix/PlugIn/CPROCPlugIn.h"

#include <atomic>
#include <cstdint>

class CPROCFXPlugIn : public CPROCPlugIn {
public:
    enum : long { kErrAlreadySetUp = -1003 };
    enum FadeState : std::int32_t { kFadeSteady = 0, kFadeOut = 1, kFadeSilent = 2, kFadeIn = 3, kFadeJump = 4 };
    // Settings chunk layout.
    static constexpr std::uint32_t kChunkHeaderSize = 24;
    static constexpr std::uint16_t kChunkVersion = 1;
    static constexpr std::uint32_t kChunkTagMaker = 0x5A52424B; // 'ZRBK'
    static constexpr std::uint32_t kChunkTagPreset = 0x50505354; // 'PPST'
    static const signed char kChunkHeaderLayout[];
    static const signed char kChunkValueLayout[];

    CPROCFXPlugIn() = default;

    virtual void OnExecute(bool muted) = 0;
    virtual long GetNumQuarnelControls() { return GetNumControllers(); }
    virtual long OnSetup() = 0;
    virtual long GetKeyRoutine() { return 0; }
    virtual long Reset(long);
    virtual long SupportsIOConfig(int inputs, int outputs) { return 0; }
    virtual long GetNumPresets() { return 0; }
    virtual long RecallPreset(long number);
    virtual const char* GetPresetName(long) { return ""; }
    virtual const char* GetPresetShortName(long) { return ""; }
    virtual long GetSettings(void* buffer);
    virtual long OnSetSettings(void* chunk, long length, long);
    virtual void SoftFadeAndMuteOutput(long channels, SDXfer* outputs);
    virtual void SetIO(int inputs, int outputs)
    {
        m_lNumInputs = inputs;
        m_lNumOutputs = outputs;
    }
    virtual void GetIO(int& inputs, int& outputs)
    {
        inputs = m_lNumInputs;
        outputs = m_lNumOutputs;
    }
    virtual void RegisterPreset(CFXPreset* preset);

    long Setup();
    void Execute(SDXfer* inputs, SDXfer* outputs);
    void HandlePendingControls();
    void DoControlChange();
    long SetSettings(void* chunk, long length, long extra) { return OnSetSettings(chunk, length, extra); }
    long GetPresetFaderPos(long number);
    bool IsSetUp() const { return m_lSetup != 0; }

    // Rewrites source into destination along a layout of signed byte counts ended by 0:
    // k > 0 reverses k bytes when k is 2 or 4 (skips them otherwise), -k copies k bytes.
    static void SwapData(char* destination, const char* source, const signed char* layout, long length);

    long CtrlGetName(long number, char* buffer, int length);
    long CtrlGetValue(long number, float& value);
    long CtrlSetValue(long number, float value);
    long CtrlGetValueString(long number, char* buffer, int length, long position);
    long CtrlGetUnitString(long number, char* buffer, int length);
    long CtrlGetRange(long number);
    long CtrlGetIndex(long number);
    std::uint32_t CtrlGetFlags(long number);
    void CtrlSetFaderPosition(long number, long position, long mode);
    long CtrlGetFaderPosition(long number);
    long CtrlMapFaderPosToValue(long number, long position, float& value);
    long CtrlMapValueToFaderPos(long number, float value, long& position);
    long CtrlMapStringToFaderPos(long number, const char* text, long);
    long CtrlSetHighlight(long, int, int, int) { return 0; }
    long CtrlClrHighlight(long) { return 0; }

    SDXfer* GetCurrentInputs() const { return m_pCurrentInputs; }
    SDXfer* GetCurrentOutputs() const { return m_pCurrentOutputs; }
    long GetFadeState() const { return m_lFadeState; }
    float GetCurrentGain() const { return m_fCurrentGain; }

protected:
    std::int32_t m_lNumInputs = 1;
    std::int32_t m_lNumOutputs = 1;
    SDXfer* m_pCurrentInputs = nullptr;
    SDXfer* m_pCurrentOutputs = nullptr;
    std::int32_t m_lSetup = 0;
    // Set when OnSetup threw: the shell may be half built, so it never processes.
    std::int32_t m_lSetupFailed = 0;
    std::int32_t m_lFadeState = kFadeJump;
    float m_fGainFactor1 = 1.0f;
    float m_fGainFactor2 = 1.0f;
    float m_fCurrentGain = 1.0f;
    std::int32_t m_lFadeActive = 0;
    // Bounds the inputs and keys of every block before the kernels read them.
    InputGuard m_inputGuard;
};
