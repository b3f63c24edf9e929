#pragma once
// The effect registry: the fixed list of effects the library publishes, one
// descriptor for each of them that exists and runs mono or stereo, and the one
// factory that turns an effect ID into an effect. The first loader of the
// process starts the editor toolkit, the last one ends it.
#include "Harnix/PlugIn/CDuskoDescriptor.h"

class CDuskoPlugin;
class CPROCFXPlugIn;

class CDuskoLoader {
public:
    // The effect IDs the registry publishes, in order, ended by -1.
    static const long alIDList[];

    // How the process starts and ends the editor toolkit; start answers whether it is usable.
    struct EditorToolkit {
        bool (*start)();
        void (*end)();
    };

    CDuskoLoader();
    ~CDuskoLoader();
    CDuskoLoader(const CDuskoLoader&) = delete;
    CDuskoLoader& operator=(const CDuskoLoader&) = delete;

    long NumDescriptors() const { return m_lCount; }
    // The descriptor i places after the head (0 or below: the head); null past the end.
    CDuskoDescriptor* Descriptor(int index) const;
    void AddDescriptor(CDuskoDescriptor* descriptor);
    CDuskoPlugin* CreatePlugin(long id);

    // A new, not yet set up effect for an ID of the list; null for any other ID or one not built.
    static CPROCFXPlugIn* CreateHarnixPlugin(long id);
    // "Harnix version N\n" in a buffer that the next call overwrites.
    static const char* GetHarnixVersion();
    // The editor toolkit's version text.
    static const char* GetStrennicVersion();

    // Replaces how the toolkit is started and ended (tests); returns the previous calls.
    static EditorToolkit SetEditorToolkit(EditorToolkit toolkit);
    static int LivingLoaders() { return s_iInst; }
    static bool ToolkitStarted() { return s_fSane != 0; }

private:
    CDuskoDescriptor* m_pHead = nullptr;
    long m_lCount = 0;

    static int s_iInst;
    static int s_fSane;
};
