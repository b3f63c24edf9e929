/*
 * Builds the identity, controller list and host notification behind the plug-in base.
 * SetPluginInfo fills in the names and the flag word that the type and beta queries decode, while
 * controllers are appended to one list and looked up by number. Dirty marks and feature bits are
 * atomics changed in single steps.
 */
#include "Harnix/PlugIn/CPROCPlugIn.h"

#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/PlugIn/CFXPreset.h"
#include "Harnix/PlugIn/CHost.h"
#include "Strennic/Drawing/Rect.h"

#include <cstring>

std::atomic<std::uint32_t> CPROCPlugIn::m_lFeature { 0 };

namespace {
// Features 1 to 3 map to bits 0 to 2, so 3 gives 4. Other numbers give 0, which leaves the word
// alone on set and clear and fails the test.
std::uint32_t FeatureBit(long feature) { return feature >= 1 && feature <= 3 ? (1u << (feature - 1)) : 0u; }
} // namespace

CPROCPlugIn::CPROCPlugIn()
{
    std::memset(m_szLongName, 0, sizeof m_szLongName);
    std::memset(m_szShortName, 0, sizeof m_szShortName);
    std::strcpy(m_szLongName, "Not initialized");
    std::strcpy(m_szShortName, "no init!");
}

CPROCPlugIn::~CPROCPlugIn() { delete m_pFactoryPreset; }

void CPROCPlugIn::SetPluginInfo(const char* longName, const char* shortName, long id, long dspType, long flags,
    long helpId, long secondHelp, const char* path)
{
    // Zeroing first and copying at most size minus one keeps both names terminated, at 31 and 15
    // characters. A null name ends up empty.
    std::memset(m_szLongName, 0, sizeof m_szLongName);
    std::memset(m_szShortName, 0, sizeof m_szShortName);
    if (longName)
        std::strncpy(m_szLongName, longName, sizeof m_szLongName - 1);
    if (shortName)
        std::strncpy(m_szShortName, shortName, sizeof m_szShortName - 1);
    m_lPluginID = static_cast<std::int32_t>(id);
    m_lDspTypeID = static_cast<std::int32_t>(dspType);
    m_ulFlags = static_cast<std::uint32_t>(flags);
    m_lHelpID = static_cast<std::int32_t>(helpId);
    m_lSecondHelpID = static_cast<std::int32_t>(secondHelp);
    // Only the pointer is kept, so the string must outlive its use here.
    m_pPath = path;
}

long CPROCPlugIn::GetPITypeID() const
{
    if (m_ulFlags & kFlagEQ)
        return 1;
    return (m_ulFlags & kFlagMidiIn) ? 11 : 0;
}

long CPROCPlugIn::GetPIBetaLevel() const
{
    // Bits 9 to 16 weigh 1 to 8 and add up: bits 9 and 11 give 1 + 3 = 4.
    long level = 0;
    for (int bit = 9; bit <= 16; ++bit)
        if (m_ulFlags & (1u << bit))
            level += bit - 8;
    return level;
}

long CPROCPlugIn::GetRect(Rect* rect)
{
    if (rect)
        *rect = Rect {};
    return 0;
}

CCTRLController* CPROCPlugIn::GetController(int number)
{
    if (number < 1 || number >= m_ctrlList.GetSize())
        return nullptr;
    return m_ctrlList.Get(number);
}

long CPROCPlugIn::NewController(CCTRLController* controller, bool)
{
    m_ctrlList.Append(controller);
    return 0;
}

CCTRLMenu* CPROCPlugIn::GetLastCtrlAsMenu() { return dynamic_cast<CCTRLMenu*>(m_ctrlList.GetLast()); }

void CPROCPlugIn::IndexCtrlList()
{
    for (long i = 1; i < m_ctrlList.GetSize(); ++i)
        if (CCTRLController* controller = m_ctrlList.Get(i))
            controller->SetIndex(i);
}

// The exchange reads and clears in one step, so a mark made just afterwards survives for the next
// call.
long CPROCPlugIn::GetDirtyCtrls() { return m_lDirtyCtrls.exchange(0) ? kAllControllers : 0; }

void CPROCPlugIn::AutomationCallback(long index, long code)
{
    if (!m_pHost)
        return;
    // Code 4 reaches the host even for a controller flagged against automation.
    if (code != 4) {
        CCTRLController* controller = GetController(static_cast<int>(index));
        if (controller && (controller->GetFlags() & CCTRLController::kFlagNoAutomation))
            return;
    }
    m_pHost->AutomationEvent(index, code);
}

void CPROCPlugIn::SetFeature(long feature) { m_lFeature.fetch_or(FeatureBit(feature)); }
void CPROCPlugIn::ClrFeature(long feature) { m_lFeature.fetch_and(~FeatureBit(feature)); }
long CPROCPlugIn::TestFeature(long feature)
{
    const std::uint32_t bit = FeatureBit(feature);
    return bit && (m_lFeature.load() & bit) ? 1 : 0;
}
