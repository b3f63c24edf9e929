#pragma once
// Effect 163 "Bitcrusher": the bitcrusher kernel behind five controllers, with
// an editor whose line graph shows one sine period through the settings. The
// graph is computed by the editor's own kernel on the main thread, so the
// editor never touches the kernel that renders.
#include "Audio/ChangeGate.h"
#include "Harnix/Distortion/CBitcrusher.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

#include <array>

class GFXGraphLine;

class CBitcrusherShell : public CGraphEffectShell<CBitcrusher> {
public:
    enum : int { kDrive = 1, kClipLevel, kClipMode, kResolution, kDownsampling };
    enum : long { kGraphId = 17, kGraphPoints = 141 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CBitcrusherShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void ControllerChange(CCTRLController* controller) override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

    GFXGraphLine* GetGraph() const { return GetRootView() ? m_pGraph : nullptr; }
    const std::array<long, 200>& GraphPoints() const { return m_points; }

protected:
    long SetUpKernel(CBitcrusher& kernel) override;
    void ApplyControllers(CBitcrusher& kernel, const float* values) override;

private:
    // A change that finds another under way is dropped; the next block takes it.
    ChangeGate m_applying;
    CBitcrusher m_graphKernel;
    std::array<long, 200> m_points {};
    GFXGraphLine* m_pGraph = nullptr;
};
