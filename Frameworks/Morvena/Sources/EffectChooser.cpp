/*
 * Finds the installed effect units that can run in stereo, groups them by manufacturer and serves
 * them to two tables, one of manufacturers and one of the chosen manufacturer's effects.
 * findEffects fills the map and the sorted keys that the lookups and table methods read. A
 * selected row is an index into the effects of m_currentCategory, so it means something only
 * together with that category and the latest search. From there an effect reaches the panel
 * through addEffect, or as a row number in a drag that rowOfDrag checks again.
 */
#include "Morvena/EffectChooser.h"

#include <algorithm>

#include "Audio/AudioUnitCalls.h"
#include "Document/LoopEffect.h"
#include "Foundation/HostServices.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/EffectUtilities.h"

namespace {

// More channel configurations than any unit offers: a larger answer is not believed.
constexpr UInt32 kMaximumChannelInfoBytes = 64 * 1024;

// A static list lets effectsOf return a reference even for an unknown manufacturer.
const std::vector<foundation::Ref<AudioUnitInfo>>& noEffects()
{
    static const std::vector<foundation::Ref<AudioUnitInfo>> none;
    return none;
}

// Type, subtype and manufacturer identify a unit; the other fields of the description are left out
// of the comparison.
bool sameUnit(const ComponentDescription& a, const ComponentDescription& b)
{
    return a.componentType == b.componentType && a.componentSubType == b.componentSubType
        && a.componentManufacturer == b.componentManufacturer;
}

// A unit that cannot be opened here is of no use to the chooser.
struct OpenedUnit {
    explicit OpenedUnit(Component component)
        : unit(OpenComponent(component))
    {
    }
    ~OpenedUnit()
    {
        if (unit)
            CloseComponent(unit);
    }
    // A copy would close the same instance a second time, so copying is ruled out.
    OpenedUnit(const OpenedUnit&) = delete;
    OpenedUnit& operator=(const OpenedUnit&) = delete;
    ComponentInstance unit;
};

} // namespace

EffectChooser::EffectChooser(Panel* panel)
    : m_panel(panel)
{
}

foundation::Ref<EffectChooser> EffectChooser::create(Panel* panel)
{
    MAIN_THREAD;
    return foundation::Ref<EffectChooser>(new EffectChooser(panel));
}

bool EffectChooser::channelPairsAreStereo(const std::vector<std::pair<int, int>>& pairs)
{
    MAIN_THREAD;
    // One fitting pair is enough, and an empty list gives false. Negative counts are wildcards in
    // Audio Unit channel lists: (2, 2), (2, -1) and (-1, 2) pass, while (1, 1) and (1, 2) do not.
    return std::any_of(pairs.begin(), pairs.end(), [](const std::pair<int, int>& pair) {
        const auto [in, out] = pair;
        return (in == 2 && (out == 2 || out == -1)) || (in == -1 && (out == -1 || out == 2 || out == -2));
    });
}

bool EffectChooser::unitIsStereoInAndOut(const ComponentDescription&, Component component)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(foundation::HostServices::configuration(), "configuration");
    OpenedUnit opened(component);
    if (!opened.unit)
        return false;
    UInt32 size = 0;
    Boolean writable = false;
    // A unit without this property is accepted: by Audio Unit convention such an effect takes any
    // number of channels, the same in and out.
    if (AudioUnitGetPropertyInfo(
            opened.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, &writable)
        != noErr)
        return true;
    if (size > kMaximumChannelInfoBytes)
        return true;
    // Whole records only: with 4-byte records, a size of 10 gives room for 2 and asks for 8 bytes
    // below. An answer shorter than one record leaves the unit out.
    std::vector<AUChannelInfo> configurations(size / sizeof(AUChannelInfo));
    if (configurations.empty())
        return false;
    UInt32 readSize = UInt32(configurations.size() * sizeof(AUChannelInfo));
    if (AudioUnitGetProperty(opened.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
            configurations.data(), &readSize)
        != noErr)
        return true;
    // The unit may write less than it announced; trimming keeps the untouched zero records out of
    // the test, and the minimum keeps the list from growing past what was allocated.
    configurations.resize(std::min<std::size_t>(configurations.size(), readSize / sizeof(AUChannelInfo)));
    std::vector<std::pair<int, int>> pairs;
    for (const AUChannelInfo& info : configurations)
        pairs.emplace_back(info.inChannels, info.outChannels);
    return channelPairsAreStereo(pairs);
}

