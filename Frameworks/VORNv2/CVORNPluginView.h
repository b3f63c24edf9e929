#pragma once
// The view component of a wrapped effect with an editor: it finds its wrapper
// unit through the unit's private property and has it open the effect's
// editor in the host's window; the pane takes the editor's size.
#include "VORNv2/AUCarbonViewBase.h"

class CVORNPlugin;

class CVORNPluginView : public AUCarbonViewBase {
public:
    explicit CVORNPluginView(ComponentInstance instance)
        : AUCarbonViewBase(instance)
    {
    }
    ~CVORNPluginView() override;

    OSStatus CreateUI(Float32 xOffset, Float32 yOffset) override;

    // The component entry of every wrapped effect's view.
    static ComponentResult Dispatch(ComponentParameters* params, void* storage);

    CVORNPlugin* GetPlugin() const { return m_plugin; }

private:
    CVORNPlugin* m_plugin = nullptr;
};
