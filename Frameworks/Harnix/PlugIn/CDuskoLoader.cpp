/*
 * Builds the descriptor list by making each listed effect once, asking it for its identity and
 * channel layouts, and deleting it again. Effects are made through CreateHarnixPlugin, which
 * checks the ID against the published list and then finds its constructor in a table. A
 * process-wide count of loaders decides which one starts and which one ends the editor toolkit; a
 * loader made while the toolkit is unusable keeps an empty list. The count and the flag have no
 * lock, so loaders must not be made or destroyed on two threads at once.
 */
#include "Harnix/PlugIn/CDuskoLoader.h"

#include "Foundation/ScopeGuard.h"
#include "Harnix/Delay/Shells/CStereoDelayShell.h"
#include "Harnix/Delay/Shells/CTapeDelayShell.h"
#include "Harnix/Distortion/Shells/CBitcrusherShell.h"
#include "Harnix/Distortion/Shells/CDistortionShell.h"
#include "Harnix/Distortion/Shells/COverdriveShell.h"
#include "Harnix/Distortion/Shells/CPhaseDistortionShell.h"
#include "Harnix/Distortion/Shells/CTSDistortionShell.h"
#include "Harnix/Dynamics/Shells/CCompressorShell.h"
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Harnix/Modulation/Shells/CAutoFilterShell.h"
#include "Harnix/Modulation/Shells/CChorusShell.h"
#include "Harnix/Modulation/Shells/CEnsembleShell.h"
#include "Harnix/Modulation/Shells/CFlangerShell.h"
#include "Harnix/Modulation/Shells/CModulationDelayShell.h"
#include "Harnix/Modulation/Shells/CPhaserShell.h"
#include "Harnix/Modulation/Shells/CTremoloShell.h"
#include "Harnix/PlugIn/CDuskoPlugin.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Reverb/Shells/CKelborVerbShell.h"
#include "Harnix/Special/Shells/CGrumbelShell.h"
#include "Strennic/Views/GMain.h"

#include <cstdio>

// Descriptors follow this order, not the order of kBuiltEffects. An effect needs its ID here and a
// row there; an ID without a row is skipped.
const long CDuskoLoader::alIDList[]
    = { 173, 154, 179, 164, 165, 163, 162, 147, 148, 181, 145, 146, 152, 161, 151, 185, 187, 191, 196, -1 };

int CDuskoLoader::s_iInst = 0;
int CDuskoLoader::s_fSane = 0;

namespace {

template <class Shell> CPROCFXPlugIn* Construct() { return new Shell; }

struct BuiltEffect {
    long id;
    CPROCFXPlugIn* (*construct)();
};

// The effects of the list that the library holds: an effect is published by adding its row.
constexpr BuiltEffect kBuiltEffects[] = {
    { 173, &Construct<CBroskEQShell> },
    { 179, &Construct<CNoisegateShell> },
    { 154, &Construct<CCompressorShell> },
    { 162, &Construct<CAutoFilterShell> },
    { 147, &Construct<CTapeDelayShell> },
    { 148, &Construct<CStereoDelayShell> },
    { 181, &Construct<CModulationDelayShell> },
    { 145, &Construct<CChorusShell> },
    { 146, &Construct<CFlangerShell> },
    { 152, &Construct<CPhaserShell> },
    { 161, &Construct<CEnsembleShell> },
    { 185, &Construct<CTremoloShell> },
    { 164, &Construct<CDistortionShell> },
    { 165, &Construct<COverdriveShell> },
    { 163, &Construct<CBitcrusherShell> },
    { 191, &Construct<CTSDistortionShell> },
    { 196, &Construct<CPhaseDistortionShell> },
    { 187, &Construct<CGrumbelShell> },
    { 151, &Construct<CKelborVerbShell> },
};

bool StartToolkit() { return GMain::Init(GInitInfo { nullptr, "Tolvarin", nullptr }) != 0; }
void EndToolkit() { GMain::Term(); }

// The destructor calls the end function set at that moment, so swap the pair only while no loader
// lives, or one toolkit is started and another ended.
CDuskoLoader::EditorToolkit s_toolkit { &StartToolkit, &EndToolkit };

bool Listed(long id)
{
    for (const long* p = CDuskoLoader::alIDList; *p != -1; ++p)
        if (*p == id)
            return true;
    return false;
}

} // namespace