// The configuration is required before the old lists are cleared, so a failure there leaves them
// as they were. m_currentCategory is not changed here; if its manufacturer is gone, effectsOf
// answers with an empty list.
void EffectChooser::findEffects()
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(foundation::HostServices::configuration(), "configuration");
    m_availableEffects.clear();
    m_sortedCategoryKeys.clear();
    for (OSType type : { kEffectType, kMusicEffectType }) {
        // Zero fields act as wildcards in the component search, so this matches units of the type
        // from any manufacturer.
        const ComponentDescription search { type, 0, 0, 0, 0 };
        for (Component component = FindNextComponent(nullptr, &search); component;
             component = FindNextComponent(component, &search)) {
            ComponentDescription description {};
            std::string name;
            std::string info;
            if (GetComponentInfo(component, &description, &name, &info) != noErr)
                continue;
            // The mixer manufacturer is left out for plain effects only; its music effects go on
            // to the stereo test.
            if (description.componentType == kEffectType && description.componentManufacturer == kMixerManufacturer)
                continue;
            foundation::Ref<AudioUnitInfo> unit = AudioUnitInfo::create(description, name, info);
            // The stereo test opens the unit, which makes it the costly step; it comes after the
            // cheaper checks. A manufacturer gets an entry only with its first accepted unit, so
            // no category is empty.
            if (unitIsStereoInAndOut(description, component))
                m_availableEffects[unit->manufacturer()].push_back(unit);
        }
    }
    for (auto& [manufacturer, effects] : m_availableEffects) {
        m_sortedCategoryKeys.push_back(manufacturer);
        // Stable sorting keeps units of equal name in the order found, plain effects before music
        // effects. The order goes by name, not display name, so "AUDelay" sorts under A though it
        // is shown as "Delay".
        std::stable_sort(effects.begin(), effects.end(),
            [](const foundation::Ref<AudioUnitInfo>& a, const foundation::Ref<AudioUnitInfo>& b) {
                return AudioUnitInfo::caseInsensitiveNameCompare(*a, *b) < 0;
            });
    }
    std::sort(m_sortedCategoryKeys.begin(), m_sortedCategoryKeys.end(), AudioUnitInfo::caseInsensitiveLess);
    // A row chosen before may no longer name the same effect.
    m_selectedEffectRow = -1;
}

// The lists must be rebuilt before the tables ask for their rows again. The search has reset the
// selected row, so the Add button is brought up to date last.
void EffectChooser::reloadChooser()
{
    MAIN_THREAD;
    findEffects();
    reload(kManufacturerTable);
    reload(kEffectTable);
    selectionDidChange();
}

void EffectChooser::reload(int table) const
{
    if (m_reloadHandler)
        m_reloadHandler(table);
}

void EffectChooser::addEffect()
{
    MAIN_THREAD;
    // A counted reference keeps the record alive through the call to the panel, even if the lists
    // were rebuilt meanwhile.
    foundation::Ref<AudioUnitInfo> info(audioUnitInfoForRow(m_selectedEffectRow));
    if (!info || !m_panel)
        return;
    foundation::Ref<LoopEffect> effect = LoopEffect::create(info->displayName(), info->component());
    m_panel->addEffect(effect.get(), info.get(), -1, true);
}

// The reference points into the map, or to the shared empty list, so it must not be kept across a
// call to findEffects, which clears the map.
const std::vector<foundation::Ref<AudioUnitInfo>>& EffectChooser::effectsOf(const std::string& manufacturer) const
{
    MAIN_THREAD;
    auto found = m_availableEffects.find(manufacturer);
    return found == m_availableEffects.end() ? noEffects() : found->second;
}

AudioUnitInfo* EffectChooser::audioUnitInfoForRow(int row) const
{
    MAIN_THREAD;
    const auto& effects = effectsOf(m_currentCategory);
    // The sign is tested before the cast, as -1 would turn into a huge index. The pointer is
    // borrowed: a caller that keeps it past the next search needs a reference of its own.
    return row >= 0 && std::size_t(row) < effects.size() ? effects[std::size_t(row)].get() : nullptr;
}

AudioUnitInfo* EffectChooser::audioUnitInfoForName(
    const std::string& name, const std::optional<std::string>& manufacturer) const
{
    MAIN_THREAD;
    auto search = [&](const std::string& maker) -> AudioUnitInfo* {
        for (const auto& info : effectsOf(maker))
            if (info->displayName() == name)
                return info.get();
        return nullptr;
    };
    // A given manufacturer is searched alone, with no fallback. Without one, two fixed
    // manufacturers are tried in turn, and the first wins when both have an effect of that display
    // name.
    if (manufacturer)
        return search(*manufacturer);
    if (AudioUnitInfo* found = search("Orvane"))
        return found;
    return search("Zorbek");
}

// Matches by the component's codes, so a renamed effect is still found. Null means the unit is not
// in the chooser's lists, which includes installed units the stereo test turned down.
AudioUnitInfo* EffectChooser::audioUnitInfoForEffect(const LoopEffect* effect) const
{
    MAIN_THREAD;
    if (!effect)
        return nullptr;
    const ComponentDescription wanted = effect->componentDescription();
    for (const std::string& manufacturer : m_sortedCategoryKeys)
        for (const auto& info : effectsOf(manufacturer))
            if (sameUnit(info->component(), wanted))
                return info.get();
    return nullptr;
}

