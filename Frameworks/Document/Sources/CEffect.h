#pragma once
// An audio-unit effect on a row: which component it is, its parameters, its
// switch and the preset last chosen. The engine opens the unit; the model
// only stores its description.
#include <cstdint>
#include <optional>
#include <string>

#include "Audio/Components.h"
#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Zeltrix/CString.h"

struct AUListenerBase;

namespace loop {

inline constexpr ComponentDescription kNullComponentDescription { 0, 0, 0, 0, 0 };

class CEffect : public CObjectiveCWrappedObject {
public:
    CEffect();
    CEffect(const zeltrix::CStringRef& name, const ComponentDescription& description);
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;
    // Clears the effect pointer of its list when the list still names it.
    ~CEffect() override;

    const zeltrix::CStringRef& getName() const { return m_name; }
    void setName(const zeltrix::CStringRef& name) { m_name = name; }
    const ComponentDescription& getComponentDescription() const { return m_componentDescription; }
    void setComponentDescription(const ComponentDescription& description) { m_componentDescription = description; }
    // Type, subtype and manufacturer only: flags and mask do not tell units apart.
    bool isSameComponent(const CEffectRef& other) const;
    CRow* getRow() const { return m_row; }
    // Also gives the parameter list the row.
    void setRow(const CRowRef& row);
    const CParameterListRef& getParameterList() const { return m_parameterList; }
    // Makes this effect the new list's effect.
    void setParameterList(const CParameterListRef& list);
    bool getEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool getExpanded() const { return m_expanded; }
    void setExpanded(bool expanded) { m_expanded = expanded; }
    int getPresetID() const { return m_presetID; }
    void setPresetID(int presetID) { m_presetID = presetID; }
    // The path of a user preset file, its bytes as the file system holds them (no text: a file's
    // name need not be UTF-8); none for a preset by number.
    const std::optional<std::string>& getPresetName() const { return m_presetName; }
    void setPresetName(std::optional<std::string> path) { m_presetName = std::move(path); }
    AUListenerBase* getParameterListenerRef() const { return m_parameterListener; }
    void setParameterListenerRef(AUListenerBase* listener) { m_parameterListener = listener; }

protected:
    CRow* m_row;
    ComponentDescription m_componentDescription;
    zeltrix::CStringRef m_name;
    CParameterListRef m_parameterList;
    bool m_enabled;
    bool m_expanded;
    std::int32_t m_presetID;
    std::optional<std::string> m_presetName;
    AUListenerBase* m_parameterListener;
};

} // namespace loop
