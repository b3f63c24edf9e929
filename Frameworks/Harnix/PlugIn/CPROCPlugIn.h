/*
 * Keeps the state shared between a host, an editor, the controllers and the audio code of one
 * effect. Set-up calls store the identity, rates and block sizes, which the getters hand back
 * unchanged. Controller changes and mute requests are passed to a change gate rather than acted on
 * here. A controller that moves also raises two separate flags, one emptied by GetDirtyCtrls and
 * the other lowered by ClearEditorSyncPending. Status bits sit in an atomic word of their own, and
 * feature bits are common to all plug-ins.
 */
#pragma once
// Root of every effect: what a host needs to know without running it, the
// controller list, and the plug-in side of the controller change protocol.
#include "Audio/ChangeGate.h"
#include "Harnix/Controllers/CCtrlList.h"
#include "Harnix/DSP/KernelMath.h"

#include <atomic>
#include <cstdint>

class CCTRLController;
class CCTRLMenu;
class CFXPreset;
class CHost;
struct MidiRegion;
struct Rect;

// Each virtual method has a body here, so a derived effect overrides just what it needs; the
// defaults store a value, answer 0 or do nothing.
class CPROCPlugIn {
public:
    // Bits of the word given to SetPluginInfo. Bits 9 to 16, between kFlagMidiIn (bit 8) and
    // kFlagOptimized (bit 17), are left for GetPIBetaLevel, so a new flag must not use them.
    enum : std::uint32_t {
        kFlagEQ = 1,
        kFlagEQFreq = 2,
        kFlagEQGain = 4,
        kFlagEQBW = 8,
        kFlagEQQ = 16,
        kFlagEditor = 32,
        kFlagHide = 64,
        kFlagSidechain = 128,
        kFlagMidiIn = 256,
        kFlagOptimized = 0x20000,
    };
    // Set in the status word while a controller moves on behalf of an outside caller.
    static constexpr std::uint32_t kStatusOutsideChange = 1u << 24;
    // GetDirtyCtrls' answer when every controller may have changed.
    static constexpr long kAllControllers = 0x7fffffff;

    CPROCPlugIn();
    virtual ~CPROCPlugIn();
    // The object deletes its factory preset through a raw pointer; a copy would delete it a second
    // time.
    CPROCPlugIn(const CPROCPlugIn&) = delete;
    CPROCPlugIn& operator=(const CPROCPlugIn&) = delete;

    virtual void ControllerChange(CCTRLController* controller) { }
    virtual void ControlChange(long index) { }
    // Records the index in the gate and returns; the change itself is not carried out here.
    virtual void RememberControlChange(long index) { m_changes.Remember(static_cast<std::int32_t>(index)); }
    virtual long GetRegionGate() { return m_lRegionGate; }
    virtual void SetProcessPosition(long position) { m_lProcessPosition = static_cast<std::int32_t>(position); }
    virtual long MaxKeyInputs() { return 0; }
    virtual void SetSamplerate(float rate) { m_fSampleRate = rate; }
    virtual void SetBPM(float bpm) { m_fBPM = bpm; }
    virtual void MidiEvents(MidiRegion* events) { }
    virtual long OpenEditor(void* window, long flags) { return 0; }
    virtual long CloseEditor() { return 0; }
    virtual long GetRect(Rect* rect);
    virtual long SetRect(Rect* rect) { return 0; }
    virtual long Event(void* eventRecord) { return 0; }
    virtual void SetMaxProcessSize(long frames) { m_lMaxProcessSize = static_cast<std::int32_t>(frames); }
    virtual void SetActProcessSize(long frames) { m_lActProcessSize = static_cast<std::int32_t>(frames); }
    virtual CCTRLController* GetController(int number);
    // This is the list size, while GetController accepts 1 up to size minus one: with a size of 5,
    // numbers 1 to 4 can be looked up and 0 or 5 give null.
    virtual long GetNumControllers() { return m_ctrlList.GetSize(); }
    virtual long NewController(CCTRLController* controller, bool);
    virtual CCTRLController* GetLastController() { return m_ctrlList.GetLast(); }
    virtual CCTRLMenu* GetLastCtrlAsMenu();
    // Muting is a request left in the gate, which ClrMute can withdraw; no sample is touched here.
    virtual void SetMute() { m_changes.RequestMute(); }
    virtual void ClrMute() { m_changes.CancelMute(); }
    virtual void ControllerChanged() { m_changes.NoteChange(); }
    virtual long GetProcessDelay() { return 0; }

    void SetPluginInfo(const char* longName, const char* shortName, long id, long dspType, long flags, long helpId,
        long secondHelp, const char* path);
    // 0 selects the long name and any other value the short one. The pointer leads into this
    // object, so it is valid only as long as the plug-in lives, and SetPluginInfo rewrites the
    // text behind it.
    const char* GetName(long which) const { return which == 0 ? m_szLongName : m_szShortName; }
    const char* GetLongName() const { return m_szLongName; }
    const char* GetShortName() const { return m_szShortName; }
    long GetPluginID() const { return m_lPluginID; }
    long GetDspTypeID() const { return m_lDspTypeID; }
    const char* GetPath() const { return m_pPath; }
    long GetHelpID() const { return m_lHelpID; }
    long GetSecondHelpID() const { return m_lSecondHelpID; }
    std::uint32_t GetFlagWord() const { return m_ulFlags; }