void EffectChooser::findCustomUIForEffect(LoopEffect* effect) const
{
    MAIN_THREAD;
    loop::IEngineEffectRef engineEffect = EffectUtilities::engineEffect(effect);
    AudioUnit unit = engineEffect ? engineEffect->getAudioUnit() : nullptr;
    if (!unit)
        return;
    UInt32 size = 0;
    Boolean writable = false;
    // Room for at least one description means the unit lists an interface component. The flag is
    // only ever raised here; without an engine unit or such a list it keeps its value.
    if (AudioUnitGetPropertyInfo(
            unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size, &writable)
            == noErr
        && size >= sizeof(ComponentDescription))
        effect->setHasCustomUI(true);
}

// The effect must not be null. A unit the system cannot find or describe counts as missing.
bool EffectChooser::effectIsMissing(const LoopEffect* effect) const
{
    MAIN_THREAD;
    ComponentDescription description = effect->componentDescription();
    Component component = FindNextComponent(nullptr, &description);
    if (!component)
        return true;
    ComponentDescription found {};
    std::string name;
    std::string info;
    if (GetComponentInfo(component, &found, &name, &info) != noErr)
        return true;
    foundation::Ref<AudioUnitInfo> unit = AudioUnitInfo::create(found, name, info);
    if (unit->manufacturer() == "Other")
        return false;
    // This asks whether the chooser lists anything by the manufacturer, not this very unit, so
    // findEffects must have run before the answer means much.
    return effectsOf(unit->manufacturer()).empty();
}

int EffectChooser::numberOfRows(int table) const
{
    MAIN_THREAD;
    if (table == kManufacturerTable)
        return int(m_sortedCategoryKeys.size());
    if (table == kEffectTable)
        return int(effectsOf(m_currentCategory).size());
    return 0;
}

// A row outside the table gives an empty string, so a table that asks with an outdated row gets a
// blank cell.
std::string EffectChooser::objectValue(int table, int row) const
{
    MAIN_THREAD;
    if (row < 0)
        return {};
    if (table == kManufacturerTable)
        return std::size_t(row) < m_sortedCategoryKeys.size() ? m_sortedCategoryKeys[std::size_t(row)] : std::string();
    if (table == kEffectTable)
        if (AudioUnitInfo* info = audioUnitInfoForRow(row))
            return info->displayName();
    return {};
}

bool EffectChooser::shouldSelectRow(int table, int row)
{
    MAIN_THREAD;
    if (table == kManufacturerTable) {
        const std::string category = objectValue(kManufacturerTable, row);
        // Rows count within one manufacturer, so row 3 would name a different effect under the
        // next one. Choosing the same manufacturer again keeps the row.
        if (category != m_currentCategory)
            m_selectedEffectRow = -1;
        setCurrentCategory(category);
        reload(kEffectTable);
    }
    return true;
}

// The row is checked against the current category, so the category has to be set first; a row
// without an effect becomes -1.
void EffectChooser::setSelectedEffectRow(int row) { m_selectedEffectRow = audioUnitInfoForRow(row) ? row : -1; }

void EffectChooser::selectionDidChange()
{
    MAIN_THREAD;
    // Adding needs both an effect to add and a panel with a current row to take it.
    // setSelectedEffectRow does not call this itself, so callers must do so after changing the
    // row.
    m_addEnabled = m_selectedEffectRow >= 0 && m_panel && m_panel->currentRow();
    if (m_addButtonHandler)
        m_addButtonHandler(m_addEnabled);
}

std::optional<EffectChooser::DragPayload> EffectChooser::writeRows(int table, const std::vector<int>& rows) const
{
    MAIN_THREAD;
    // Dragging works from the effect table alone and carries just the first of the given rows.
    if (table != kEffectTable || rows.empty() || !audioUnitInfoForRow(rows.front()))
        return std::nullopt;
    foundation::PropertyList propertyList = foundation::PropertyList::dictionary();
    propertyList.set(kRowKey, rows.front());
    return DragPayload { EffectChooserDragType, std::move(propertyList) };
}

// The drag holds a bare row number, read against the category current at the drop. It is checked
// again here because the lists may have changed since, and data of another shape gives nothing.
std::optional<int> EffectChooser::rowOfDrag(const foundation::PropertyList& propertyList) const
{
    MAIN_THREAD;
    const foundation::PropertyList* row
        = propertyList.is(foundation::PropertyList::Type::Dictionary) ? propertyList.find(kRowKey) : nullptr;
    const std::optional<int> number = row ? row->numberAs<int>() : std::nullopt;
    if (!number || !audioUnitInfoForRow(*number))
        return std::nullopt;
    return number;
}