CDuskoLoader::CDuskoLoader()
{
    ++s_iInst;
    // Only the first loader tries the start. After a failed start, later loaders stay empty too,
    // until the count is back at 0 and a new first loader tries again.
    if (s_iInst == 1) {
        s_fSane = 0;
        // The destructor will not run when the start throws, so this loader must not stay counted.
        const foundation::ScopeFailure uncount([] { --s_iInst; });
        if (s_toolkit.start())
            s_fSane = 1;
    }
    if (!s_fSane)
        return;
    for (const long* id = alIDList; *id != -1; ++id) {
        CPROCFXPlugIn* shell = CreateHarnixPlugin(*id);
        if (!shell)
            continue;
        const bool editor = shell->GetPIhasEditor() != 0;
        const bool mono = shell->SupportsIOConfig(1, 1) != 0;
        const bool stereo = shell->SupportsIOConfig(2, 2) != 0;
        // An effect that runs neither 1 in, 1 out nor 2 in, 2 out gets no descriptor.
        if (mono || stereo)
            AddDescriptor(new CDuskoDescriptor(shell->GetLongName(), shell->GetShortName(), shell->GetPluginID(),
                shell->GetDspTypeID(), editor, mono, stereo));
        // The descriptor holds its own copies of the names, so it outlives the effect.
        delete shell;
    }
}

CDuskoLoader::~CDuskoLoader()
{
    while (m_pHead) {
        CDuskoDescriptor* next = m_pHead->Next();
        delete m_pHead;
        m_pHead = next;
    }
    // A loader whose toolkit failed is counted down as well, but the end function runs only after
    // a successful start.
    if (--s_iInst == 0 && s_fSane) {
        s_toolkit.end();
        s_fSane = 0;
    }
}

CDuskoDescriptor* CDuskoLoader::Descriptor(int index) const
{
    CDuskoDescriptor* descriptor = m_pHead;
    // With three descriptors, index 2 takes two steps to the last one and index 3 takes a third
    // step to null.
    for (int i = 0; i < index && descriptor; ++i)
        descriptor = descriptor->Next();
    return descriptor;
}

void CDuskoLoader::AddDescriptor(CDuskoDescriptor* descriptor)
{
    // Appending at the tail keeps the list in ID order. The loader owns the descriptor from here
    // on and deletes it; a null one changes neither list nor count.
    if (!m_pHead) {
        m_pHead = descriptor;
    } else {
        CDuskoDescriptor* last = m_pHead;
        while (last->Next())
            last = last->Next();
        last->Next(descriptor);
    }
    if (descriptor)
        ++m_lCount;
}

// Returns an object even for an unknown ID; HasEffect tells whether it holds an effect. The caller
// owns it.
CDuskoPlugin* CDuskoLoader::CreatePlugin(long id) { return new CDuskoPlugin(static_cast<int>(id)); }

CPROCFXPlugIn* CDuskoLoader::CreateHarnixPlugin(long id)
{
    if (!Listed(id))
        return nullptr;
    for (const BuiltEffect& effect : kBuiltEffects)
        if (effect.id == id)
            return effect.construct();
    return nullptr;
}

const char* CDuskoLoader::GetHarnixVersion()
{
    static char text[32];
    // 15 characters of text, at most 11 for a 32-bit number, the newline and the terminator make
    // 28, so 32 is enough.
    std::snprintf(text, sizeof text, "Harnix version %i\n", static_cast<int>(GetFXlibVersion()));
    return text;
}

const char* CDuskoLoader::GetStrennicVersion() { return GMain::GetStrennicVersionName(); }

CDuskoLoader::EditorToolkit CDuskoLoader::SetEditorToolkit(EditorToolkit toolkit)
{
    const EditorToolkit previous = s_toolkit;
    s_toolkit = toolkit;
    return previous;
}
