/*
 * Shows a wrapped effect's editor as the view's content: creating the UI has the unit's plugin
 * open it, and destroying the view closes it.
 */
#include "VORNv2/CVORNPluginView.h"

#include "AudioUnitBase/ComponentEntryPoint.h"
#include "VORNv2/CVORNPlugin.h"

CVORNPluginView::~CVORNPluginView()
{
    // The unit is asked again: it may have been closed while the view lived.
    if (CVORNPlugin* plugin = CVORNPlugin::FromAudioUnit(GetEditAudioUnit()))
        plugin->CloseEditor();
}

ComponentResult CVORNPluginView::Dispatch(ComponentParameters* params, void* storage)
{
    return ComponentEntryPoint<CVORNPluginView>::Dispatch(params, storage);
}

OSStatus CVORNPluginView::CreateUI(Float32 xOffset, Float32 yOffset)
{
    // A second call fails while m_plugin is set; a failed open leaves it null, so the request may
    // be repeated.
    if (m_plugin || !GetEditAudioUnit())
        return memFullErr;
    CVORNPlugin* plugin = CVORNPlugin::FromAudioUnit(GetEditAudioUnit());
    if (!plugin)
        return memFullErr;
    if (const OSStatus status = plugin->OpenEditor(GetCarbonWindow(), xOffset, yOffset))
        return status;
    m_plugin = plugin;
    const Rect rect = plugin->GetRect();
    // The rectangle counts the offset: an editor 257 high at 3 has its bottom at 260.
    m_bottomRight.v = rect.bottom;
    m_bottomRight.h = rect.right;
    return noErr;
}