    long GetPITypeID() const;
    long GetEQhasFreq() const { return TestFlag(kFlagEQFreq); }
    long GetEQhasGain() const { return TestFlag(kFlagEQGain); }
    long GetEQhasBW() const { return TestFlag(kFlagEQBW); }
    long GetEQhasQ() const { return TestFlag(kFlagEQQ); }
    long GetPIhasEditor() const { return TestFlag(kFlagEditor); }
    long GetPIdoHide() const { return TestFlag(kFlagHide); }
    long GetPIhasSidechain() const { return TestFlag(kFlagSidechain); }
    long GetPIhasMidiIn() const { return TestFlag(kFlagMidiIn); }
    long GetPIBetaLevel() const;
    long GetPIisOptimized() const { return TestFlag(kFlagOptimized); }

    // AutomationCallback does nothing until a host has been set.
    void SetHost(CHost* host) { m_pHost = host; }
    CHost* GetHost() const { return m_pHost; }
    void IndexCtrlList();
    // Asking also clears the mark, so a second call with no change in between answers 0. Two
    // callers polling it would take marks from each other.
    long GetDirtyCtrls();
    void AutomationCallback(long index, long code);

    static void SetFeature(long feature);
    static void ClrFeature(long feature);
    static long TestFeature(long feature);

    float GetSamplerate() const { return m_fSampleRate; }
    float GetBPM() const { return m_fBPM; }
    long GetProcessPosition() const { return m_lProcessPosition; }
    long GetMaxProcessSize() const { return m_lMaxProcessSize; }
    long GetActProcessSize() const { return m_lActProcessSize; }
    void SetRegionGate(long samples) { m_lRegionGate = static_cast<std::int32_t>(samples); }

    // Called by a controller that became dirty: the editor has something to bring up to date.
    void MarkControlsDirty()
    {
        // Two flags, because their readers clear them independently: taking the dirty mark must
        // not cancel the pending editor update.
        m_lDirtyCtrls.store(1);
        m_lEditorSyncPending.store(1);
    }
    // Reading leaves the flag raised; it has to be lowered separately.
    long GetEditorSyncPending() const { return m_lEditorSyncPending.load(); }
    void ClearEditorSyncPending() { m_lEditorSyncPending.store(0); }
    long GetChangeCount() const { return m_changes.PendingCount(); }
    long GetMuteRequest() const { return m_changes.MuteRequested() ? 1 : 0; }
    long GetRememberedIndex() const { return m_changes.RememberedIndex(); }
    std::uint32_t GetStatus() const { return m_ulStatus.load(); }
    // Sets and clears are atomic read-modify-write steps, so threads changing different bits don't
    // lose each other's work.
    void SetStatusBits(std::uint32_t bits) { m_ulStatus.fetch_or(bits); }
    void ClearStatusBits(std::uint32_t bits) { m_ulStatus.fetch_and(~bits); }

protected:
    // Reduces any flag to 0 or 1, so kFlagOptimized answers 1 and not 0x20000.
    long TestFlag(std::uint32_t flag) const { return (m_ulFlags & flag) ? 1 : 0; }

    float m_fSampleRate = harnix::kDefaultRate;
    float m_fBPM = 120.0f;
    std::int32_t m_lRegionGate = 0;
    std::int32_t m_lProcessPosition = 0;
    std::int32_t m_lMaxProcessSize = 4096;
    std::int32_t m_lActProcessSize = 0;
    // The arrays have no initializer here; the constructor must fill them before a name is read.
    char m_szLongName[32];
    char m_szShortName[16];
    std::int32_t m_lPluginID = 0;
    std::int32_t m_lDspTypeID = 0;
    std::uint32_t m_ulFlags = 0;
    std::int32_t m_lHelpID = 0;
    std::int32_t m_lSecondHelpID = 0;
    const char* m_pPath = nullptr;
    // Not deleted by this class, unlike the factory preset.
    CHost* m_pHost = nullptr;
    CCtrlList m_ctrlList;
    // Controller changes noted by the control side and taken by the render thread at the top of a block.
    ChangeGate m_changes;
    // Flags for the editor, each standing alone.
    std::atomic<std::int32_t> m_lEditorSyncPending { 0 };
    // Owned: the destructor deletes it, and null is fine there.
    CFXPreset* m_pFactoryPreset = nullptr;
    // Starts raised, so the first GetDirtyCtrls reports all controllers even if none has moved.
    std::atomic<std::int32_t> m_lDirtyCtrls { 1 };
    std::int32_t m_lReserved = 0;
    std::atomic<std::uint32_t> m_ulStatus { 0 };

    static std::atomic<std::uint32_t> m_lFeature;
};
