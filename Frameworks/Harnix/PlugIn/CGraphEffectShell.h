#pragma once
// The shared effect shell for effects with a graphical editor: the editor's
// size, slots, background and control rows come from its description too.
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"

template <class Kernel> class CGraphEffectShell : public CEffectShell<Kernel, CFXGraphPlugIn> {
public:
    CGraphEffectShell(const EffectDescription& description, const EditorDescription& editor)
        : CEffectShell<Kernel, CFXGraphPlugIn>(description, editor)
        , m_editor(editor)
    {
    }

    void OnCreateEditor() override { this->BuildEditor(m_editor); }
    void OnOpenEditor() override { }

    const EditorDescription& GetEditorDescription() const { return m_editor; }

private:
    const EditorDescription& m_editor;
};
