#pragma once
// What the two room reverbs' shells share: one room-reverb kernel sized by the
// host's largest block, its region gate after every controller change, and an
// editor whose shaded room picture follows the Room Shape and whose balance
// fader shows the reflections' share beside the reverb's.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Reverb/CKelborVerb.h"

class GFXTrevant;

class CRoomReverbShell : public CGraphEffectShell<CKelborVerb> {
public:
    // Controller slots the two effects share.
    enum : int {
        kMix = 1,
        kPredelay,
        kRoomsize,
        kRoomShape,
        kStereoBasis,
        kBalance,
        kInitialDelay,
        kSpread,
        kReverbtime,
        kDensity,
    };
    // Editor controls the two effects share.
    enum : unsigned long { kBalanceReadout = 18 };

    // The room picture and the editor controls it listens to.
    struct Room {
        long graphId;
        long x;
        long y;
        long width;
        long height;
        long size;
        const char* image;
        float shapeParameter;
        unsigned long shapeControl;
        unsigned long balanceControl;
    };

    CRoomReverbShell(const EffectDescription& description, const EditorDescription& editor, const Room& room)
        : CGraphEffectShell(description, editor)
        , m_room(room)
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int) override;

    // The room picture; null while no editor is open.
    GFXTrevant* GetRoomGraph() const { return GetRootView() ? m_pRoomGraph : nullptr; }

protected:
    long SetUpKernel(CKelborVerb& kernel) override;
    void ApplyControllers(CKelborVerb& kernel, const float* values) override;
    // The kernel's arguments from controller values (values[i] is slot i).
    virtual CKelborVerb::Settings Map(const float* values) const = 0;
    // The arguments of the ten shared slots; the room unscaled.
    static CKelborVerb::Settings SharedSettings(const float* values);

private:
    const Room& m_room;
    GFXTrevant* m_pRoomGraph = nullptr;
};
